#pragma once

#include "core/fetch_game.h"
#include "core/fetch_throw_gesture.h"
#include "fetch/fetch_ball_view.h"
#include "fetch/fetch_check_run.h"
#include "fetch/fetch_pet_view.h"
#include "fetch/fetch_prepared_art.h"
#include "fetch/fetch_view_owner.h"
#include "platform/application_delegate.h"
#include "platform/screen_space.h"
#include "platform/task.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMainWindow;
class QPushButton;
class QScreen;

namespace pebbo {

class FloatingPanel;
class FrameClock;
class SingleInstance;
class SleepMonitor;

// The fetch demo edition: a control window with a status line and three buttons, the pet and the ball
// in two floating panels, one round of the fetch game at a time on a 60 Hz frame clock that runs only
// while something moves. It owns the round for both fetch views.
class FetchPreviewDelegate : public ApplicationDelegate, public FetchViewOwner {
    Q_OBJECT
public:
    static constexpr double petSize = 200;
    // The first pet's reach: the round uses it whatever the art says.
    static constexpr double reachRatio = 0.336;
    static constexpr QSize petPanelSize{330, 340};

    // Everything the launch reads from the outside, replaceable by tests.
    struct Environment {
        QStringList arguments;
        // Hand a second launch over to the running copy; off in tests.
        bool singleInstance = true;
        // The screens, main first; the application's own by default.
        std::function<ScreenSpace()> screens;
        // The demo art; FetchDemoArt::load by default. Runs on the thread pool.
        std::function<FetchPreparedArt()> loadArt;
        // Tests step the frame clock themselves.
        bool manualClock = false;
        // Tests feed sleep and wake themselves.
        bool watchSleep = true;
        static Environment process();
    };

    using CheckRunFactory = std::function<std::unique_ptr<FetchCheckRun>(FetchPreviewDelegate &)>;
    // Installs the check run a launch with "--fetch-checks" and a folder starts; main() calls it once.
    static void installCheckRun(CheckRunFactory factory);

    explicit FetchPreviewDelegate(QObject *parent = nullptr);
    FetchPreviewDelegate(Environment environment, QObject *parent = nullptr);
    ~FetchPreviewDelegate() override;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    // The running copy was launched again: the control window comes forward.
    void applicationShouldHandleReopen();

    // FetchViewOwner
    const FetchGame *game() const override { return m_game ? &*m_game : nullptr; }
    double lastDraw() const override { return m_lastDraw; }
    void beginBall(QPointF at, double time) override;
    void moveBall(QPointF to, double time) override;
    void releaseBall(QPointF at, double time) override;
    void pat(QPointF at) override;
    void recordFetchDraw(FetchGame::Stage stage) override;
    std::optional<MenuModel> fetchMenu() override { return std::nullopt; }

    // The buttons and the system's notifications.
    void resetRound();
    void stopRound();
    void screenChanged();
    void sleep();
    void wake();

    // One frame of the clock at `now` (uptime seconds).
    void tick(double now);
    // Shows the round: status line, panels, views.
    void render();

    // For the check run and tests.
    const std::optional<QString> &checkRoot() const { return m_checkRoot; }
    const QStringList &arguments() const { return m_environment.arguments; }
    const std::optional<NestDecodedPack> &pack() const { return m_pack; }
    const Frames &pickupFrames() const { return m_pickupFrames; }
    const std::map<int, Image> &biteFrames() const { return m_biteFrames; }
    // Replaces the round, as a scripted start does.
    void replaceRound(const FetchGame &game) { m_game = game; }
    std::optional<QRectF> visibleFrame() const;
    // The screens as the demo sees them.
    ScreenSpace screenSpace() const;
    bool isHolding() const { return m_holding; }
    bool isPaused() const { return m_paused; }
    bool isLoaded() const { return m_loaded; }
    FloatingPanel *petPanel() const { return m_petPanel.get(); }
    FloatingPanel *ballPanel() const { return m_ballPanel.get(); }
    FetchPetView *petView() const { return m_petView; }
    FetchBallView *ballView() const { return m_ballView; }
    QMainWindow *window() const { return m_window.get(); }
    QString statusText() const;
    bool canReset() const;
    bool canStop() const;
    FrameClock *clock() const { return m_clock; }
    // Uptime of the clock's previous frame.
    double lastTime() const { return m_lastTime; }
    const QStringList &lifecycleEvents() const { return m_lifecycleEvents; }
    const std::vector<double> &drawIntervals() const { return m_drawIntervals; }
    FetchCheckRun *checkRun() const { return m_checkRun.get(); }

signals:
    // The demo art has loaded (or failed to) and the demo is ready or shows why not.
    void launched();

private:
    bool handOverToRunningCopy();
    void buildWindow();
    void placeWindow();
    void observe();
    void watchScreen(QScreen *screen);
    Task<> loadArt();
    void artLoaded(FetchPreparedArt art);
    void artFailed(const QString &error);
    void makePanels();
    void startClock();
    void stopClock();
    // Asks for the next frame while something moves, or while the check run runs.
    void scheduleFrame();
    bool isMoving() const;
    void setStatus(const QString &text);
    void placePanels();
    void updatePetShape();
    void updateMouse();
    void cancelRound();

    Environment m_environment;
    std::optional<NestDecodedPack> m_pack;
    Frames m_pickupFrames;
    std::map<int, Image> m_biteFrames;
    std::optional<FetchGame> m_game;
    std::optional<ScreenSpace::Screen> m_screen;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<FloatingPanel> m_petPanel;
    std::unique_ptr<FloatingPanel> m_ballPanel;
    QPointer<FetchPetView> m_petView;
    QPointer<FetchBallView> m_ballView;
    QPointer<QLabel> m_status;
    QPointer<QPushButton> m_resetButton;
    QPointer<QPushButton> m_stopButton;
    FrameClock *m_clock = nullptr;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::unique_ptr<SleepMonitor> m_sleepMonitor;
    bool m_clockRunning = false;
    bool m_inTick = false;
    double m_lastTime = 0;
    std::optional<FetchGame::Stage> m_lastStage;
    // What the pet panel's outline was last made from: the frame, its mirroring and size, the overlay.
    struct PictureKey {
        const QImage *image = nullptr;
        bool mirrored = false;
        double extent = 0;
        int overlay = 0;
        bool operator==(const PictureKey &) const = default;
    };
    PictureKey m_shownPicture;
    FetchThrowGesture m_throwGesture;
    bool m_holding = false;
    bool m_paused = false;
    bool m_loaded = false;
    bool m_terminated = false;

    // Check mode: the result folder, the run, and what the demo itself records for it.
    std::optional<QString> m_checkRoot;
    std::unique_ptr<FetchCheckRun> m_checkRun;
    std::vector<double> m_drawIntervals;
    double m_lastDraw = 0;
    double m_lastMovingDraw = 0;
    QStringList m_lifecycleEvents;
};

} // namespace pebbo
