/*
 * Builds a check-only updater from the bundle's update configuration and turns each outcome of a
 * check into one informational alert. make() returns nothing when the bundle yields no
 * configuration. check() starts the updater and asks for one check, and the delegate callbacks
 * then choose the found, up-to-date or failed text from ApplicationUpdates.
 */
#include "nest-app/nest_updates.h"

#include "local/application_updates.h"
#include "platform/alerts.h"
#include "platform/bundle.h"

namespace pebbo {

std::unique_ptr<NestUpdates> NestUpdates::make(const Bundle &bundle, BoundedHTTPS::Transfer transfer)
{
    const std::optional<Updater::Configuration> configuration = Updater::configuration(bundle);
    if (!configuration)
        return nullptr;
    std::unique_ptr<NestUpdates> updates(new NestUpdates);
    bool numeric = false;
    // A build version that is not a whole number, such as "1.2", counts as build 0.
    const qint64 build = bundle.buildVersion().toLongLong(&numeric);
    updates->m_updater =
        std::make_unique<Updater>(*configuration, numeric ? build : 0, updates.get(), std::move(transfer));
    // With automatic checks and downloads off, a check happens only when check() asks for one.
    updates->m_updater->setAutomaticallyChecksForUpdates(false);
    updates->m_updater->setAutomaticallyDownloadsUpdates(false);
    return updates;
}

void NestUpdates::check()
{
    m_updater->start();
    m_updater->checkForUpdates();
}

void NestUpdates::tell(const QString &text)
{
    Alerts::run(Alerts::Alert{Alerts::Style::Informational, text, QString(), {}});
}

void NestUpdates::updaterDidFindValidUpdate(const UpdateItem &item)
{
    tell(ApplicationUpdates::foundMessage(item.displayVersion));
}

void NestUpdates::updaterDidAbort(const UpdaterError &error)
{
    // Only an abort carrying the updater's own no-update code reads as up to date; any other error
    // is reported as a failure.
    const bool noUpdate = error.domain == UpdaterError::updaterDomain && error.code == UpdaterError::noUpdate;
    tell(noUpdate ? ApplicationUpdates::upToDateMessage : ApplicationUpdates::failedMessage);
}

void NestUpdates::updaterDidNotFindUpdate()
{
    tell(ApplicationUpdates::upToDateMessage);
}

} // namespace pebbo
