#pragma once

#include "core/fetch_game.h"
#include "core/fetch_throw_gesture.h"
#include "fetch/fetch_prepared_art.h"
#include "fetch/fetch_view_owner.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <climits>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace pebbo {

class FetchBallView;
class FetchPetView;
class FloatingPanel;
class NestDesktopPet;
class SleepMonitor;

// One fetch round of a nest desktop pet. It borrows the pet's panel (the canvas is set aside for a
// FetchPetView and the panel enlarged), adds a 44 by 44 panel for the ball, runs the game on the pet's
// frames through the pet's fetch hooks and gives the panel back when the round ends. The pet is held
// weakly: a pet closed meanwhile only makes the session's operations do nothing. stop() runs once;
// after it the owner drops the session (closed() tells it), never inside the call.
class NestFetchSession : public QObject, public FetchViewOwner {
    Q_OBJECT
public:
    // The pet's panel during a round and the ball's panel.
    static QSizeF viewSize(double size);
    static constexpr double ballSide = 44;
    // The game's field on a screen's visible frame.
    static QRectF fieldFor(const QRectF &visibleFrame);
    // How close to the ball's centre a press grabs it.
    static double grabRadius(double size);

    // `art` must be prepared for a fetch character. `sleep` (optional) ends the round at will-sleep.
    NestFetchSession(NestDesktopPet *pet, FetchPreparedArt art, std::function<void()> onFinish,
                     SleepMonitor *sleep = nullptr, QObject *parent = nullptr);
    ~NestFetchSession() override;

    // One frame of the pet's clock.
    void tick();
    // The uptime the next frame counts from: a check run that steps the round itself sets it one frame
    // back before each tick.
    void setLastTime(double uptime) { m_lastTime = uptime; }
    // Places both panels and the pet view from the game.
    void render();
    // Ends the round; `completed`: the game reached its end; `restore`: the pet is set going again and
    // the finish hook runs. Only the first call acts.
    void stop(bool completed, bool restore);
    // The screens changed (`screens`) or the computer goes to sleep (not `screens`).
    void interrupt(bool screens);

    bool isClosed() const { return m_closed; }
    bool isHolding() const { return m_holding; }
    NestDesktopPet *pet() const;
    const FetchPreparedArt &art() const { return m_art; }
    FetchPetView *view() const;
    FetchBallView *ballView() const;
    FloatingPanel *ballPanel() const { return m_ballPanel.get(); }
    QPointF initialPosition() const { return m_initialPosition; }
    QSizeF initialSize() const { return m_initialSize; }
    QRectF screenFrame() const { return m_screenFrame; }
    // The pet panel's origin (y-up) during the round.
    QPointF panelOrigin() const { return m_panelOrigin; }

    // ---- FetchViewOwner ----
    const FetchGame *game() const override { return m_game ? &*m_game : nullptr; }
    double lastDraw() const override { return m_lastDraw; }
    void beginBall(QPointF at, double time) override;
    void moveBall(QPointF to, double time) override;
    void releaseBall(QPointF at, double time) override;
    void pat(QPointF at) override;
    void recordFetchDraw(FetchGame::Stage stage) override;
    std::optional<MenuModel> fetchMenu() override;

signals:
    // The round has ended (every stop, with or without restore).
    void closed();

private:
    double uptime() const;
    void borrowPet();
    void makeBallPanel();
    void placeBall();
    void updatePetMouse();
    void watchScreen(QScreen *screen);
    void restorePet(bool completed, bool restore);
    bool mustEnd() const;

    QPointer<NestDesktopPet> m_pet;
    FetchPreparedArt m_art;
    QPointer<FetchPetView> m_view;
    QPointer<FetchBallView> m_ballView;
    std::unique_ptr<FloatingPanel> m_ballPanel;
    QPointF m_initialPosition;
    QSizeF m_initialSize;
    QList<QRect> m_initialInputRects;
    bool m_initialHasInputShape = false;
    QRectF m_screenFrame;
    std::optional<FetchGame> m_game;
    FetchThrowGesture m_gesture;
    bool m_holding = false;
    bool m_closed = false;
    double m_lastTime = 0;
    double m_lastDraw = 0;
    std::function<void()> m_onFinish;
    QPointF m_panelOrigin;
    QPointer<SleepMonitor> m_sleep;
    // Where the panels were last put (Qt's coordinates): a move is asked only when it changes.
    QPoint m_petAt{INT_MIN, INT_MIN};
    QPoint m_ballAt{INT_MIN, INT_MIN};
};

} // namespace pebbo
