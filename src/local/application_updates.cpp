/*
 * Turns the user's update command and the updater's delegate reports into the store's update
 * message and its checking flag. setUp comes first: it creates the updater only outside check runs
 * and local preview builds, and only when Updater::configuration yields a configuration for the
 * bundle. check then does one of three things: it shows the preview text, starts a check on that
 * updater, or falls back to the not-connected text with an informational alert. Each entry point
 * returns early once the store is gone, because it is held through a QPointer.
 */
#include "local/application_updates.h"

#include "platform/alerts.h"
#include "platform/bundle.h"
#include "store/pet_store.h"

namespace pebbo {

const QString ApplicationUpdates::notConnectedMessage =
    QStringLiteral("更新服务尚未接入，目前无法查询新版本。");
const QString ApplicationUpdates::connectedMessage = QStringLiteral("已连接更新服务，可在这里检查新版本。");
const QString ApplicationUpdates::previewMessage = QStringLiteral("本地体验版 · 等你确认后再发布更新。");
const QString ApplicationUpdates::checkingMessage = QStringLiteral("正在检查新版本…");
const QString ApplicationUpdates::upToDateMessage = QStringLiteral("已经是最新版本。");
const QString ApplicationUpdates::failedMessage =
    QStringLiteral("暂时无法完成更新，请查看更新窗口或稍后重试。");

QString ApplicationUpdates::foundMessage(const QString &displayVersion)
{
    return QStringLiteral("发现新版本 ") + displayVersion + QStringLiteral("，请在更新窗口中安装。");
}

ApplicationUpdates::ApplicationUpdates(PetStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

void ApplicationUpdates::setUp(const Bundle &bundle, bool checkRun, BoundedHTTPS::Transfer transfer)
{
    if (!m_store)
        return;
    if (!checkRun && !m_store->localPreview()) {
        if (const auto configuration = Updater::configuration(bundle)) {
            bool numeric = false;
            // A build version that does not parse as an integer reaches the updater as 0; for
            // example "42" gives 42, while "1.2" fails toLongLong and gives 0.
            const qint64 build = bundle.buildVersion().toLongLong(&numeric);
            m_updater =
                std::make_unique<Updater>(*configuration, numeric ? build : 0, this, std::move(transfer));
            m_updater->setAutomaticallyChecksForUpdates(false);
            m_updater->setAutomaticallyDownloadsUpdates(false);
            m_store->setApplicationUpdateMessage(connectedMessage);
        }
    }
    // Applied after the branch above, so a preview build shows the preview text even in a check
    // run.
    if (m_store->localPreview())
        m_store->setApplicationUpdateMessage(previewMessage);
}

void ApplicationUpdates::check(const std::function<void()> &showWindow)
{
    if (!m_store)
        return;
    if (m_store->localPreview()) {
        m_store->setApplicationUpdateMessage(previewMessage);
        m_store->setSelectedPage(QStringLiteral("settings"));
        if (showWindow)
            showWindow();
        return;
    }
    // The checking flag stays on and the checking text stays shown until one of the delegate
    // callbacks below replaces them.
    if (m_updater) {
        m_store->setCheckingApplicationUpdate(true);
        m_store->setApplicationUpdateMessage(checkingMessage);
        m_updater->start();
        m_updater->checkForUpdates();
        return;
    }
    // Reached when setUp made no updater: a check run, or a bundle without a usable configuration.
    m_store->setApplicationUpdateMessage(notConnectedMessage);
    m_store->setSelectedPage(QStringLiteral("settings"));
    if (showWindow)
        showWindow();
    Alerts::run(Alerts::Alert{
        Alerts::Style::Informational,
        QStringLiteral("这是 Pebbo 的本地体验版"),
        QStringLiteral("发布服务尚未接入。接入后可在这里检查、下载并安装新版本，无需再次接收安装包。衣橱素材"
                       "会单独更新。"),
        {QStringLiteral("知道了")},
    });
}

// Leaves the checking flag on; the end-of-cycle callback clears it.
void ApplicationUpdates::updaterDidFindValidUpdate(const UpdateItem &item)
{
    if (m_store)
        m_store->setApplicationUpdateMessage(foundMessage(item.displayVersion));
}

void ApplicationUpdates::updaterDidAbort(const UpdaterError &error)
{
    if (!m_store)
        return;
    // Only the updater domain's no-update code counts as up to date; every other abort shows the
    // failure text.
    const bool noUpdate = error.domain == UpdaterError::updaterDomain && error.code == UpdaterError::noUpdate;
    m_store->setApplicationUpdateMessage(noUpdate ? upToDateMessage : failedMessage);
    m_store->setCheckingApplicationUpdate(false);
}

void ApplicationUpdates::updaterDidNotFindUpdate()
{
    if (!m_store)
        return;
    m_store->setApplicationUpdateMessage(upToDateMessage);
    m_store->setCheckingApplicationUpdate(false);
}

void ApplicationUpdates::updaterDidFinishUpdateCycle(const std::optional<UpdaterError> &)
{
    // Clears the flag whatever error ended the cycle.
    if (m_store)
        m_store->setCheckingApplicationUpdate(false);
}

} // namespace pebbo
