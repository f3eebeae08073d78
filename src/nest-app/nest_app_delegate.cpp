/*
 * Runs the nest edition. The constructor fills in default exit, random and clock hooks, then
 * builds pair play, the break reminder and the plaza lease, which reach back only through hooks
 * that check a QPointer. applicationDidFinishLaunching() loads the configuration and hands over to
 * a running copy when there is one (check runs excepted). It then builds the hub, status item and
 * timers, and starts a coroutine that restores the token and cookie before loading home. apply()
 * takes each account snapshot, switching the per-account store, resources and preferences under
 * the data root. Check runs go to the built-in probe or an installed runner.
 */
#include "nest-app/nest_app_delegate.h"

#include "core/json_coding.h"
#include "local/paw_icon.h"
#include "nest-app/nest_bridge.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_hub_rules.h"
#include "nest-app/nest_pair_play.h"
#include "nest-app/nest_session.h"
#include "nest-app/nest_updates.h"
#include "nest-desktop/nest_break_reminder.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_desktop_visits.h"
#include "nest-desktop/nest_head_letters.h"
#include "nest-desktop/nest_release_notices.h"
#include "nest-desktop/nest_speech_sync.h"
#include "nest-desktop/online_plaza_lease.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"
#include "platform/alerts.h"
#include "platform/bundle.h"
#include "platform/single_instance.h"
#include "platform/sleep_monitor.h"
#include "platform/status_item.h"
#include "platform/uptime.h"
#include "platform/web_engine_sandbox.h"
#include "platform/web_view.h"
#include "store/pet_store.h"
#include "store/private_file.h"
#include "tools/local_gait_controller.h"
#include "tools/local_plaza_controller.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

namespace pebbo {

namespace {

// A function-local static, so a runner can be installed before any delegate exists. It stays empty
// until installCheckRunner() is called.
NestAppDelegate::CheckRunner &checkRunner()
{
    static NestAppDelegate::CheckRunner runner;
    return runner;
}

NestAppDelegate::LaunchObserver &launchObserver()
{
    static NestAppDelegate::LaunchObserver observer;
    return observer;
}

// The feature names reported under "capabilities" in every status message.
const QStringList capabilities{
    QStringLiteral("petSize"),     QStringLiteral("adminPets"),     QStringLiteral("savedLogin"),
    QStringLiteral("desktopVisits"), QStringLiteral("petLoading"),  QStringLiteral("petWardrobe"),
    QStringLiteral("visitOutfits"), QStringLiteral("breakReminder"), QStringLiteral("releaseHint"),
    QStringLiteral("fetchGame"),   QStringLiteral("onlinePlaza"),
};

} // namespace

void NestAppDelegate::installCheckRunner(CheckRunner runner)
{
    checkRunner() = std::move(runner);
}

void NestAppDelegate::installLaunchObserver(LaunchObserver observer)
{
    launchObserver() = std::move(observer);
}

// Arguments come from the running application, and account data goes under the generic writable
// data location.
NestAppDelegate::Environment NestAppDelegate::Environment::current()
{
    Environment environment;
    environment.arguments = QCoreApplication::arguments();
    environment.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return environment;
}

NestAppDelegate::NestAppDelegate(QObject *parent)
    : NestAppDelegate(Environment::current(), parent)
{
}

NestAppDelegate::NestAppDelegate(Environment environment, QObject *parent)
    : ApplicationDelegate(parent)
    , m_environment(std::move(environment))
    , m_session(std::make_unique<NestSession>(*this))
    , m_bridge(std::make_unique<NestBridge>(*this))
{
    // The default exit is posted to the event loop, so the application quits after the current
    // call returns rather than inside it.
    if (!m_environment.exit) {
        m_environment.exit = [](int status) {
            QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
        };
    }
    if (!m_environment.random) {
        // Maps a uniform draw in [0, 1) onto [low, high). For example, with low 2, high 6 and a
        // draw of 0.25, the result is 2 + 0.25 × 4 = 3.
        m_environment.random = [](double low, double high) {
            return low + QRandomGenerator::global()->generateDouble() * (high - low);
        };
    }
    // A single clock is shared by the store options and the companions: an injected clock is kept,
    // otherwise the system clock is used. It must be set before createCompanions(), because pair
    // play reads now() from it.
    m_clock = m_environment.storeOptions.clock;
    if (!m_clock)
        m_clock = std::make_shared<SystemStoreClock>();
    m_environment.storeOptions.clock = m_clock;
    createCompanions();
}

NestAppDelegate::~NestAppDelegate()
{
    // Timers and the session refresh stop first, so no tick or refresh reaches state that is being
    // torn down. Downloads are cancelled and pets closed before the windows that follow are
    // released.
    m_poll.stop();
    m_pairTimer.stop();
    m_session->cancelRefresh();
    for (const CancelToken &load : std::as_const(m_downloads))
        load.cancel();
    for (NestDesktopPet *pet : std::as_const(m_pets))
        pet->close();
    m_pinned.clear();
    m_breakReminder.reset();
    m_localWindow.reset();
    m_statusItem.reset();
    // The plaza's main page lies in the hub window.
    dropPreviewTools();
    m_hub.reset();
}

// The parts that reach the delegate's state only through hooks: pair play, the break card and the
// online plaza lease.
void NestAppDelegate::createCompanions()
{
    // Every hook captures a QPointer and returns an empty or null result once the delegate is
    // gone, instead of using a dangling pointer.
    const QPointer<NestAppDelegate> self(this);
    NestPairPlay::Hooks pairHooks;
    pairHooks.store = [self] { return self ? self->store() : nullptr; };
    pairHooks.pets = [self] { return self ? self->m_pets.values() : QList<NestDesktopPet *>(); };
    pairHooks.guests = [self] { return self ? self->activeGuestIDs() : QSet<QString>(); };
    pairHooks.cancelFetch = [self](const std::optional<QString> &id) {
        if (self)
            self->cancelFetch(id);
    };
    pairHooks.random = m_environment.random;
    m_pairPlay = std::make_unique<NestPairPlay>(pairHooks, m_clock, m_clock->now());

    NestBreakReminder::Hooks breakHooks;
    breakHooks.store = [self] { return self ? self->store() : nullptr; };
    breakHooks.hasDesktopPets = [self] { return self && !self->m_pets.isEmpty(); };
    breakHooks.showLocal = [self](const QString &page) {
        if (self)
            self->showLocal(page);
    };
    breakHooks.screens = m_environment.screens;
    m_breakReminder = std::make_unique<NestBreakReminder>(breakHooks);

    OnlinePlazaLease::Hooks leaseHooks;
    // Returns nullopt before any snapshot has arrived, which is distinct from an account that has
    // no pets.
    leaseHooks.ownPetIDs = [self]() -> std::optional<QStringList> {
        if (!self || !self->m_state)
            return std::nullopt;
        QStringList ids;
        for (const NestPetRecord &pet : self->m_state->pets)
            ids.append(pet.id);
        return ids;
    };
    leaseHooks.desktopPet = [self](const QString &id) { return self ? self->m_pets.value(id) : nullptr; };
    // Counts as visible only when the hub window is shown and not minimized.
    leaseHooks.hubWindowVisible = [self] {
        const QMainWindow *hubWindow = self ? self->window() : nullptr;
        return hubWindow && hubWindow->isVisible() && !hubWindow->isMinimized();
    };
    leaseHooks.evaluateScript = [self](const QString &script) {
        if (self && self->m_hub)
            self->m_hub->evaluate(script);
    };
    leaseHooks.cancelFetch = [self](const QString &id) {
        if (self)
            self->cancelFetch(id);
    };
    leaseHooks.sendStatus = [self] {
        if (self)
            self->sendStatus();
    };
    leaseHooks.session = [self]() -> std::optional<OnlinePlazaLease::Session> {
        // A lease session needs both a loaded configuration and a session token.
        if (!self || !self->m_config || !self->m_session->token())
            return std::nullopt;
        return OnlinePlazaLease::Session{*self->m_session->token(), *self->m_config};
    };
    leaseHooks.now = [self] { return self ? self->m_clock->now() : Date(); };
    m_plazaLease = std::make_unique<OnlinePlazaLease>(leaseHooks);
    createSocial();
}

// ---- Start-up ----

void NestAppDelegate::applicationDidFinishLaunching()
{
    // A second call is ignored. m_launched is set only after the configuration, hand-over and
    // sandbox checks pass, so those early returns leave it false.
    if (m_launched)
        return;
    const std::optional<QString> checkFolder = NestLaunch::checkFolder(m_environment.arguments);
    // A check folder in the arguments turns on check mode, which changes how a missing
    // configuration is reported.
    if (!loadConfiguration(checkFolder.has_value()))
        return;
    m_smoke = checkFolder.has_value();
    m_smokeRoot = checkFolder;
    // Nobody is there to answer an alert during a check run: each takes its default button at once, so
    // a failure the run provokes never holds it.
    if (m_smoke)
        Alerts::setScript(Alerts::acceptAll());
    // Check runs skip the hand-over, so an already running copy never ends them.
    if (!m_smoke && handOverToRunningCopy())
        return;
    // Left to itself the engine would end the program with a log line of its own that says nothing of
    // how to run it.
    if (m_environment.webEngine && WebEngineSandbox::refusesToStart(WebEngineSandbox::current())) {
        std::fprintf(stderr, "%s\n", qPrintable(WebEngineSandbox::refusal()));
        terminate(1);
        return;
    }
    m_launched = true;
    // The data root depends on the check folder, the development flag and the bundle identifier.
    m_root = NestLaunch::dataRoot(m_smokeRoot, m_config->development, Bundle::main().identifier(),
                                  m_environment.applicationSupport);
    try {
        PrivateFile::createFolder(m_root);
    } catch (const PrivateFileError &) {
        // Later reads find nothing and later writes fail on their own.
    }
    createHub();
    m_sleepMonitor = std::make_unique<SleepMonitor>();
    // An online plaza is closed when the system is about to sleep.
    connect(m_sleepMonitor.get(), &SleepMonitor::willSleep, this, [this] { closeOnlinePlaza(); });
    createStatusItem();
    // The update checker exists only in non-development builds.
    if (!m_config->development)
        m_updates = NestUpdates::make(Bundle::main());
    readPreviewSession();
    // The launch coroutine's result is ignored. Connecting it to this object ties its completion
    // to the delegate's lifetime.
    QCoro::connect(launch(QPointer<NestAppDelegate>(this)), this, [] {});
    startTimers();
    openHome();
    // Check runs dispatch only after the hub, timers and home page are set up.
    if (m_smoke)
        dispatch();
    // The launch observer runs last and sees a fully started delegate.
    if (const LaunchObserver &observer = launchObserver())
        observer(*this);
}

bool NestAppDelegate::loadConfiguration(bool checkMode)
{
    m_config = NestConfiguration::load(Bundle::main().info());
    if (m_config)
        return true;
    // In check mode the problem goes to stderr and the exit status is 1. Otherwise an alert is
    // shown and the program exits with 0.
    if (checkMode) {
        // Nobody would answer an alert in a check run.
        std::fprintf(stderr, "pebbo-pet: %s。%s\n", qPrintable(missingConfiguration),
                     qPrintable(missingConfigurationDetail));
        terminate(1);
        return false;
    }
    Alerts::run(Alerts::Alert{Alerts::Style::Warning, missingConfiguration, missingConfigurationDetail, {}});
    terminate(0);
    return false;
}

// A second launch brings the running copy's hub window forward and ends.
bool NestAppDelegate::handOverToRunningCopy()
{
    const QString identifier = Bundle::main().identifier();
    // No hand-over when the environment turns it off or the bundle has no identifier.
    if (!m_environment.singleInstance || identifier.isEmpty())
        return false;
    m_singleInstance = std::make_unique<SingleInstance>(identifier);
    // The running copy may be busy with its page for a moment; waiting longer beats starting a twin.
    if (m_singleInstance->sendToRunning(QByteArray(), handOverTimeoutMs)) {
        terminate(0);
        return true;
    }
    // This copy becomes the listener only after its own send failed. Only empty messages are acted
    // on; any other message is ignored.
    m_singleInstance->listen();
    connect(m_singleInstance.get(), &SingleInstance::messageReceived, this, [this](const QByteArray &message) {
        if (message.isEmpty())
            applicationShouldHandleReopen();
    });
    return false;
}

void NestAppDelegate::createHub()
{
    NestHub::Options options;
    options.config = *m_config;
    // Web data is kept only in normal, non-development runs.
    options.keepsWebData = !m_smoke && !m_config->development;
    options.webStoragePath = QDir(m_root).filePath(QStringLiteral("web"));
    options.previewHub = previewHub();
    options.webEngine = m_environment.webEngine;
    m_hub = std::make_unique<NestHub>(*this, options);
    m_hub->setTitle(windowTitle(std::nullopt));
}

void NestAppDelegate::createStatusItem()
{
    const QPointer<NestAppDelegate> self(this);
    // The menu is rebuilt on demand by menuNeedsUpdate(). Once the delegate is gone, the callback
    // yields an empty MenuModel.
    m_statusItem =
        std::make_unique<StatusItem>(pawIcon(), [self] { return self ? self->menuNeedsUpdate() : MenuModel(); });
    m_statusItem->setToolTip(QStringLiteral("Velko"));
    connect(m_statusItem.get(), &StatusItem::activated, this, [this] { applicationShouldHandleReopen(); });
}

void NestAppDelegate::readPreviewSession()
{
    // Returns without touching the session when preview sessions are not taken, the flag has no
    // argument, the file cannot be read, or decoding fails.
    if (!NestLaunch::takesPreviewSession(m_smoke, *m_config))
        return;
    const std::optional<QString> path =
        NestLaunch::argumentAfter(m_environment.arguments, NestLaunch::previewSessionFlag);
    if (!path)
        return;
    const std::optional<QByteArray> bytes = PrivateFile::read(*path, NestLaunch::previewSessionMaximumBytes);
    if (!bytes)
        return;
    // The session file is decoded against the configuration's written origin. Only a successful
    // decode sets the token and preview pets.
    if (const auto preview = NestLaunch::previewSession(*bytes, m_config->writtenOrigin())) {
        m_session->setToken(preview->token);
        m_previewPets = preview->pets;
    }
}

Task<> NestAppDelegate::launch(QPointer<NestAppDelegate> self)
{
    // Called with a live delegate. After each await the delegate may be gone, so self is checked
    // again before any further use.
    Task<> restoring = self->m_session->restoreToken();
    co_await std::move(restoring);
    if (!self)
        co_return;
    if (const std::optional<QString> token = self->m_session->token()) {
        Task<> cookie = self->putCookie(*token);
        co_await std::move(cookie);
        if (!self)
            co_return;
    }
    // Home is loaded only after the token restore and cookie steps have finished. A state refresh
    // follows only when a token exists.
    self->m_hub->loadHome();
    if (self->m_session->token())
        self->refreshState();
}

void NestAppDelegate::startTimers()
{
    // Each poll tick refreshes the account state. Each pair tick runs the together check and then
    // the plaza lease check.
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { refreshState(); });
    m_poll.start();
    m_pairTimer.setInterval(pairIntervalMs);
    connect(&m_pairTimer, &QTimer::timeout, this, [this] {
        checkTogether();
        checkOnlinePlazaLease();
    });
    m_pairTimer.start();
}

bool NestAppDelegate::previewHub() const
{
    // The preview hub needs a development configuration and the bundle's VelkoPreviewHub flag.
    return m_config && m_config->development && Bundle::main().isTrue(QStringLiteral("VelkoPreviewHub"));
}

MenuItem NestAppDelegate::item(const QString &title, void (NestAppDelegate::*action)(const MenuItem &),
                               std::optional<QString> value)
{
    MenuItem result;
    result.title = title;
    result.value = std::move(value);
    const QPointer<NestAppDelegate> self(this);
    // The action captures a copy of the item as built, so it receives that title and value when
    // chosen.
    result.action = [self, action, chosen = result] {
        if (self)
            (self.data()->*action)(chosen);
    };
    return result;
}

MenuItem NestAppDelegate::item(const QString &title, void (NestAppDelegate::*action)(), std::optional<QString> value)
{
    MenuItem result;
    result.title = title;
    result.value = std::move(value);
    const QPointer<NestAppDelegate> self(this);
    result.action = [self, action] {
        if (self)
            (self.data()->*action)();
    };
    return result;
}

// ---- Check mode ----

void NestAppDelegate::dispatch()
{
    const NestCheckRun run = NestLaunch::checkRun(m_environment.arguments, m_config->development, previewHub());
    // The probe is built in. Other runs need an installed runner; with none installed the program
    // exits with status 3.
    if (run == NestCheckRun::probe)
        return startProbe();
    if (const CheckRunner &runner = checkRunner())
        return runner(*this, run);
    std::fprintf(stderr, "pebbo-pet: this build has no %s run\n", qPrintable(NestLaunch::flag(run)));
    terminate(3);
}

void NestAppDelegate::startProbe()
{
    // The deadline is measured in uptime seconds. The first look at the page waits
    // probeFirstLookMs.
    m_smokeDeadline = Uptime::seconds() + NestLaunch::probeDeadlineSeconds;
    const QPointer<NestAppDelegate> self(this);
    QTimer::singleShot(NestLaunch::probeFirstLookMs, this, [self] {
        if (self)
            self->finishSmoke();
    });
}

void NestAppDelegate::finishSmoke()
{
    // Does nothing outside a check run, since the result file lives in the check folder.
    if (!m_smokeRoot)
        return;
    const QPointer<NestAppDelegate> self(this);
    const auto looked = [self](const QVariant &page) {
        if (!self)
            return;
        const WebView *web = self->m_hub->web();
        // When no result comes back (an invalid variant, for example with no web view), that is
        // passed to probeLoaded() as the first argument.
        const bool loaded = NestLaunch::probeLoaded(!page.isValid(), web ? web->address() : QUrl(),
                                                    QJsonObject::fromVariantMap(page.toMap()));
        // While the page is not loaded and the deadline has not passed, another look is scheduled
        // after probeRetryMs.
        if (!loaded && Uptime::seconds() < self->m_smokeDeadline) {
            QTimer::singleShot(NestLaunch::probeRetryMs, self, [self] {
                if (self)
                    self->finishSmoke();
            });
            return;
        }
        // The result is written and the program exits with 0, whether the page loaded or the probe
        // timed out.
        self->writeProbeResult(loaded, page);
        self->terminate(0);
    };
    if (WebView *web = m_hub->web())
        web->evaluate(NestLaunch::probeScript, looked);
    else
        looked(QVariant());
}

void NestAppDelegate::writeProbeResult(bool loaded, const QVariant &page)
{
    // timedOut is always the opposite of webLoaded, and the error text is empty when the page
    // loaded.
    QJsonObject result{
        {QStringLiteral("window"), m_hub->window()->isVisible()},
        {QStringLiteral("nativePetCount"), qint64(petCount())},
        {QStringLiteral("webLoaded"), loaded},
        {QStringLiteral("timedOut"), !loaded},
        {QStringLiteral("error"), loaded ? QString() : QStringLiteral("页面或图片在等待时间内未加载完成")},
    };
    if (page.isValid())
        result.insert(QStringLiteral("page"), QJsonValue::fromVariant(page));
    try {
        PrivateFile::write(prettyJson(result), QDir(*m_smokeRoot).filePath(probeFileName));
    } catch (const PrivateFileError &) {
        // The run still ends; only the file is missing.
    }
}

void NestAppDelegate::terminate(int status)
{
    // Goes through the environment hook. By default that posts the exit to the event loop.
    m_environment.exit(status);
}

// ---- Shut-down and reopening ----

void NestAppDelegate::applicationWillTerminate()
{
    m_poll.stop();
    m_pairTimer.stop();
    m_session->cancelRefresh();
    savePreferences();
    clearPets();
    // The isFinished() guard ensures a store is finished only once. switchAccount(), logout() and
    // setStore() use the same guard.
    if (m_store && !m_store->isFinished())
        m_store->finish();
    if (m_hub)
        m_hub->removeBridge();
}

bool NestAppDelegate::applicationShouldHandleReopen()
{
    openHome();
    return true;
}

// ---- Hub window and bridge ----

QMainWindow *NestAppDelegate::window() const
{
    return m_hub ? m_hub->window() : nullptr;
}

void NestAppDelegate::openHome()
{
    if (m_hub)
        m_hub->openHome();
}

Task<> NestAppDelegate::putCookie(QString token)
{
    if (!m_hub)
        co_return;
    Task<> putting = m_hub->putCookie(std::move(token));
    co_await std::move(putting);
}

void NestAppDelegate::send(const QString &name, const QJsonValue &payload)
{
    // A name for which messageScript() gives no script is dropped silently: no signal is emitted
    // and nothing is delivered.
    const std::optional<QString> script = NestHubRules::messageScript(name, payload);
    if (!script)
        return;
    // The signal is emitted even when there is no hub to deliver to.
    emit sent(name, payload);
    if (m_hub)
        m_hub->deliver(name, *script);
}

void NestAppDelegate::sendStatus()
{
    send(QStringLiteral("status"), statusObject());
}

QJsonObject NestAppDelegate::statusObject() const
{
    QJsonObject loadErrors;
    for (auto it = m_loadErrors.begin(); it != m_loadErrors.end(); ++it)
        loadErrors.insert(it.key(), it.value());
    QJsonObject outfits;
    QJsonObject sizes;
    // Outfit and size are read per pet from the current account's preferences, keyed by pet id.
    for (auto it = m_preferences.pets.begin(); it != m_preferences.pets.end(); ++it) {
        outfits.insert(it.key(), it.value().outfit);
        sizes.insert(it.key(), it.value().size);
    }
    const Bundle &bundle = Bundle::main();
    // Without a store, "dnd" reports false.
    return QJsonObject{
        {QStringLiteral("visible"), QJsonArray::fromStringList(visiblePetIDs())},
        {QStringLiteral("loading"), QJsonArray::fromStringList(m_downloads.keys())},
        {QStringLiteral("loadErrors"), loadErrors},
        {QStringLiteral("dnd"), m_store ? m_store->settings().dnd : false},
        {QStringLiteral("online"), online()},
        {QStringLiteral("outfits"), outfits},
        {QStringLiteral("sizes"), sizes},
        {QStringLiteral("capabilities"), QJsonArray::fromStringList(capabilities)},
        {QStringLiteral("build"), bundle.buildVersion()},
        {QStringLiteral("version"), bundle.shortVersion()},
    };
}

bool NestAppDelegate::online() const
{
    return m_session->online();
}

// ---- Session and account ----

void NestAppDelegate::refreshState()
{
    m_session->refreshState();
}

QString NestAppDelegate::windowTitle(const std::optional<QString> &homeName) const
{
    QString title = QStringLiteral("Velko");
    // For example, a home called "Den" gives "Velko · Den", with the development suffix appended
    // in development builds.
    if (homeName)
        title += QStringLiteral(" · ") + *homeName;
    if (m_config && m_config->development)
        title += developmentSuffix;
    return title;
}

void NestAppDelegate::apply(const NestSnapshot &snapshot, bool offline)
{
    // The account id becomes a folder name, and cached or check-run snapshots are not validated again.
    if (!NestSnapshot::isAccountID(snapshot.account.id))
        return;
    // The account is switched only for the first snapshot or a different account id. The same
    // account keeps its store and pets.
    if (!m_state || m_state->account.id != snapshot.account.id)
        switchAccount(snapshot.account.id);
    m_state = snapshot;
    if (m_hub)
        m_hub->setTitle(windowTitle(snapshot.home.name));
    // The snapshot is stored before reconciling, and the status is sent only after preferences are
    // saved and pinned notes refreshed.
    reconcileDesktop(snapshot, offline);
    savePreferences();
    refreshPinned();
    sendStatus();
    showPendingReleaseHint();
}

void NestAppDelegate::switchAccount(const QString &accountID)
{
    // Pets are cleared and the old store is finished and released before the new store is made, so
    // two account stores never exist at once.
    clearPets();
    if (m_store && !m_store->isFinished())
        m_store->finish();
    m_store.reset();
    m_localWindow.reset();
    m_accountRoot = QDir(m_root).filePath(accountID);
    const QPointer<NestAppDelegate> self(this);
    // The usage sender captures this account id, so later batches can be matched against the
    // signed-in account.
    m_store = std::make_unique<PetStore>(
        *m_accountRoot, true,
        [self, accountID](MetricBatch batch) { return sendUsage(self, accountID, std::move(batch)); },
        m_environment.storeOptions);
    installStoreHooks();
    m_resources = std::make_shared<NestResources>(QDir(*m_accountRoot).filePath(petsFolderName), *m_config);
    // Preferences are reset first, so a missing or unreadable file leaves them empty.
    m_preferences = NestPreferences();
    const std::optional<QByteArray> bytes =
        PrivateFile::read(QDir(*m_accountRoot).filePath(preferencesFileName), NestPreferences::maximumFileBytes);
    if (!bytes)
        return;
    try {
        m_preferences = NestPreferences::decode(*bytes);
    } catch (const JsonDecodingError &) {
        // Unreadable preferences start empty; the next save replaces the file.
    }
}

void NestAppDelegate::installStoreHooks()
{
    const QPointer<NestAppDelegate> self(this);
    m_store->onSpeechChange = [self] {
        if (self)
            self->syncOwnerSpeech();
    };
    m_store->onPinnedNotesChange = [self] {
        if (self)
            self->refreshPinned();
    };
    m_store->onBreakReminder = [self](BreakReminderEvent event) {
        if (self)
            self->showBreakReminder(event);
    };
    m_store->onDismissBreakReminder = [self] {
        if (self)
            self->dismissBreakReminder();
    };
}

// Usage batches go to the service only for the account the store was made for, while signed in.
Task<> NestAppDelegate::sendUsage(QPointer<NestAppDelegate> self, QString accountID, MetricBatch batch)
{
    // Throws an offline error, instead of sending, in development builds, when the delegate is
    // gone, when the account has changed, or when there is no token.
    if (!self || self->m_config->development || !self->m_state || self->m_state->account.id != accountID ||
        !self->m_session->token())
        throw NestHTTPError(NestHTTPError::Kind::offline);
    // The batch is posted as compact JSON to the usage path.
    Task<QByteArray> request = NestHTTP::get(usagePath, *self->m_session->token(), *self->m_config, 4096,
                                             QStringLiteral("POST"), compactJson(batch.toJson()));
    co_await std::move(request);
}

void NestAppDelegate::savePreferences()
{
    // Nothing is saved before an account has been chosen.
    if (!m_accountRoot)
        return;
    try {
        // writeIfChanged() skips the write when the file already holds the same bytes.
        PrivateFile::writeIfChanged(m_preferences.encode(), QDir(*m_accountRoot).filePath(preferencesFileName));
    } catch (const PrivateFileError &) {
        // The preferences stay in memory; the next save writes them all.
    }
}

void NestAppDelegate::logout()
{
    if (m_hub)
        m_hub->setTitle(windowTitle(std::nullopt));
    // The session is signed out before pets are cleared and the store is finished. All per-account
    // state is then dropped.
    m_session->signOut();
    clearPets();
    if (m_store && !m_store->isFinished())
        m_store->finish();
    m_store.reset();
    m_state.reset();
    m_resources.reset();
    m_accountRoot.reset();
    m_preferences = NestPreferences();
    m_localWindow.reset();
    // Removes the cached session file, so the next launch does not restore this account.
    QFile::remove(QDir(m_root).filePath(NestSession::cacheFileName));
    QCoro::connect(deleteCookies(QPointer<NestAppDelegate>(this)), this, [] {});
    sendStatus();
}

Task<> NestAppDelegate::deleteCookies(QPointer<NestAppDelegate> self)
{
    if (!self || !self->m_hub)
        co_return;
    Task<> deleting = self->m_hub->deleteSessionCookies();
    co_await std::move(deleting);
}

void NestAppDelegate::setStore(std::unique_ptr<PetStore> store)
{
    // The outgoing store is finished before it is replaced.
    if (m_store && !m_store->isFinished())
        m_store->finish();
    m_store = std::move(store);
}

void NestAppDelegate::adoptPet(const QString &petID, NestDesktopPet *pet)
{
    // A null pet, or the same pet already registered under this id, is ignored. Otherwise any
    // earlier pet under the id is dropped before this one is parented to the delegate.
    if (!pet || m_pets.value(petID) == pet)
        return;
    dropPet(petID);
    pet->setParent(this);
    m_pets.insert(petID, pet);
}

void NestAppDelegate::adoptPet(NestDesktopPet *pet)
{
    if (pet)
        adoptPet(pet->id(), pet);
}

NestDesktopPet *NestAppDelegate::takePet(const QString &petID)
{
    // Removes the entry and returns the pet without closing it; returns null for an unknown id.
    return m_pets.take(petID);
}

} // namespace pebbo
