/*
 * Runs the fetch demo: a control window with status and buttons, a pet panel and a ball panel
 * floating over the desktop, and one FetchGame round driven by a frame clock. At launch the
 * delegate may hand over to a running copy, builds the window, watches screens and sleep, then
 * loads the art off the main thread; only after the art arrives are the panels made, the round
 * reset and the clock started. Each change (a clock tick, a drag, a pat, a button) ends in
 * render(), which updates the status, moves the panels, reshapes their input areas and asks for
 * another frame only while something moves or a check run is active. Geometry is in y-up screen
 * points and is converted to Qt's y-down coordinates only when moving windows.
 */
#include "fetch/fetch_preview_delegate.h"

#include "core/check_number.h"
#include "fetch/fetch_ball_art.h"
#include "fetch/fetch_ball_view.h"
#include "fetch/fetch_demo_art.h"
#include "fetch/fetch_painting.h"
#include "fetch/fetch_pet_view.h"
#include "nest-service/nest_http_error.h"
#include "platform/bundle.h"
#include "platform/floating_panel.h"
#include "platform/frame_clock.h"
#include "platform/single_instance.h"
#include "platform/sleep_monitor.h"
#include "platform/uptime.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace pebbo {

namespace {

using Stage = FetchGame::Stage;

// Radius in pixels of the disc, centred in the ball panel, that accepts a press; the rest of the
// panel lets clicks through.
constexpr double ballGrabRadius = 19;
// Pixels at least this opaque make the panels' outlines.
constexpr int shapeAlphaThreshold = 128;
// The window's content size; buildWindow adds the menu bar's height to it.
constexpr QSize windowContent{450, 210};

// A function-local static, so the factory exists before main() installs one; it stays empty unless
// installCheckRun is called.
FetchPreviewDelegate::CheckRunFactory &checkRunFactory()
{
    static FetchPreviewDelegate::CheckRunFactory factory;
    return factory;
}

// The status line for each stage; several stages share a line.
QString statusFor(Stage stage)
{
    switch (stage) {
    case Stage::ready:
        return QStringLiteral("小球准备好了，甩一下再松手试试。");
    case Stage::holding:
        return QStringLiteral("朝想抛的方向甩动，松手就飞出去。");
    case Stage::chasing:
        return QStringLiteral("Pebbo 正在追球。");
    case Stage::lowering:
    case Stage::lifting:
        return QStringLiteral("找到啦，轻轻捡起来。");
    case Stage::turning:
    case Stage::returning:
    case Stage::dropping:
        return QStringLiteral("Pebbo 把球带回来了。");
    case Stage::waitingForPat:
        return QStringLiteral("点一下 Pebbo 的头，夸夸它。");
    case Stage::celebrating:
        return QStringLiteral("收到摸摸，开心！");
    case Stage::finished:
        return QStringLiteral("这一局结束啦。想玩时再开一局。");
    case Stage::cancelled:
        return QStringLiteral("小球收好了，Pebbo 安静陪你。");
    }
    // Reached only for a stage value outside the enumeration.
    return {};
}

const QString loadFailedText = QStringLiteral("Pebbo 的试玩素材未能载入。请重新构建试玩版。");
const QString cancelledText = QStringLiteral("小球收好了，Pebbo 安静陪你。");

// Rethrows the stored failure so its type picks the text: a NestHTTPError's own description, any
// other std::exception's message, and the generic invalid description for anything else.
QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NestHTTPError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return NestHTTPError::description(NestHTTPError::Kind::invalid);
    }
}

// The round's field: the visible frame raised 14 points from its bottom and 50 points shorter. For
// a visible frame (0, 0, 1440, 900) the field is (0, 14, 1440, 850).
QRectF fieldFor(const QRectF &visible)
{
    return QRectF(visible.x(), visible.y() + 14, visible.width(), visible.height() - 50);
}

// The control window: closing it quits the demo.
class ControlWindow : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    // Quits only when the close was accepted, so a close that something refuses leaves the demo
    // running.
    void closeEvent(QCloseEvent *event) override
    {
        QMainWindow::closeEvent(event);
        if (event->isAccepted())
            QCoreApplication::quit();
    }
};

// Builds a plain-text label, so the text is never read as rich text, with the given pixel size,
// weight and text colour.
QLabel *label(const QString &text, int pixelSize, QFont::Weight weight, QColor colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A fixed light palette for the control window, so it looks the same whatever the system theme;
// disabled text roles get a muted colour.
QPalette lightPalette()
{
    QPalette palette;
    const QColor paper(0xFA, 0xF7, 0xEF);
    const QColor ink(0x2C, 0x30, 0x26);
    palette.setColor(QPalette::Window, paper);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, paper);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Button, QColor(0xF2, 0xEE, 0xE4));
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, QColor(0xE8, 0xE3, 0xD8));
    palette.setColor(QPalette::Mid, QColor(0xC9, 0xC2, 0xB4));
    palette.setColor(QPalette::Dark, QColor(0x9A, 0x92, 0x84));
    palette.setColor(QPalette::Shadow, QColor(0x5A, 0x54, 0x4A));
    palette.setColor(QPalette::Highlight, QColor(0xB7, 0x75, 0x62));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, paper);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::PlaceholderText, QColor(0x66, 0x5F, 0x53));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xA8, 0xA1, 0x95));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xA8, 0xA1, 0x95));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA8, 0xA1, 0x95));
    return palette;
}

} // namespace

FetchPreviewDelegate::Environment FetchPreviewDelegate::Environment::process()
{
    Environment environment;
    environment.arguments = QCoreApplication::arguments();
    return environment;
}

// Replaces the factory; applicationDidFinishLaunching uses it only when "--fetch-checks" is
// followed by a folder.
void FetchPreviewDelegate::installCheckRun(CheckRunFactory factory)
{
    checkRunFactory() = std::move(factory);
}

FetchPreviewDelegate::FetchPreviewDelegate(QObject *parent)
    : FetchPreviewDelegate(Environment::process(), parent)
{
}

FetchPreviewDelegate::FetchPreviewDelegate(Environment environment, QObject *parent)
    : ApplicationDelegate(parent)
    , m_environment(std::move(environment))
    , m_clock(new FrameClock(this))
{
    // With manual stepping, tests drive tick() through the clock themselves; every frame goes to
    // tick with the clock's uptime.
    m_clock->setManualStepping(m_environment.manualClock);
    m_clock->onFrame = [this](double uptime) { tick(uptime); };
}

FetchPreviewDelegate::~FetchPreviewDelegate()
{
    // The views must not reach a delegate that is half gone.
    if (m_petView)
        m_petView->setOwner(nullptr);
    if (m_ballView)
        m_ballView->setOwner(nullptr);
    m_clock->onFrame = nullptr;
}

ScreenSpace FetchPreviewDelegate::screenSpace() const
{
    // Tests may supply their own screens through the environment; otherwise the application's
    // screens are used.
    return m_environment.screens ? m_environment.screens() : ScreenSpace::current();
}

std::optional<QRectF> FetchPreviewDelegate::visibleFrame() const
{
    if (!m_screen)
        return std::nullopt;
    return m_screen->visibleFrame;
}

void FetchPreviewDelegate::applicationDidFinishLaunching()
{
    // A second launch that hands over stops here and builds nothing.
    if (handOverToRunningCopy())
        return;
    // The check folder is the argument after the flag; a flag given as the last argument is
    // ignored.
    const qsizetype flag = m_environment.arguments.indexOf(QStringLiteral("--fetch-checks"));
    if (flag >= 0 && flag + 1 < m_environment.arguments.size()) {
        m_checkRoot = m_environment.arguments.at(flag + 1);
        QDir().mkpath(*m_checkRoot);
        // Without an installed factory the folder is still made and recorded, but no check run
        // starts.
        if (checkRunFactory())
            m_checkRun = checkRunFactory()(*this);
    }
    m_screen = screenSpace().mainScreen();
    buildWindow();
    observe();
    // Starts the art loading as a detached coroutine; its result is handled inside loadArt, so the
    // continuation does nothing.
    QCoro::connect(loadArt(), this, [] {});
}

bool FetchPreviewDelegate::handOverToRunningCopy()
{
    // Skipped when tests turn single-instance off or the bundle has no identifier.
    const QString identifier = Bundle::main().identifier();
    if (!m_environment.singleInstance || identifier.isEmpty())
        return false;
    m_singleInstance = std::make_unique<SingleInstance>(identifier);
    // A successful send means another copy is running: this launch marks itself terminated so a
    // late art load is ignored, and exits.
    if (m_singleInstance->sendToRunning({})) {
        m_terminated = true;
        QCoreApplication::exit(0);
        return true;
    }
    // This copy becomes the running one; any message from a later launch brings the control window
    // forward.
    m_singleInstance->listen();
    connect(m_singleInstance.get(), &SingleInstance::messageReceived, this,
            [this](const QByteArray &) { applicationShouldHandleReopen(); });
    return false;
}

void FetchPreviewDelegate::applicationShouldHandleReopen()
{
    // Before buildWindow there is no window to bring forward.
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FetchPreviewDelegate::buildWindow()
{
    m_window = std::make_unique<ControlWindow>();
    m_window->setWindowTitle(QStringLiteral("Velko · Pebbo 捡球试玩（抛球手感版）"));
    m_window->setPalette(lightPalette());
    m_window->setAutoFillBackground(true);

    auto *content = new QWidget(m_window.get());
    content->setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 22, 24, 0);
    stack->setSpacing(16);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(label(QStringLiteral("和 Pebbo 玩一会儿。"), 24, QFont::DemiBold, QColor(0x2C, 0x30, 0x26), content));
    QLabel *help = label(QStringLiteral("甩动绿色小球并松手，把球抛出去；停一下再松手，就是轻放。Pebbo 叼回来后，点点它的头。"),
                         13, QFont::Normal, QColor(0x66, 0x5F, 0x53), content);
    help->setWordWrap(true);
    stack->addWidget(help);
    m_status = label(QStringLiteral("正在请 Pebbo 出来…"), 13, QFont::Medium, QColor(0x2C, 0x30, 0x26), content);
    stack->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_resetButton = new QPushButton(QStringLiteral("重新开一局"), content);
    m_stopButton = new QPushButton(QStringLiteral("收起小球"), content);
    auto *quit = new QPushButton(QStringLiteral("退出试玩"), content);
    // Auto-default is off so the Return key does not press one of the buttons.
    for (QPushButton *button : {m_resetButton.data(), m_stopButton.data(), quit}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    stack->addLayout(buttons);
    stack->addStretch();
    connect(m_resetButton, &QPushButton::clicked, this, &FetchPreviewDelegate::resetRound);
    connect(m_stopButton, &QPushButton::clicked, this, &FetchPreviewDelegate::stopRound);
    connect(quit, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    m_window->setCentralWidget(content);

    QMenu *menu = m_window->menuBar()->addMenu(QStringLiteral("捡球试玩"));
    QAction *quitAction = menu->addAction(QStringLiteral("退出捡球试玩"));
    // An application-wide shortcut, so it also works while a floating panel has focus.
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(quitAction, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    m_window->resize(windowContent.width(), windowContent.height() + m_window->menuBar()->sizeHint().height());
    placeWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FetchPreviewDelegate::placeWindow()
{
    if (!m_screen)
        return;
    const QRectF &visible = m_screen->visibleFrame;
    // Centres the window horizontally and puts its top 45 points below the visible frame's top (y
    // grows upwards). For a visible frame (0, 0, 1440, 900) the top-left is (495, 855) before
    // conversion to Qt coordinates.
    const QPointF topLeft(visible.center().x() - windowContent.width() / 2.0, visible.bottom() - 45);
    m_window->move(screenSpace().toQt(topLeft).toPoint());
}

void FetchPreviewDelegate::observe()
{
    if (qGuiApp) {
        // A new screen is watched for geometry changes and may itself change the chosen screen; a
        // removed screen only re-chooses.
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            screenChanged();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { screenChanged(); });
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
    }
    // Tests turn this off and call sleep() and wake() directly.
    if (m_environment.watchSleep) {
        m_sleepMonitor = std::make_unique<SleepMonitor>();
        connect(m_sleepMonitor.get(), &SleepMonitor::willSleep, this, &FetchPreviewDelegate::sleep);
        connect(m_sleepMonitor.get(), &SleepMonitor::didWake, this, &FetchPreviewDelegate::wake);
    }
}

void FetchPreviewDelegate::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { screenChanged(); });
}

Task<> FetchPreviewDelegate::loadArt()
{
    // After the await the delegate may be gone, so this guard is checked before touching any
    // member.
    QPointer<FetchPreviewDelegate> self(this);
    std::function<FetchPreparedArt()> load = m_environment.loadArt ? m_environment.loadArt : &FetchDemoArt::load;
    std::optional<FetchPreparedArt> art;
    std::exception_ptr failure;
    try {
        // Loading runs detached, off the main thread, so decoding the art does not block the event
        // loop.
        Task<FetchPreparedArt> loading = runDetached(std::move(load));
        art.emplace(co_await std::move(loading));
    } catch (...) {
        failure = std::current_exception();
    }
    // Also dropped when the application is terminating or has handed over to a running copy.
    if (!self || m_terminated)
        co_return;
    // Without the ball there is nothing to throw: the same failure as refused art.
    if (art && !FetchBallArt::image())
        failure = std::make_exception_ptr(NestHTTPError(NestHTTPError::Kind::invalid));
    if (failure)
        artFailed(errorText(failure));
    else
        artLoaded(std::move(*art));
    // Emitted on success and on failure alike, once the window shows the outcome.
    emit launched();
}

void FetchPreviewDelegate::artLoaded(FetchPreparedArt art)
{
    m_pack = art.pack;
    m_pickupFrames = art.pickup;
    m_biteFrames = art.bites;
    m_loaded = true;
    makePanels();
    m_petView->setArt(FetchPetView::Art::from(art, FetchCharacter::pebbo));
    resetRound();
    // The run's scripted start (review images, the throw) comes before the first frame's interval
    // begins, so that the run's tick timing measures frames and not its own set-up.
    if (m_checkRun)
        m_checkRun->startChecks();
    startClock();
}

void FetchPreviewDelegate::artFailed(const QString &error)
{
    // The full error text goes only to the check run; the window shows a fixed message and
    // disables both round buttons for good.
    setStatus(loadFailedText);
    m_resetButton->setEnabled(false);
    m_stopButton->setEnabled(false);
    if (m_checkRun) {
        m_checkRun->record(QStringLiteral("load"), false);
        m_checkRun->finishChecks(error);
    }
}

void FetchPreviewDelegate::makePanels()
{
    m_petPanel = std::make_unique<FloatingPanel>();
    m_petPanel->setWindowTitle(QStringLiteral("Pebbo · 捡球试玩"));
    m_petPanel->resize(petPanelSize);
    m_petView = new FetchPetView(m_petPanel.get());
    m_petView->setGeometry(QRect(QPoint(), petPanelSize));
    // The delegate becomes the owner of both views, which ask it for the round and report drags,
    // pats and draws back.
    m_petView->setOwner(this);

    m_ballPanel = std::make_unique<FloatingPanel>();
    m_ballPanel->setWindowTitle(QStringLiteral("捡球试玩 · 小球"));
    m_ballPanel->resize(FetchBallView::side, FetchBallView::side);
    m_ballView = new FetchBallView(m_ballPanel.get());
    m_ballView->setGeometry(0, 0, FetchBallView::side, FetchBallView::side);
    m_ballView->setOwner(this);
    // Only a press close to the ball grabs it; anywhere else in the panel the click reaches what lies
    // below. The ball's centre never moves in its panel, so the shape is set once, and the X server
    // applies it also while the clock sleeps between frames.
    QImage disc(FetchBallView::side, FetchBallView::side, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        const double c = FetchBallView::side / 2.0;
        painter.drawEllipse(QPointF(c, c), ballGrabRadius, ballGrabRadius);
    }
    const QRect panel(0, 0, FetchBallView::side, FetchBallView::side);
    m_ballPanel->setInputShapeFromAlpha(disc, panel, shapeAlphaThreshold);
    // The outline comes from a grab of the ball view as first drawn, using the same alpha
    // threshold as the input shape.
    m_ballPanel->setOutlineFromAlpha(m_ballView->grab().toImage(), panel, shapeAlphaThreshold);

    // The pet panel starts click-through; updateMouse opens it only over the head while a pat is
    // awaited.
    m_petPanel->setIgnoresMouseEvents(true);
    m_petPanel->show();
    m_petPanel->raise();
}

void FetchPreviewDelegate::applicationWillTerminate()
{
    // Set first, so a still-pending art load returns without building anything.
    m_terminated = true;
    stopClock();
    if (m_game)
        cancelRound();
    if (m_petPanel)
        m_petPanel->hide();
    if (m_ballPanel)
        m_ballPanel->hide();
    disconnect(qGuiApp, nullptr, this, nullptr);
    m_sleepMonitor.reset();
}

void FetchPreviewDelegate::cancelRound()
{
    m_game->cancel();
}

void FetchPreviewDelegate::resetRound()
{
    // Does nothing until the art, both panels and a screen exist.
    if (!m_pack || !m_petPanel || !m_ballPanel || !m_screen)
        return;
    const QRectF visible = m_screen->visibleFrame;
    // A visible frame narrower than 600 or lower than 400 points gets a message instead of a
    // round, and any earlier round stays as it was.
    if (visible.width() < 600 || visible.height() < 400) {
        setStatus(QStringLiteral("请在更宽一点的屏幕上试玩。"));
        return;
    }
    const QRectF field = fieldFor(visible);
    // Replaces any earlier round. The pet starts 180 points left of the field's centre: for a
    // field 1440 points wide from x = 0, at 540.
    m_game.emplace(field, field.center().x() - 180, petSize, reachRatio);
    m_holding = false;
    m_throwGesture = FetchThrowGesture();
    // Clearing the last stage makes the next render rewrite the status line even when the new
    // round starts in the same stage.
    m_lastStage.reset();
    m_petPanel->show();
    m_petPanel->raise();
    m_ballPanel->show();
    m_ballPanel->raise();
    render();
    m_stopButton->setEnabled(true);
}

void FetchPreviewDelegate::stopRound()
{
    // Without a round there is nothing to stop, and the stop button stays as it is.
    if (!m_game)
        return;
    cancelRound();
    m_holding = false;
    m_ballPanel->hide();
    // The pet view is redrawn at once for the cancelled round; render also reconfigures it
    // afterwards.
    m_petView->update();
    setStatus(cancelledText);
    m_stopButton->setEnabled(false);
    render();
}

void FetchPreviewDelegate::beginBall(QPointF at, double time)
{
    // grabBall decides whether the ball can be taken now; a refused grab leaves holding off, so
    // moves and releases are ignored.
    if (!m_game || !m_game->grabBall())
        return;
    m_holding = true;
    m_throwGesture.begin(FetchGame::Point(at.x(), at.y()), time);
    m_game->dragBall(FetchGame::Point(at.x(), at.y()));
    render();
}

void FetchPreviewDelegate::moveBall(QPointF to, double time)
{
    if (!m_holding || !m_game)
        return;
    // The game follows the pointer first, then the gesture records the sample with its time for
    // the throw's velocity.
    m_game->dragBall(FetchGame::Point(to.x(), to.y()));
    m_throwGesture.move(FetchGame::Point(to.x(), to.y()), time);
    render();
}

void FetchPreviewDelegate::releaseBall(QPointF at, double time)
{
    if (!m_holding || !m_game)
        return;
    // The last drag puts the ball at the release point before the gesture turns its samples into
    // the throw velocity.
    m_game->dragBall(FetchGame::Point(at.x(), at.y()));
    const FetchGame::Point velocity = m_throwGesture.release(FetchGame::Point(at.x(), at.y()), time);
    m_holding = false;
    m_game->throwBall(velocity);
    render();
}

void FetchPreviewDelegate::pat(QPointF at)
{
    // A pat counts only while the round waits for one and only inside the pet view's head
    // rectangle.
    if (!m_game || !m_petView || m_game->stage() != Stage::waitingForPat
        || !FetchPainting::contains(m_petView->headRect(), at))
        return;
    m_game->patHead();
    render();
}

void FetchPreviewDelegate::recordFetchDraw(FetchGame::Stage stage)
{
    const double now = Uptime::seconds();
    // In check mode, intervals are kept only between draws in moving stages; any other draw breaks
    // the chain, so a pause is never counted. Draws at 10.000 and 10.017 seconds add 0.017.
    if (m_checkRoot && (stage == Stage::chasing || stage == Stage::returning)) {
        if (m_lastMovingDraw > 0)
            m_drawIntervals.push_back(now - m_lastMovingDraw);
        m_lastMovingDraw = now;
    } else {
        m_lastMovingDraw = 0;
    }
    m_lastDraw = now;
}

void FetchPreviewDelegate::render()
{
    if (!m_game)
        return;
    // The status text changes only when the stage does, not on every frame.
    if (!m_lastStage || *m_lastStage != m_game->stage()) {
        m_lastStage = m_game->stage();
        setStatus(statusFor(m_game->stage()));
    }
    placePanels();
    // Called on every render because the head may move under a still pointer.
    updateMouse();
    scheduleFrame();
}

void FetchPreviewDelegate::placePanels()
{
    const ScreenSpace space = screenSpace();
    const QRectF &field = m_game->field();
    // The pet panel is centred on the pet's x, its bottom 12 points below the field's bottom.
    const QPointF petOrigin(m_game->petX() - petPanelSize.width() / 2.0, field.y() - 12);
    m_petPanel->move(space.toQt(QRectF(petOrigin, QSizeF(petPanelSize))).topLeft().toPoint());
    m_petView->configure(*m_game, *m_pack);
    updatePetShape();

    const Stage stage = m_game->stage();
    // The ball panel is hidden while the pet carries the ball and once the round has ended, been
    // cancelled or is celebrating.
    if (m_game->carriesBall() || stage == Stage::celebrating || stage == Stage::finished || stage == Stage::cancelled) {
        m_ballPanel->hide();
        return;
    }
    const FetchGame::Point ball = m_game->ball();
    const double half = FetchBallView::side / 2.0;
    const QRectF ballFrame(ball.x - half, ball.y - half, FetchBallView::side, FetchBallView::side);
    m_ballPanel->move(space.toQt(ballFrame).topLeft().toPoint());
    // The ball takes presses only while it can be grabbed or is held; in flight clicks pass
    // through it.
    m_ballPanel->setIgnoresMouseEvents(stage != Stage::ready && stage != Stage::holding);
    m_ballView->update();
    if (!m_ballPanel->isVisible()) {
        m_ballPanel->show();
        m_ballPanel->raise();
    }
}

void FetchPreviewDelegate::updatePetShape()
{
    // The panel's outline follows the picture, so that a desktop without a compositing manager shows
    // the pet and not a black box; it is worked out only when the picture changes.
    const Stage stage = m_game->stage();
    // Which overlay the view draws: 1 for the bubble stages, 2 for the heart after a pat, 0 for
    // none.
    const int overlay = stage == Stage::ready || stage == Stage::holding || stage == Stage::waitingForPat ? 1
                        : stage == Stage::celebrating                                                  ? 2
                                                                                                        : 0;
    const PictureKey key{m_petView->image().get(), m_petView->isMirrored(), m_petView->extent(), overlay};
    // Only a new frame image, mirroring, size or overlay rebuilds the input shape, because
    // silhouette() renders the whole view.
    if (key == m_shownPicture)
        return;
    m_shownPicture = key;
    m_petPanel->setInputShapeFromAlpha(m_petView->silhouette(), QRect(QPoint(), petPanelSize), shapeAlphaThreshold);
}

void FetchPreviewDelegate::updateMouse()
{
    // The pet takes a click only on its head while it waits for a pat; elsewhere clicks go through.
    bool takes = false;
    if (m_game->stage() == Stage::waitingForPat) {
        const ScreenSpace space = screenSpace();
        // Both the pointer and the panel's origin are turned into y-up screen points, so their
        // difference is a point in the view's own coordinates, like the head rectangle.
        const QPointF pointer = space.fromQt(QPointF(QCursor::pos()));
        const QPointF origin = space.fromQt(QRectF(m_petPanel->geometry())).topLeft();
        takes = FetchPainting::contains(m_petView->headRect(), pointer - origin);
    }
    m_petPanel->setIgnoresMouseEvents(!takes);
}

bool FetchPreviewDelegate::isMoving() const
{
    // A paused demo never counts as moving, so no frames are requested while asleep.
    if (!m_game || m_paused)
        return false;
    switch (m_game->stage()) {
    // At rest or while held nothing moves on its own: drags call render themselves, so the clock
    // can idle.
    case Stage::ready:
    case Stage::holding:
    case Stage::finished:
    case Stage::cancelled:
        return false;
    default:
        return true;
    }
}

void FetchPreviewDelegate::scheduleFrame()
{
    // A check run keeps frames coming even when nothing moves.
    const bool checking = m_checkRun && !m_paused;
    if (!m_clockRunning || !(isMoving() || checking))
        return;
    // After idling, the time base restarts now, so the first frame's dt does not span the idle
    // time; inside a tick the frame's own time is kept.
    if (!m_inTick && !m_clock->isArmed())
        m_lastTime = Uptime::seconds();
    m_clock->requestNextFrame();
}

void FetchPreviewDelegate::startClock()
{
    // Without a screen there is no round to drive, so the clock is not started.
    if (!m_screen)
        return;
    m_lastTime = Uptime::seconds();
    m_clockRunning = true;
    scheduleFrame();
}

void FetchPreviewDelegate::stopClock()
{
    m_clockRunning = false;
    m_clock->cancel();
}

void FetchPreviewDelegate::tick(double now)
{
    // The time base moves on even when the frame is skipped, so a later frame never gets a stale,
    // long dt.
    const double dt = now - m_lastTime;
    m_lastTime = now;
    if (!m_game || m_paused || !m_clockRunning)
        return;
    // Marks the tick so that scheduleFrame, reached through render, keeps the time this frame set.
    m_inTick = true;
    m_game->advance(dt);
    render();
    if (m_checkRun)
        m_checkRun->checkTick(now, dt);
    scheduleFrame();
    m_inTick = false;
}

void FetchPreviewDelegate::screenChanged()
{
    const ScreenSpace space = screenSpace();
    std::optional<ScreenSpace::Screen> chosen;
    // Prefers the screen holding the control window's top-left corner, then the main screen; with
    // neither, nothing changes.
    if (m_window)
        chosen = space.screenContaining(space.fromQt(QRectF(m_window->frameGeometry())).topLeft());
    if (!chosen)
        chosen = space.mainScreen();
    if (!chosen)
        return;
    const QRectF &visible = chosen->visibleFrame;
    if (m_checkRoot)
        m_lifecycleEvents.append(QStringLiteral("screenChanged: (%1, %2, %3, %4)")
                                     .arg(checkNumber(visible.x()), checkNumber(visible.y()),
                                          checkNumber(visible.width()), checkNumber(visible.height())));
    // If the chosen screen gives the same field as the running round, the round goes on untouched.
    if (m_game && m_game->field() == fieldFor(visible))
        return;
    m_screen = chosen;
    // The old round is cancelled before a new one is made for the new screen; resetRound may still
    // refuse a small screen.
    stopRound();
    resetRound();
    setStatus(QStringLiteral("屏幕布局变了，小球已回到安全位置。"));
    // Restarting resets the time base, so the new round's first dt is short.
    stopClock();
    startClock();
}

void FetchPreviewDelegate::sleep()
{
    if (m_checkRoot)
        m_lifecycleEvents.append(QStringLiteral("sleep"));
    m_paused = true;
    // Any drag in progress is dropped; the round is cancelled and the ball hidden, while tick()
    // also ignores frames while paused.
    m_holding = false;
    // Asleep nothing is due; waking asks for frames again.
    m_clock->cancel();
    if (m_game) {
        cancelRound();
        if (m_ballPanel)
            m_ballPanel->hide();
    }
}

void FetchPreviewDelegate::wake()
{
    if (m_checkRoot)
        m_lifecycleEvents.append(QStringLiteral("wake"));
    m_paused = false;
    // The time base starts from the wake, so the first frame does not count the time asleep.
    m_lastTime = Uptime::seconds();
    // A fresh round starts only once the art has loaded; before that the pending load still starts
    // the first round.
    if (m_pack)
        resetRound();
}

void FetchPreviewDelegate::setStatus(const QString &text)
{
    // The label is held weakly, so calls before buildWindow or after the window is gone change
    // nothing.
    if (m_status)
        m_status->setText(text);
}

QString FetchPreviewDelegate::statusText() const
{
    return m_status ? m_status->text() : QString();
}

bool FetchPreviewDelegate::canReset() const
{
    return m_resetButton && m_resetButton->isEnabled();
}

bool FetchPreviewDelegate::canStop() const
{
    return m_stopButton && m_stopButton->isEnabled();
}

} // namespace pebbo
