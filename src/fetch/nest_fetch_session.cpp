/*
 * Runs one fetch round for a nest desktop pet. The constructor records the pet's position, panel
 * size, input shape and visible frame, builds the game on a field cut from that frame, swaps the
 * pet's canvas for an enlarged FetchPetView and opens a separate floating panel for the ball. The
 * pet's frame hook calls tick(), which ends the round when mustEnd() says so, advances the game by
 * elapsed uptime and calls render() to move both panels and decide which one takes the pointer.
 * Ball presses, drags and releases from the views go through the throw gesture into the game.
 * stop() acts once: it drops every connection, panel and view, hands the pet back through
 * restorePet, then runs the finish hook and emits closed().
 */
#include "fetch/nest_fetch_session.h"

#include "fetch/fetch_art.h"
#include "fetch/fetch_ball_view.h"
#include "fetch/fetch_painting.h"
#include "fetch/fetch_pet_view.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"
#include "platform/sleep_monitor.h"
#include "platform/uptime.h"
#include "store/pet_store.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

using Stage = FetchGame::Stage;

// Alpha from which a pixel of the disc image, or of the ball view's picture, counts as part of the
// ball panel's input shape or outline.
constexpr int shapeAlphaThreshold = 26;

// The views report y-up screen points, the game's own coordinates, so the values pass through
// unchanged.
FetchGame::Point gamePoint(QPointF point)
{
    return FetchGame::Point(point.x(), point.y());
}

// Converts a y-up rectangle to Qt's coordinates and rounds its top-left corner to whole pixels.
// Callers compare the result with the last point they moved to, so a sub-pixel change asks for no
// move.
QPoint qtTopLeft(QPointF origin, QSizeF size)
{
    const QRectF qt = ScreenSpace::current().toQt(QRectF(origin, size));
    return QPoint(int(std::lround(qt.left())), int(std::lround(qt.top())));
}

} // namespace

// Each side is 1.6 times the pet's size, with a floor. At size 100 the floors win and the view is
// 330 by 340. At size 250 it is 400 by 430.
QSizeF NestFetchSession::viewSize(double size)
{
    return QSizeF(std::max(1.6 * size, 330.0), std::max(1.6 * size + 30, 340.0));
}

// Keeps the full width, shifts y by 14 and takes 50 off the height. A frame at y 0 and 800 high
// gives a field at y 14 and 750 high.
QRectF NestFetchSession::fieldFor(const QRectF &visibleFrame)
{
    return QRectF(visibleFrame.x(), visibleFrame.y() + 14, visibleFrame.width(), visibleFrame.height() - 50);
}

// The ball's radius plus 10, never under 19. Both the disc in makeBallPanel and the hover test in
// placeBall use it.
double NestFetchSession::grabRadius(double size)
{
    return std::max(FetchGame::ballRadiusRatio * size + 10, 19.0);
}

NestFetchSession::NestFetchSession(NestDesktopPet *pet, FetchPreparedArt art, std::function<void()> onFinish,
                                   SleepMonitor *sleep, QObject *parent)
    : QObject(parent)
    , m_pet(pet)
    , m_art(std::move(art))
    , m_onFinish(std::move(onFinish))
{
    // The order matters. The pet's state is recorded before borrowPet changes its panel. m_game
    // exists before makeBallPanel reads its size, and m_view exists before borrowPet resizes the
    // panel to it.
    Q_ASSERT(pet);
    m_lastTime = uptime();
    m_initialPosition = pet->position();
    m_initialSize = pet->panelFrame().size();
    m_screenFrame = pet->visibleFrame();
    // A pack with no fetch character plays as pebbo.
    const FetchCharacter character = FetchArt::character(m_art.pack).value_or(FetchCharacter::pebbo);
    m_game.emplace(fieldFor(m_screenFrame), pet->panelFrame().center().x(), pet->size(),
                   FetchCharacterTable::reachRatio(character));

    const QSizeF view = viewSize(pet->size());
    m_view = new FetchPetView(pet->panel());
    m_view->setGeometry(QRect(QPoint(), view.toSize()));
    m_view->setOwner(this);
    m_view->setAccessibleName(m_art.pack.ready.manifest.name + QStringLiteral("：捡球回来后，点头摸摸"));
    m_view->setArt(FetchPetView::Art::from(m_art, character));
    makeBallPanel();
    borrowPet();

    // Screens present now and those added later are watched. An added or removed screen ends the
    // round only if the pet's visible frame no longer matches the recorded one (see interrupt).
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        interrupt(true);
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { interrupt(true); });
    m_sleep = sleep;
    // Sleep ends the round whatever the screens do.
    if (sleep)
        connect(sleep, &SleepMonitor::willSleep, this, [this] { interrupt(false); });
    // Places both panels once before the first tick arrives.
    render();
}

NestFetchSession::~NestFetchSession()
{
    // An owner that drops a running round ends it as a closing pet would; nobody hears of it.
    blockSignals(true);
    // Without restore the pet is not clamped, ticked or reported as moved, and the finish hook is
    // dropped unrun.
    stop(false, false);
}

NestDesktopPet *NestFetchSession::pet() const
{
    return m_pet;
}

FetchPetView *NestFetchSession::view() const
{
    return m_view;
}

FetchBallView *NestFetchSession::ballView() const
{
    return m_ballView;
}

double NestFetchSession::uptime() const
{
    // Uses the store's clock while the pet and its store exist, so frames are timed on the pet's
    // own clock. Otherwise it falls back to the platform uptime.
    PetStore *store = m_pet ? m_pet->store() : nullptr;
    return store ? store->clock().uptime() : Uptime::seconds();
}

void NestFetchSession::watchScreen(QScreen *screen)
{
    // Both changes go to interrupt(true), which stops only when the pet's visible frame differs
    // from the recorded one.
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { interrupt(true); });
    connect(screen, &QScreen::geometryChanged, this, [this] { interrupt(true); });
}

void NestFetchSession::makeBallPanel()
{
    // The session owns the ball panel directly rather than parenting it to the pet's panel. stop()
    // hands it to deleteLater.
    m_ballPanel = std::make_unique<FloatingPanel>();
    m_ballPanel->setWindowTitle(m_art.pack.ready.manifest.name + QStringLiteral(" · 小球"));
    m_ballPanel->resize(FetchBallView::side, FetchBallView::side);
    m_ballView = new FetchBallView(m_ballPanel.get());
    m_ballView->setGeometry(0, 0, FetchBallView::side, FetchBallView::side);
    m_ballView->setOwner(this);
    // Only a press close to the ball grabs it; the ball's centre never moves in its panel, so the
    // shape is set once. The disc cannot outgrow the panel.
    const double radius = std::min(grabRadius(m_game->size()), ballSide / 2);
    QImage disc(FetchBallView::side, FetchBallView::side, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    {
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(ballSide / 2, ballSide / 2), radius, radius);
    }
    const QRect panel(0, 0, FetchBallView::side, FetchBallView::side);
    m_ballPanel->setInputShapeFromAlpha(disc, panel, shapeAlphaThreshold);
    // The outline follows the ball view's drawn picture, and the input shape follows the larger
    // grab disc.
    m_ballPanel->setOutlineFromAlpha(m_ballView->grab().toImage(), panel, shapeAlphaThreshold);
    // The panel starts click-through; placeBall decides on each frame whether it takes the
    // pointer.
    m_ballPanel->setIgnoresMouseEvents(true);
}

void NestFetchSession::borrowPet()
{
    NestDesktopPet *pet = m_pet;
    // Clears the pet's letter, speech, hint and destination so nothing of its normal behaviour
    // shows or moves it during the round.
    pet->dismissLetter();
    pet->clearSpokenLine();
    pet->clearReleaseHint();
    pet->setCoordinated(false);
    pet->setDestination(std::nullopt);
    pet->canvas()->hide();
    FloatingPanel *panel = pet->panel();
    panel->resize(m_view->size());
    // The canvas cut the panel's input shape to its own picture and layout; during the round the whole
    // view may take the pointer, and each frame decides whether it does (updatePetMouse).
    m_initialInputRects = panel->inputRects();
    m_initialHasInputShape = panel->hasInputShape();
    panel->setInputRects({QRect(QPoint(0, 0), m_view->size())});
    m_view->show();
    // The hooks hold the session weakly, so a frame or stop arriving after the session is
    // destroyed does nothing.
    const QPointer<NestFetchSession> self(this);
    pet->onFetchTick = [self] {
        if (self)
            self->tick();
    };
    pet->onFetchStop = [self](bool completed, bool restore) {
        if (self)
            self->stop(completed, restore);
    };
    // Asks for a frame so the first onFetchTick comes without waiting.
    pet->requestFrame();
}

bool NestFetchSession::mustEnd() const
{
    const PetStore *store = m_pet->store();
    // The game and art were built for the size and outfit recorded at the start. Any change to
    // either, losing the store, the store not being awake, do-not-disturb, or a set guestUntil
    // ends the round.
    return !store || !store->awake() || store->settings().dnd || m_pet->guestUntil()
           || m_pet->pack().ready.outfit != m_art.pack.ready.outfit || m_pet->size() != m_game->size();
}

void NestFetchSession::tick()
{
    if (m_closed || !m_pet)
        return;
    if (mustEnd()) {
        stop(false, true);
        return;
    }
    const double now = uptime();
    // The game ignores a step that is too long, so a stalled clock never makes the ball jump.
    m_game->advance(now - m_lastTime);
    // The next frame counts from here; setLastTime can move this back for externally stepped runs.
    m_lastTime = now;
    render();
    // Both end stages restore the pet, but only a finished game counts as completed and gets the
    // resting place beside the game's pet x.
    if (m_game->stage() == Stage::finished)
        stop(true, true);
    else if (m_game->stage() == Stage::cancelled)
        stop(false, true);
}

void NestFetchSession::render()
{
    if (m_closed || !m_pet || !m_view)
        return;
    FloatingPanel *panel = m_pet->panel();
    // Centres the view on the game's pet x and sits 12 below the field's y. With pet x 500 and
    // view width 330 the origin x is 335.
    m_panelOrigin = QPointF(m_game->petX() - m_view->width() / 2.0, m_game->field().y() - 12);
    const QPoint petAt = qtTopLeft(m_panelOrigin, QSizeF(m_view->size()));
    if (petAt != m_petAt) {
        m_petAt = petAt;
        panel->moveTo(petAt);
    }
    m_view->configure(*m_game, m_art.pack);
    placeBall();
    updatePetMouse();
}

void NestFetchSession::placeBall()
{
    const Stage stage = m_game->stage();
    // The ball panel is hidden while the pet carries the ball and in every stage after it is
    // brought back.
    if (m_game->carriesBall() || stage == Stage::celebrating || stage == Stage::finished || stage == Stage::cancelled) {
        m_ballPanel->hide();
        return;
    }
    const FetchGame::Point ball = m_game->ball();
    const QPointF origin(ball.x - ballSide / 2, ball.y - ballSide / 2);
    const QPoint ballAt = qtTopLeft(origin, QSizeF(ballSide, ballSide));
    // A hidden panel is moved even to an unchanged point, so it is in place before show().
    if (ballAt != m_ballAt || !m_ballPanel->isVisible()) {
        m_ballAt = ballAt;
        m_ballPanel->moveTo(ballAt);
    }
    // While a drag runs the panel keeps the pointer. In the ready stage it takes the pointer only
    // within the grab radius. With radius 30, a pointer 20 right and 20 up of the centre is 28.3
    // away and is taken. Otherwise clicks pass through.
    bool takes = m_holding;
    if (!takes && stage == Stage::ready) {
        const QPointF pointer = ScreenSpace::current().fromQt(QPointF(QCursor::pos()));
        takes = std::hypot(pointer.x() - ball.x, pointer.y() - ball.y) <= grabRadius(m_game->size());
    }
    m_ballPanel->setIgnoresMouseEvents(!takes);
    m_ballView->update();
    if (!m_ballPanel->isVisible()) {
        m_ballPanel->show();
        m_ballPanel->raise();
    }
}

void NestFetchSession::updatePetMouse()
{
    // The enlarged panel takes a click only over the pet itself; elsewhere clicks reach what lies below.
    const QPointF pointer = ScreenSpace::current().fromQt(QPointF(QCursor::pos()));
    // The view's interactive() expects a point in its own y-up coordinates, so the panel origin is
    // subtracted.
    m_pet->panel()->setIgnoresMouseEvents(!m_view->interactive(pointer - m_panelOrigin));
}

void NestFetchSession::beginBall(QPointF at, double time)
{
    // When the game refuses the grab, m_holding stays false, so the following move and release are
    // ignored.
    if (m_closed || !m_game->grabBall())
        return;
    m_holding = true;
    m_gesture.begin(gamePoint(at), time);
    m_game->dragBall(gamePoint(at));
    render();
}

void NestFetchSession::moveBall(QPointF to, double time)
{
    if (m_closed || !m_holding)
        return;
    m_gesture.move(gamePoint(to), time);
    m_game->dragBall(gamePoint(to));
    render();
}

void NestFetchSession::releaseBall(QPointF at, double time)
{
    if (m_closed || !m_holding)
        return;
    // The ball is put at the release point before the gesture turns its samples into a throw
    // velocity.
    m_game->dragBall(gamePoint(at));
    const FetchGame::Point velocity = m_gesture.release(gamePoint(at), time);
    m_holding = false;
    m_game->throwBall(velocity);
    render();
}

void NestFetchSession::pat(QPointF at)
{
    // A click counts only while the game waits for a pat and only inside the drawn head.
    if (m_closed || !m_view || m_game->stage() != Stage::waitingForPat || !FetchPainting::contains(m_view->headRect(), at))
        return;
    m_game->patHead();
    render();
}

void NestFetchSession::recordFetchDraw(FetchGame::Stage)
{
    m_lastDraw = uptime();
}

std::optional<MenuModel> NestFetchSession::fetchMenu()
{
    if (!m_pet || !m_pet->onMenu)
        return std::nullopt;
    return m_pet->onMenu();
}

void NestFetchSession::interrupt(bool screens)
{
    if (m_closed)
        return;
    // A change on a screen that leaves the pet's visible frame as it was does not end the round.
    if (screens && m_pet && m_pet->visibleFrame() == m_screenFrame)
        return;
    stop(false, true);
}

void NestFetchSession::stop(bool completed, bool restore)
{
    if (m_closed)
        return;
    // Set first, so calls made re-entrantly during the teardown return at once: from the finish
    // hook, from the ball's handler or from onFetchStop.
    m_closed = true;
    m_holding = false;
    if (!completed)
        m_game->cancel();
    // Removes every connection the constructor made: screens added or removed, each screen's
    // geometry, and sleep.
    disconnect(qGuiApp, nullptr, this, nullptr);
    for (QScreen *screen : QGuiApplication::screens())
        disconnect(screen, nullptr, this, nullptr);
    if (m_sleep)
        disconnect(m_sleep, nullptr, this, nullptr);
    if (m_ballPanel) {
        m_ballPanel->hide();
        m_ballPanel->close();
        // A stop may come from inside the ball's own mouse handler.
        m_ballPanel.release()->deleteLater();
    }
    if (m_pet)
        restorePet(completed, restore);
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    // The hook is moved out before it runs, so it can run at most once even if it reaches back
    // into the session.
    std::function<void()> finish = std::move(m_onFinish);
    m_onFinish = {};
    if (restore && finish)
        finish();
    emit closed();
}

void NestFetchSession::restorePet(bool completed, bool restore)
{
    NestDesktopPet *pet = m_pet;
    // Falls back to 1.12 times the game size when the view is gone. restingY is the larger of the
    // frame's y plus 5 and origin y + 12 − 0.04·extent − 5. With extent 200 and origin y 100 that
    // is 99.
    const double extent = m_view ? m_view->extent() : 1.12 * m_game->size();
    const double restingY = std::max(m_screenFrame.y() + 5, m_panelOrigin.y() + (12 - 0.04 * extent) - 5);
    pet->onFetchTick = {};
    pet->onFetchStop = {};
    FloatingPanel *panel = pet->panel();
    panel->setIgnoresMouseEvents(false);
    panel->resize(m_initialSize.toSize());
    // The canvas sends its shape again only when its picture changes, which need not happen now.
    panel->setInputRects(m_initialHasInputShape ? m_initialInputRects
                                                : QList<QRect>{QRect(QPoint(0, 0), m_initialSize.toSize())});
    pet->canvas()->show();
    // A completed round leaves the pet beside where the game put it; any other end returns it to
    // where it started.
    const QPointF position = completed ? QPointF(m_game->petX() - m_initialSize.width() / 2, restingY)
                                       : m_initialPosition;
    pet->setPosition(position);
    // The pet's placement skips a move to where it last put the panel, which the round moved since.
    panel->moveTo(qtTopLeft(position, m_initialSize));
    pet->setCoordinated(false);
    PetStore *store = pet->store();
    // Under do-not-disturb the returned pet sleeps instead of sitting.
    const bool quiet = store && store->settings().dnd;
    pet->perform(quiet ? QStringLiteral("sleep") : QStringLiteral("sit"), false);
    // Keeps a completed round's placement for 20 on the store clock before the pet takes its own
    // course again.
    if (completed && store)
        pet->setManualUntil(store->clock().now() + 20);
    // Without this the pet's next frame would count the whole round as elapsed time.
    pet->setLastTime(uptime());
    // Without restore the work stops here: no clamp, no tick and no move report.
    if (!restore)
        return;
    pet->clamp();
    pet->tick();
    // Only a completed round moves the pet away from its start, so only then are listeners told.
    if (completed && pet->onMove)
        pet->onMove(pet->position());
}

} // namespace pebbo
