/*
 * Runs the desktop application's launch and lifetime. A launch first hands its links to a copy
 * already running, if there is one. Otherwise it picks the data folder, creates the store,
 * prefetches the shown pets' art, then builds both pets, the companion window, the status item and
 * the main menu, checks the built-in art and sets up updates. Store callbacks for decoration,
 * window, pinned notes, updates and pair play reach the delegate through a weak pointer, so any
 * that fire after it is gone do nothing. dispatch() then either shows the window and opens launch
 * links, or passes a self-check to a runner installed from outside, at once or one second later.
 */
#include "local/app_delegate.h"

#include "companion/companion_view.h"
#include "companion/health_schedule.h"
#include "companion/nest_palette.h"
#include "local/application_updates.h"
#include "local/companion_window.h"
#include "local/desktop_pet.h"
#include "local/local_menu.h"
#include "local/pair_play.h"
#include "local/paw_icon.h"
#include "local/pinned_note_panel.h"
#include "local/url_scheme.h"
#include "platform/bundle.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"
#include "platform/single_instance.h"
#include "platform/status_item.h"
#include "store/dusto_art.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace pebbo {

namespace {

// A function-local static, so a runner can be installed before any delegate exists. It stays empty
// until installed, and one serves the whole process.
AppDelegate::SelfCheckRunner &selfCheckRunner()
{
    static AppDelegate::SelfCheckRunner runner;
    return runner;
}

// Same arrangement as the runner: one observer per process, empty until installed, called at the
// end of each real launch.
AppDelegate::LaunchObserver &launchObserver()
{
    static AppDelegate::LaunchObserver observer;
    return observer;
}

const QString pinnedSuffix = QStringLiteral(" · 随手记");
const QString previewSuffix = QStringLiteral(" · 本地体验版");

} // namespace

void AppDelegate::installSelfCheckRunner(SelfCheckRunner runner)
{
    selfCheckRunner() = std::move(runner);
}

void AppDelegate::installLaunchObserver(LaunchObserver observer)
{
    launchObserver() = std::move(observer);
}

// The data-directory field stays empty when the variable is not set at all.
AppDelegate::Environment AppDelegate::Environment::current()
{
    Environment environment;
    environment.arguments = QCoreApplication::arguments();
    if (qEnvironmentVariableIsSet("PEBBO_DATA_DIR"))
        environment.dataDirVariable = qEnvironmentVariable("PEBBO_DATA_DIR");
    environment.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return environment;
}

AppDelegate::AppDelegate(QObject *parent)
    : AppDelegate(Environment::current(), parent)
{
}

AppDelegate::AppDelegate(Environment environment, QObject *parent)
    : ApplicationDelegate(parent)
    , m_environment(std::move(environment))
{
}

AppDelegate::~AppDelegate()
{
    // Panels and windows go before the store they read.
    m_pinnedWindows.clear();
    m_statusItem.reset();
    m_mainWindow.reset();
    m_healthSchedule.reset();
    m_pairPlay.reset();
    m_dustoPet.reset();
    m_pet.reset();
    m_updates.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A second call does nothing once a launch has gone through.
    if (m_launched)
        return;
    m_smokeDirectory = LocalLaunch::resultFolder(m_environment.arguments);
    // A self-check run with a result folder skips the handover and can run beside a copy that is
    // already open.
    if (!m_smokeDirectory && handOverToRunningCopy())
        return;
    m_launched = true;
    m_dataFolder = LocalLaunch::dataFolder(m_smokeDirectory, m_environment.dataDirVariable,
                                           m_environment.applicationSupport);
    createStore();
    // The pets on screen come first: their outfits' atlases decode on workers while the rest of the
    // launch goes on, and the other built-in art is checked after everything is up.
    prefetchShownArt();
    const QString icon = Bundle::main().resourcePath(QStringLiteral("Pebbo"), QStringLiteral("png"));
    if (!icon.isEmpty())
        QApplication::setWindowIcon(QIcon(icon));
    createPets();
    createWindow();
    createStatusItem();
    installMainMenu();
    warnAboutArt();

    // Created after the window and store exist. In a smoke run it is set up with that flag.
    m_updates = std::make_unique<ApplicationUpdates>(m_store.get());
    m_updates->setUp(Bundle::main(), m_smokeDirectory.has_value());
    if (m_store->localPreview())
        m_mainWindow->setWindowTitle(windowTitle());

    // Weak capture: a decoration change after the delegate is gone is ignored.
    m_store->onDecorationChange = [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->refreshDecoration();
    };
    // Brings the pinned note panels in line with the stored state once, before later changes
    // arrive through onPinnedNotesChange.
    refreshPinned();
    dispatch();
    // Called last, so the observer sees a fully launched delegate.
    if (const auto &observer = launchObserver())
        observer(*this);
}

// A launch with a running copy hands over its links (or a plain "reopen") and ends.
bool AppDelegate::handOverToRunningCopy()
{
    // With single-instance handling turned off, every launch goes on as its own copy.
    if (!m_environment.singleInstance)
        return false;
    QString identifier = Bundle::main().identifier();
    if (identifier.isEmpty())
        identifier = QStringLiteral("app.pebbo.PebboPet");
    m_singleInstance = std::make_unique<SingleInstance>(identifier);
    const QStringList links = UrlScheme::linksIn(m_environment.arguments);
    // A running copy took the message. The exit is queued because QCoreApplication::exit does
    // nothing before the event loop runs. Returning true stops this launch.
    if (m_singleInstance->sendToRunning(UrlScheme::handOverMessage(links))) {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return true;
    }
    // No copy answered, so this one becomes the copy that later launches reach.
    m_singleInstance->listen();
    connect(m_singleInstance.get(), &SingleInstance::messageReceived, this,
            [this](const QByteArray &message) {
                const QStringList links = UrlScheme::linksFromMessage(message);
                // A message with no links is a plain reopen and only shows the window.
                if (links.isEmpty())
                    applicationShouldHandleReopen();
                else
                    open(links);
            });
    return false;
}

void AppDelegate::createStore()
{
    m_store = std::make_unique<PetStore>(m_dataFolder, m_smokeDirectory.has_value());
}

void AppDelegate::prefetchShownArt()
{
    // Only pets that are shown get their outfit prefetched; the rest wait for the later art check.
    if (m_store->visible(PetID::pebbo))
        SpriteArt::shared().prefetch(m_store->outfit(PetID::pebbo));
    if (m_store->visible(PetID::dusto))
        DustoArt::shared().prefetch(m_store->outfit(PetID::dusto));
}

// The checks of the built-in art run on a worker; the warnings follow when both are in, the second
// pet's last so that it wins when both fail.
void AppDelegate::warnAboutArt()
{
    const QPointer<AppDelegate> self(this);
    // The Dusto wait is registered only inside the sprite callback, so the body runs after both
    // checks are in. The weak pointer is checked only then.
    SpriteArt::shared().whenChecked(this, [self] {
        DustoArt::shared().whenChecked(self, [self] {
            if (!self || !self->m_store)
                return;
            if (const auto error = SpriteArt::shared().error())
                self->m_store->setWarning(*error);
            DustoArt &dusto = DustoArt::shared();
            for (const Outfit &outfit : DustoSettings::outfits()) {
                // Any outfit short of the full cell count sets one warning, and the loop stops at
                // the first.
                if (dusto.frameCount(outfit.id) != DustoArt::cellCount) {
                    self->m_store->setWarning(QStringLiteral("未能读取完整的 Dusto 动作和衣橱素材"));
                    break;
                }
            }
        });
    });
}

void AppDelegate::createPets()
{
    m_pet = std::make_unique<DesktopPet>(m_store.get(), PetID::pebbo);
    m_dustoPet = std::make_unique<DesktopPet>(m_store.get(), PetID::dusto);
    const QPointer<AppDelegate> self(this);
    // Each pet's menu selects that pet in the store before building, so the shared menu acts on
    // the pet that was clicked.
    m_pet->menuProvider = [self] {
        if (!self)
            return MenuModel();
        self->m_store->chooseDog(PetID::pebbo);
        return self->makeMenu();
    };
    m_dustoPet->menuProvider = [self] {
        if (!self)
            return MenuModel();
        self->m_store->chooseDog(PetID::dusto);
        return self->makeMenu();
    };
    // Pair play needs the store and both pets, so it is made only after both exist.
    m_pairPlay = std::make_unique<PairPlay>(m_store.get(), m_pet.get(), m_dustoPet.get());
    m_store->onPlayTogether = [self] {
        if (self)
            self->m_pairPlay->start(self->m_store->clock().now(), false);
    };
    m_store->onStopPairPlay = [self] {
        if (self)
            self->m_pairPlay->cancel(self->m_store->clock().now());
    };
}

QString AppDelegate::windowTitle() const
{
    const QString name = m_store->decoration().name;
    // Preview builds append the preview suffix to the decoration's name; other builds use the name
    // alone.
    return m_store->localPreview() ? name + previewSuffix : name;
}

void AppDelegate::createWindow()
{
    // Made where the window's first content is made, so that it hears the store's changes in the same
    // order as before.
    m_healthSchedule = std::make_unique<HealthSchedule>(m_store.get());
    PetStore *store = m_store.get();
    m_mainWindow = std::make_unique<CompanionWindow>(
        [store](QWidget *parent) { return new CompanionView(store, parent); });
    m_mainWindow->setObjectName(QStringLiteral("companionWindow"));
    m_mainWindow->setWindowTitle(windowTitle());
    m_mainWindow->resize(860, 680);
    m_mainWindow->setMinimumSize(840, 670);
    setNestPalette(m_mainWindow.get(), NestPalette(m_store->decoration()));
    m_mainWindow->setAutoFillBackground(true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Centres the 860 by 680 window on the primary screen's available area, offset by half its
        // size.
        m_mainWindow->move(available.center() - QPoint(430, 340));
    }
    const QPointer<AppDelegate> self(this);
    m_store->onShowWindow = [self] {
        if (self)
            self->showWindow();
    };
    m_store->onPinnedNotesChange = [self] {
        if (self)
            self->refreshPinned();
    };
    m_store->onCheckApplicationUpdate = [self] {
        if (self)
            self->checkApplicationUpdate();
    };
}

void AppDelegate::createStatusItem()
{
    const QPointer<AppDelegate> self(this);
    m_statusItem =
        std::make_unique<StatusItem>(pawIcon(), [self] { return self ? self->makeMenu() : MenuModel(); });
    m_statusItem->setToolTip(QStringLiteral("Pebbo 和 Dusto · 安静陪你"));
    // Activating the status item behaves like a reopen: the window is shown and raised.
    connect(m_statusItem.get(), &StatusItem::activated, this, [this] { applicationShouldHandleReopen(); });
}

MenuModel AppDelegate::makeMenu()
{
    const QPointer<AppDelegate> self(this);
    // The menu gets two actions: an update check that does nothing once the delegate is gone, and
    // quitting the application.
    return LocalMenu::make(*m_store, {[self] {
                                          if (self)
                                              self->checkApplicationUpdate();
                                      },
                                      [] { QCoreApplication::quit(); }});
}

void AppDelegate::installMainMenu()
{
    if (!m_mainWindow)
        return;
    // refreshDecoration builds a new bar each time, so the Open item carries the current
    // decoration name.
    QMenuBar *bar = new QMenuBar(m_mainWindow.get());
    QMenu *application = bar->addMenu(QStringLiteral("Pebbo"));
    application->addAction(QStringLiteral("打开 ") + m_store->decoration().name, this,
                           [this] { LocalMenu::openPage(*m_store, QStringLiteral("home")); });
    application->addAction(QStringLiteral("退出 Pebbo"), QKeySequence(Qt::CTRL | Qt::Key_Q), qApp,
                           &QCoreApplication::quit);
    QMenu *edit = bar->addMenu(QStringLiteral("编辑"));
    const QList<std::tuple<QString, QKeySequence::StandardKey, const char *>> editing{
        {QStringLiteral("撤销"), QKeySequence::Undo, "undo"},
        {QStringLiteral("剪切"), QKeySequence::Cut, "cut"},
        {QStringLiteral("复制"), QKeySequence::Copy, "copy"},
        {QStringLiteral("粘贴"), QKeySequence::Paste, "paste"},
        {QStringLiteral("全选"), QKeySequence::SelectAll, "selectAll"},
    };
    for (const auto &[title, key, slot] : editing) {
        // Sent to whichever text field has the focus, like the responder chain.
        // Copied by name: clang before 16 cannot capture a structured binding.
        edit->addAction(title, QKeySequence(key), qApp, [method = slot] {
            // Each action calls the slot by name on the focused widget. A widget without that slot
            // makes invokeMethod fail and nothing happens; with no focus, nothing is called.
            if (QWidget *focus = QApplication::focusWidget())
                QMetaObject::invokeMethod(focus, method);
        });
    }
    m_mainWindow->setMenuBar(bar);
}

void AppDelegate::showWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    // Clears only the minimized flag, keeping other states such as maximized, before raising and
    // activating.
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    showWindow();
    // Reports the reopen as always handled.
    return true;
}

void AppDelegate::open(const QStringList &links)
{
    // Links that arrive before the store exists are dropped.
    if (!m_store)
        return;
    for (const QString &link : links) {
        const auto target = UrlScheme::target(link);
        if (!target)
            continue;
        // Do-not-disturb is a toggle, so it is flipped only when off; a link never turns it off.
        if (target->turnsQuietOn && !m_store->settings().dnd)
            m_store->toggleDND();
        LocalMenu::openPage(*m_store, target->page);
    }
}

void AppDelegate::applicationWillTerminate()
{
    // finish() runs at most once, even if termination is reported more than once.
    if (m_store && !m_store->isFinished())
        m_store->finish();
}

void AppDelegate::checkApplicationUpdate()
{
    if (!m_updates)
        return;
    const QPointer<AppDelegate> self(this);
    // The callback shows the window when the check needs it, unless the delegate is already gone.
    m_updates->check([self] {
        if (self)
            self->showWindow();
    });
}

std::unique_ptr<QWidget> AppDelegate::makePinnedPanel(const QUuid &id, int index)
{
    // Each panel is cascaded 30 right and 30 down from the one before; index 2 starts at 170, 280
    // with a 270 by 225 frame.
    const QRectF frame(110 + 30 * index, 220 + 30 * index, 270, 225);
    return makePinnedNotePanel(m_store.get(), id, frame, m_store->decoration().name + pinnedSuffix,
                               PinnedPanelButtons::none);
}

void AppDelegate::refreshPinned()
{
    if (!m_store)
        return;
    // syncPinnedPanels calls back into makePinnedPanel for each note that still needs a panel.
    syncPinnedPanels(m_store->state(), m_pinnedWindows,
                     [this](const QUuid &id, int index) { return makePinnedPanel(id, index); });
}

void AppDelegate::refreshDecoration()
{
    if (!m_store || !m_mainWindow)
        return;
    const QString name = m_store->decoration().name;
    // The title, palette, pinned panel titles and menu all carry the decoration, so each is redone
    // on a change.
    m_mainWindow->setWindowTitle(windowTitle());
    setNestPalette(m_mainWindow.get(), NestPalette(m_store->decoration()));
    for (const auto &[id, panel] : m_pinnedWindows)
        panel->setWindowTitle(name + pinnedSuffix);
    installMainMenu();
}

void AppDelegate::dispatch()
{
    using Run = LocalLaunch::SelfCheck::Run;
    const LocalLaunch::SelfCheck check =
        LocalLaunch::selfCheck(m_environment.arguments, m_smokeDirectory.has_value());
    // With no self-check this is the normal launch: the window is shown, then any links given on
    // the command line are opened.
    if (check.run == Run::none) {
        showWindow();
        const QStringList links = UrlScheme::linksIn(m_environment.arguments);
        if (!links.isEmpty())
            open(links);
        return;
    }
    if (check.delayed) {
        // The check is copied into the timer's lambda. The timer is tied to this object, so it is
        // dropped if the delegate goes first.
        QTimer::singleShot(1000, this, [this, check] { runSelfCheck(check); });
        return;
    }
    runSelfCheck(check);
}

void AppDelegate::runSelfCheck(const LocalLaunch::SelfCheck &check)
{
    using Run = LocalLaunch::SelfCheck::Run;
    // Each run goes to its own start method. Run::none does nothing, as dispatch already dealt
    // with it.
    switch (check.run) {
    case Run::pairLive:
        return startPairLiveTest();
    case Run::decoration:
        return startDecorationTest();
    case Run::family:
        return startFamilyTest();
    case Run::liveMotion:
        return startLiveMotionTest(check.display, check.running);
    case Run::motion:
        return startMotionTest();
    case Run::bubble:
        return startBubbleTest();
    case Run::timing:
        return startTimingTest();
    case Run::wardrobe:
        return startWardrobeTest();
    case Run::input:
        return startInputTest();
    case Run::smoke:
        return startSmokeTest();
    case Run::none:
        return;
    }
}

namespace {

void handOver(AppDelegate &delegate, LocalLaunch::SelfCheck check)
{
    // An installed runner gets the delegate and the check. Without one, a note goes to stderr and
    // the application exits with code 3 on the next turn of the event loop.
    if (const auto &runner = selfCheckRunner()) {
        runner(delegate, check);
        return;
    }
    std::fputs("pebbo-pet: this build has no self-check runs\n", stderr);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
}

} // namespace

void AppDelegate::startPairLiveTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::pairLive});
}

void AppDelegate::startDecorationTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::decoration});
}

void AppDelegate::startFamilyTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::family});
}

void AppDelegate::startLiveMotionTest(PetDisplay display, bool running)
{
    // Only the live-motion run carries fields beyond its kind: the display, the running flag and a
    // true fourth field.
    handOver(*this, {LocalLaunch::SelfCheck::Run::liveMotion, display, running, true});
}

void AppDelegate::startMotionTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::motion});
}

void AppDelegate::startBubbleTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::bubble});
}

void AppDelegate::startTimingTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::timing});
}

void AppDelegate::startWardrobeTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::wardrobe});
}

void AppDelegate::startInputTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::input});
}

void AppDelegate::startSmokeTest()
{
    handOver(*this, {LocalLaunch::SelfCheck::Run::smoke});
}

} // namespace pebbo
