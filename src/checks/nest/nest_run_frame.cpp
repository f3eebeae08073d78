/*
 * Runs the common frame of a nest check from its configuration row. launch checks the guard and
 * starts the run's task with the fixture path. The task then uses quiet, readFixture, makeStore,
 * pause and capture, and records checks, sections and lists. document merges the root keys,
 * sections, lists, checks and verdict into one object, and write stores it with the row's writer.
 * recordEarlyStop places the error text where the row says and marks the run failed. The delegate
 * is held weakly, so each method that uses it first checks that it still exists.
 */
#include "checks/nest/nest_run_frame.h"

#include "checks/local/check_files.h"
#include "checks/nest/nest_check_error.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-service/written_address.h"
#include "platform/web_view.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSaveFile>
#include <QWebEnginePage>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace pebbo {

NestRunFrame::NestRunFrame(NestAppDelegate &delegate, NestRunRow row)
    : m_delegate(&delegate)
    , m_row(std::move(row))
    , m_folder(delegate.smokeRoot().value_or(QString()))
{
    // Not quit(): that first asks every window to close, and the hub window refuses (it only hides),
    // which cancels the quit whenever it exists. exit() still runs the shut-down that finishes stores.
    end = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); };
}

NestAppDelegate *NestRunFrame::delegate() const
{
    return m_delegate.data();
}

void NestRunFrame::adoptPet(const QString &id, NestDesktopPet *pet) const
{
    // With the delegate gone nothing is adopted and onMenu is left unset.
    if (!m_delegate)
        return;
    const QPointer<NestAppDelegate> weak = m_delegate;
    // The menu callback captures a weak pointer. A right click after the delegate is destroyed
    // gets an empty MenuModel instead of touching a dead object.
    pet->onMenu = [weak, id] { return weak ? weak->petMenu(id) : MenuModel(); };
    m_delegate->adoptPet(id, pet);
}

std::optional<QString> NestRunFrame::guard() const
{
    if (!m_delegate)
        return std::nullopt;
    const NestAppDelegate &delegate = *m_delegate;
    std::optional<QString> fixture;
    // Conditions are checked in the row's order, and the first failing one returns none. Only
    // flagArgument sets the fixture. A guard list without it returns none even when every
    // condition holds.
    for (const NestRunRow::GuardCondition condition : m_row.guard) {
        switch (condition) {
        case NestRunRow::GuardCondition::checkMode:
            if (!delegate.smoke())
                return std::nullopt;
            break;
        case NestRunRow::GuardCondition::development:
            if (!delegate.hasConfiguration() || !delegate.config().development)
                return std::nullopt;
            break;
        case NestRunRow::GuardCondition::resultFolder:
            if (!delegate.smokeRoot())
                return std::nullopt;
            break;
        case NestRunRow::GuardCondition::loopbackOrigin:
            // Written exactly so: a name that resolves to the loopback address is not enough.
            if (!delegate.hasConfiguration() ||
                WrittenAddress::host(delegate.config().writtenOrigin()) != QLatin1String("127.0.0.1"))
                return std::nullopt;
            break;
        case NestRunRow::GuardCondition::flagArgument:
            fixture = NestLaunch::argumentAfter(delegate.arguments(), m_row.flag());
            if (!fixture)
                return std::nullopt;
            break;
        }
    }
    return fixture;
}

void NestRunFrame::launch(const std::function<Task<>(QString fixturePath)> &run)
{
    const std::optional<QString> fixture = guard();
    if (!fixture) {
        refuse();
        return;
    }
    // Nothing awaits the task. The delegate is the connection's context and the continuation is
    // empty.
    QCoro::connect(run(*fixture), m_delegate.data(), [] {});
}

void NestRunFrame::refuse()
{
    // keepRunning rows, or a frame whose end was cleared, leave the application running.
    if (m_row.guardFailure == NestRunRow::GuardFailure::terminate && end)
        end();
}

void NestRunFrame::quiet()
{
    if (!m_delegate)
        return;
    const NestRunRow::Quieting &q = m_row.quieting;
    NestHub *hub = m_delegate->hub();
    // Captures by reference and runs exactly once, before or after the timers stop depending on
    // pageFirst. The update row stops the page and removes the bridge first.
    const auto quietPage = [&] {
        if (q.stopLoading && hub && hub->web())
            hub->web()->page()->triggerAction(QWebEnginePage::Stop);
        if (q.removeHandler && hub)
            hub->removeBridge();
    };
    if (q.pageFirst)
        quietPage();
    if (q.stopPoll)
        m_delegate->poll().stop();
    if (q.stopPairTimer)
        m_delegate->pairTimer().stop();
    if (!q.pageFirst)
        quietPage();
    if (q.cancelRefresh)
        m_delegate->session().cancelRefresh();
    if (q.hideWindow && m_delegate->window())
        m_delegate->window()->hide();
}

NestFixture NestRunFrame::readFixture(const QString &path, NestFixtureRules rules) const
{
    // The row's marker key and limit overwrite the caller's values; the other rules come from the
    // caller.
    rules.markerKey = m_row.markerKey;
    rules.limit = m_row.fixtureLimit;
    return NestFixture::read(path, rules);
}

PetStore *NestRunFrame::makeStore()
{
    // A row without a store folder gets no store. Otherwise the delegate takes ownership, and the
    // returned pointer is borrowed from it.
    if (!m_delegate || !m_row.storeFolder)
        return nullptr;
    auto store = std::make_unique<PetStore>(path(*m_row.storeFolder), true);
    PetStore *made = store.get();
    m_delegate->setStore(std::move(store));
    return made;
}

void NestRunFrame::turnOffLiveSettings(PetStore &store)
{
    store.updateSettings([](PetSettings &settings) { settings.dnd = false; });
    store.updateSettings([](PetSettings &settings) { settings.wander = false; });
    store.updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });
    store.updateSettings([](PetSettings &settings) { settings.health = false; });
}

QString NestRunFrame::path(const QString &name) const
{
    return CheckFiles::path(m_folder, name);
}

Task<> NestRunFrame::pause(double seconds)
{
    // NaN, infinity, zero and negatives all become 0 ms. 0.1 s becomes 100 ms through llround.
    const double milliseconds = std::isfinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
    try {
        // A fresh token never cancels from here; a CancelledError from elsewhere still ends the
        // pause quietly.
        Task<> sleeping = sleepFor(std::chrono::milliseconds(std::llround(milliseconds)), CancelToken());
        co_await std::move(sleeping);
    } catch (const CancelledError &) {
        // A cancelled pause just ends.
    }
}

void NestRunFrame::capture(QWidget *widget, const QString &name) const
{
    const QByteArray png = CheckFiles::png(CheckFiles::render(widget));
    // A failed render or encoding gives empty bytes and no file.
    if (png.isEmpty())
        return;
    writePrivate(name + QStringLiteral(".png"), png);
}

void NestRunFrame::writePrivate(const QString &name, const QByteArray &bytes) const
{
    PrivateFile::write(bytes, path(name));
}

bool NestRunFrame::passed(const QJsonObject &checks)
{
    // An empty table fails, so a run that recorded nothing cannot pass.
    if (checks.isEmpty())
        return false;
    for (const QJsonValue &value : checks) {
        // A value passes only as JSON true; "true" or 1 fails.
        if (value != QJsonValue(true))
            return false;
    }
    return true;
}

void NestRunFrame::noteDisplayAtStart()
{
    const DisplayState state = display();
    m_awakeAtStart = state.isActive() && !state.isAsleep();
}

bool NestRunFrame::checkDisplayAtEnd()
{
    const DisplayState state = display();
    const bool awake = state.isActive() && !state.isAsleep();
    // Recorded either way. It needs the display awake both at the start and now.
    check(QStringLiteral("displayAwakeAtStartAndEnd"), m_awakeAtStart && awake);
    return awake;
}

QJsonObject NestRunFrame::document(const QJsonObject &own) const
{
    // Later inserts overwrite earlier ones with the same key. Root keys override the run's own,
    // then sections and lists override those. "checks" and "passed" always come last, so nothing
    // can replace them.
    QJsonObject result = own;
    for (auto it = m_root.begin(); it != m_root.end(); ++it)
        result.insert(it.key(), it.value());
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        result.insert(it.key(), it.value());
    for (auto it = m_lists.begin(); it != m_lists.end(); ++it)
        result.insert(it.key(), it.value());
    result.insert(QStringLiteral("checks"), m_checks);
    result.insert(QStringLiteral("passed"), passed());
    return result;
}

void NestRunFrame::write(const QJsonObject &document) const
{
    const QByteArray bytes = CheckFiles::json(document);
    const QString target = path(m_row.resultFile);
    if (m_row.writer == NestRunRow::Writer::privateFile) {
        try {
            PrivateFile::write(bytes, target);
        } catch (const PrivateFileError &) {
            // The run ends all the same; only the file is missing.
        }
        return;
    }
    // Truncate replaces an earlier result. A failed open or write goes unreported.
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString NestRunFrame::errorText(const std::exception_ptr &error) const
{
    if (m_row.errorText == NestRunRow::ErrorText::userText)
        return NestCheckError::userText(error).value_or(m_row.errorFallback);
    return NestCheckError::text(error);
}

void NestRunFrame::recordEarlyStop(const std::exception_ptr &error)
{
    m_stoppedEarly = true;
    const QString text = errorText(error);
    // The fetch row puts an empty "round" object at the top of the document.
    if (!m_row.emptyOnEarlyStop.isEmpty())
        m_root.insert(m_row.emptyOnEarlyStop, QJsonObject());
    switch (m_row.errorPlace) {
    case NestRunRow::ErrorPlace::none:
        break;
    case NestRunRow::ErrorPlace::objectEntry:
        // section and list create their container on first use.
        section(m_row.errorContainer).insert(m_row.errorKey, text);
        break;
    case NestRunRow::ErrorPlace::listEntry:
        list(m_row.errorContainer).append(QJsonObject{{m_row.errorKey, text}});
        break;
    case NestRunRow::ErrorPlace::rootEntry:
        m_root.insert(m_row.errorKey, text);
        break;
    case NestRunRow::ErrorPlace::printedLine:
        // errorKey serves as a prefix here: "Fetch integration failure: <text>". The flush puts
        // the line out before the application exits.
        std::fputs(qPrintable(m_row.errorKey + text + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
        break;
    case NestRunRow::ErrorPlace::textFile: {
        // The text file appears complete or not at all. This case returns, so no early-stop check
        // is recorded.
        QSaveFile file(path(m_row.errorKey));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
        return;
    }
    }
    // Every placement except textFile reaches this and marks the run failed.
    check(m_row.earlyStopCheck, false);
}

} // namespace pebbo
