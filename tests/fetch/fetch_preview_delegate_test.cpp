/*
 * Tests FetchPreviewDelegate through Demo, which builds it with injected launch arguments, a
 * screen supplier, an art loader and a manual clock. Demo then launches it and hands its clock 60
 * Hz frames in virtual time. The screen supplier reads Demo's `visible` each time it is called, so
 * a test sets `visible` before `launch()`, or changes it and calls `screenChanged()` to mimic a
 * new display. The tests check where a round starts, the status line for each stage, panel
 * visibility and pointer handling, and screens too narrow for a round. They also cover sleep and
 * wake, art that fails or ships with the demo, and the check-folder flag.
 */
#include "fetch/fetch_preview_delegate.h"

#include "fetch_fixture.h"
#include "fetch_view_fixture.h"
#include "nest-service/nest_http_error.h"
#include "platform/floating_panel.h"
#include "platform/frame_clock.h"
#include "platform/uptime.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace pebbo {
namespace {

using namespace testing;
using Stage = FetchGame::Stage;

// Builds art without reading files: an 80-frame plain pack, six pickup images, and bite images for
// the 23 listed frame numbers (0, 24 to 39 and 80 to 85). Each image is a solid 384-pixel square.
FetchPreparedArt stubArt()
{
    FetchPreparedArt art;
    art.pack = plainPack(80);
    for (int i = 0; i < 6; ++i)
        art.pickup.push_back(std::make_shared<const QImage>(solid(384, 384, QColor(120, 90, 60))));
    for (int k : {0, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 80, 81, 82, 83, 84, 85})
        art.bites[k] = std::make_shared<const QImage>(solid(384, 384, QColor(130, 90, 60)));
    return art;
}

// The visible frame is given in the system's y-up geometry on a main screen of its own size plus a
// 25-point menu bar at the top.
ScreenSpace screenWith(QSize visible)
{
    // For a 600 by 400 visible frame this gives a 600 by 425 screen with the visible rectangle
    // starting at y 25 and 400 high.
    const QRect screen(0, 0, visible.width(), visible.height() + 25);
    return ScreenSpace({{screen, QRect(0, 25, visible.width(), visible.height())}});
}

// Holds the delegate under test and a virtual time `now` that only launch() and run() move
// forward.
struct Demo {
    FetchBundle bundle;
    QSize visible{1440, 875};
    std::unique_ptr<FetchPreviewDelegate> delegate;
    double now = 0;

    // stubArt is the default loader. Passing an empty function leaves loadArt unset, and
    // TheShippedDemoArtLoads expects the delegate then to load its shipped art.
    explicit Demo(QStringList arguments = {}, std::function<FetchPreparedArt()> load = stubArt)
    {
        FetchPreviewDelegate::Environment environment;
        // The program name comes first, and any test arguments such as the check flag follow it.
        environment.arguments = QStringList{QStringLiteral("pebbo-pet")} + arguments;
        environment.singleInstance = false;
        // The lambda captures this, so every screen query sees the current `visible` rather than
        // the size at construction.
        environment.screens = [this] { return screenWith(visible); };
        environment.loadArt = std::move(load);
        // With the manual clock, frames arrive only when the test calls step() through run().
        environment.manualClock = true;
        environment.watchSleep = false;
        delegate = std::make_unique<FetchPreviewDelegate>(environment);
    }
    // Ending the application on teardown lets each test finish with the delegate shut down, even
    // after an assertion fails.
    ~Demo()
    {
        if (delegate)
            delegate->applicationWillTerminate();
    }
    void launch()
    {
        // The spy exists before the call, so a launched signal sent during
        // applicationDidFinishLaunching is still counted. The ASSERT ends the test if 20 s pass
        // without one.
        QSignalSpy launched(delegate.get(), &FetchPreviewDelegate::launched);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(launched.wait(20000));
        // Virtual time starts at the real uptime of launch, so the first stepped frame follows the
        // delegate's own time base.
        now = Uptime::seconds();
    }
    const FetchGame &game() const { return *delegate->game(); }
    // Delivers the frames the demo asks for, 60 a second, until it asks for none or `limit` frames.
    int run(int limit, const std::function<bool()> &until = {})
    {
        int frames = 0;
        // Stops at `limit` frames, when the clock disarms because nothing moves, or when `until`
        // is true. `until` is checked before each frame, so the frame that makes it true is the
        // last one stepped.
        while (frames < limit && delegate->clock()->isArmed() && !(until && until())) {
            // Each frame is 1/60 s after the last one, but never before the clock's due time. With
            // now = 10 and dueAt = 10.5, the step lands at 10.5.
            now = std::max(now + 1.0 / 60, delegate->clock()->dueAt());
            delegate->clock()->step(now);
            ++frames;
        }
        return frames;
    }
    void grabAndDrop()
    {
        // Grabs the ball where it lies and drags it to a point 300 in from the field's right edge
        // and 100 from its floor. It then releases at that same point 0.2 s after the move, so the
        // throw has no speed, as PlaysAWholeRoundOnItsClock checks.
        const FetchGame::Point ball = game().ball();
        const double t = now;
        delegate->beginBall(QPointF(ball.x, ball.y), t);
        const QPointF target(game().field().right() - 300, game().floor() + 100);
        delegate->moveBall(target, t + 0.1);
        delegate->releaseBall(target, t + 0.3);
    }
};

TEST(FetchPreviewDelegateTest, StartsARoundOnTheMainScreen)
{
    Demo demo;
    // The size is set before launch so the first screen query sees it. 600 wide gets a round,
    // while the 599-wide screen in the next test does not.
    demo.visible = QSize(600, 400);
    demo.launch();
    ASSERT_TRUE(demo.delegate->game());
    EXPECT_EQ(demo.game().field(), QRectF(0, 14, 600, 350));
    EXPECT_EQ(demo.game().stage(), Stage::ready);
    // 180 points left of the field's middle, kept where the pet fits.
    EXPECT_DOUBLE_EQ(demo.game().petX(), 160);
    // The ready stage shows the hint to swing the ball before letting go.
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("小球准备好了，甩一下再松手试试。"));
    EXPECT_TRUE(demo.delegate->petPanel()->isVisible());
    EXPECT_TRUE(demo.delegate->ballPanel()->isVisible());
    EXPECT_EQ(demo.delegate->petPanel()->windowTitle(), QStringLiteral("Pebbo · 捡球试玩"));
    EXPECT_EQ(demo.delegate->ballPanel()->windowTitle(), QStringLiteral("捡球试玩 · 小球"));
    // The pet panel here is 330 by 340, which the panel-position check below relies on: 330 / 2 =
    // 165 and 340 is the height.
    EXPECT_EQ(demo.delegate->petPanel()->size(), QSize(330, 340));
    EXPECT_EQ(demo.delegate->ballPanel()->size(), QSize(44, 44));
    EXPECT_TRUE(demo.delegate->canReset());
    EXPECT_TRUE(demo.delegate->canStop());
    // The ball takes presses while it waits to be thrown; the pet lets clicks through.
    EXPECT_FALSE(demo.delegate->ballPanel()->ignoresMouseEvents());
    EXPECT_TRUE(demo.delegate->petPanel()->ignoresMouseEvents());
    // Nothing moves, so the clock sleeps.
    EXPECT_FALSE(demo.delegate->clock()->isArmed());
    EXPECT_EQ(demo.delegate->window()->windowTitle(), QStringLiteral("Velko · Pebbo 捡球试玩（抛球手感版）"));
    // The panel stands on the field's floor, centred on the pet: Qt's y is measured down from the top.
    EXPECT_EQ(demo.delegate->petPanel()->pos(), QPoint(160 - 165, 425 - (14 - 12) - 340));
}

TEST(FetchPreviewDelegateTest, ASmallScreenHasNoRound)
{
    Demo demo;
    // One point narrower than the previous test, so launch ends with no game and a hint to use a
    // wider screen.
    demo.visible = QSize(599, 400);
    demo.launch();
    EXPECT_FALSE(demo.delegate->game());
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("请在更宽一点的屏幕上试玩。"));
    // A wider screen later makes one.
    demo.visible = QSize(800, 600);
    // The delegate queries the screens again on screenChanged and builds a round once the width
    // allows it.
    demo.delegate->screenChanged();
    ASSERT_TRUE(demo.delegate->game());
    EXPECT_EQ(demo.game().stage(), Stage::ready);
}

TEST(FetchPreviewDelegateTest, PlaysAWholeRoundOnItsClock)
{
    Demo demo;
    demo.launch();
    std::vector<QString> statuses{demo.delegate->statusText()};
    // After the zero-speed drop, the round is already chasing and the delegate no longer holds the
    // ball.
    demo.grabAndDrop();
    EXPECT_EQ(demo.game().stage(), Stage::chasing);
    EXPECT_EQ(demo.game().velocity(), FetchGame::Point(0, 0));
    EXPECT_FALSE(demo.delegate->isHolding());
    EXPECT_TRUE(demo.delegate->clock()->isArmed());
    bool ballHiddenWhileCarried = true;
    bool ballIgnoredWhileChasing = true;
    // Runs at most 40 simulated seconds. The callback checks on every frame that the ball panel is
    // hidden while carried and ignores the pointer while chased, and it records each distinct
    // status in order.
    demo.run(60 * 40, [&] {
        const FetchGame &game = demo.game();
        if (game.carriesBall())
            ballHiddenWhileCarried = ballHiddenWhileCarried && !demo.delegate->ballPanel()->isVisible();
        if (game.stage() == Stage::chasing)
            ballIgnoredWhileChasing = ballIgnoredWhileChasing && demo.delegate->ballPanel()->ignoresMouseEvents();
        if (statuses.back() != demo.delegate->statusText())
            statuses.push_back(demo.delegate->statusText());
        return game.stage() == Stage::waitingForPat;
    });
    ASSERT_EQ(demo.game().stage(), Stage::waitingForPat);
    EXPECT_TRUE(ballHiddenWhileCarried);
    EXPECT_TRUE(ballIgnoredWhileChasing);
    const std::vector<QString> expected{
        QStringLiteral("小球准备好了，甩一下再松手试试。"), QStringLiteral("Pebbo 正在追球。"),
        QStringLiteral("找到啦，轻轻捡起来。"), QStringLiteral("Pebbo 把球带回来了。"),
        QStringLiteral("点一下 Pebbo 的头，夸夸它。"),
    };
    EXPECT_EQ(statuses, expected);
    // A pat beside the head does nothing; on the head the pet celebrates where it stands.
    const double petX = demo.game().petX();
    // (0, 0) is off the pet's head, so the round keeps waiting.
    demo.delegate->pat(QPointF(0, 0));
    EXPECT_EQ(demo.game().stage(), Stage::waitingForPat);
    demo.delegate->pat(demo.delegate->petView()->headRect().center());
    EXPECT_EQ(demo.game().stage(), Stage::celebrating);
    EXPECT_EQ(demo.game().petX(), petX);
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("收到摸摸，开心！"));
    // Five simulated seconds is enough for the celebration to end and the round to finish.
    demo.run(60 * 5);
    EXPECT_EQ(demo.game().stage(), Stage::finished);
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("这一局结束啦。想玩时再开一局。"));
    EXPECT_FALSE(demo.delegate->ballPanel()->isVisible());
    // At the end of the round the clock sleeps again.
    EXPECT_FALSE(demo.delegate->clock()->isArmed());
}

TEST(FetchPreviewDelegateTest, TheStatusLineChangesOnlyWithTheStage)
{
    Demo demo;
    demo.launch();
    // Stopping cancels the round, hides the ball and disables stop until resetRound starts a new
    // one.
    demo.delegate->stopRound();
    EXPECT_EQ(demo.game().stage(), Stage::cancelled);
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("小球收好了，Pebbo 安静陪你。"));
    EXPECT_FALSE(demo.delegate->ballPanel()->isVisible());
    EXPECT_FALSE(demo.delegate->canStop());
    demo.delegate->resetRound();
    EXPECT_TRUE(demo.delegate->canStop());
    // A change of screen puts the ball back and says so; the next frames keep saying so.
    demo.visible = QSize(1200, 700);
    demo.delegate->screenChanged();
    // Same insets as on the 600 by 400 screen: the field starts 14 up and is 50 shorter than the
    // visible frame.
    EXPECT_EQ(demo.game().field(), QRectF(0, 14, 1200, 650));
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("屏幕布局变了，小球已回到安全位置。"));
    // A plain render keeps the screen-change message. Only a new stage or a grab replaces it.
    demo.delegate->render();
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("屏幕布局变了，小球已回到安全位置。"));
    demo.delegate->beginBall(QPointF(demo.game().ball().x, demo.game().ball().y), demo.now);
    // Grabbing the ball replaces the message with the swing hint.
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("朝想抛的方向甩动，松手就飞出去。"));
}

TEST(FetchPreviewDelegateTest, AnUnchangedScreenKeepsTheRoundRunning)
{
    Demo demo;
    demo.launch();
    demo.grabAndDrop();
    demo.run(30);
    // Half a second of chasing is recorded so the check below can show that stageTime was not
    // reset.
    const double travelled = demo.game().stageTime();
    ASSERT_EQ(demo.game().stage(), Stage::chasing);
    // `visible` is unchanged, so this screen change must neither move the ball back nor restart
    // the stage.
    demo.delegate->screenChanged();
    EXPECT_EQ(demo.game().stage(), Stage::chasing);
    EXPECT_EQ(demo.game().stageTime(), travelled);
    EXPECT_TRUE(demo.delegate->clock()->isArmed());
}

TEST(FetchPreviewDelegateTest, SleepCancelsAndWakeStartsAFreshRound)
{
    Demo demo;
    demo.launch();
    demo.grabAndDrop();
    demo.run(20);
    demo.delegate->sleep();
    EXPECT_TRUE(demo.delegate->isPaused());
    EXPECT_EQ(demo.game().stage(), Stage::cancelled);
    EXPECT_FALSE(demo.delegate->ballPanel()->isVisible());
    EXPECT_FALSE(demo.delegate->clock()->isArmed());
    // A frame that still comes advances nothing.
    demo.delegate->tick(demo.now + 5);
    EXPECT_EQ(demo.game().stage(), Stage::cancelled);
    EXPECT_EQ(demo.game().stageTime(), 0);
    demo.delegate->wake();
    EXPECT_FALSE(demo.delegate->isPaused());
    EXPECT_EQ(demo.game().stage(), Stage::ready);
    EXPECT_TRUE(demo.delegate->ballPanel()->isVisible());
    // The time asleep never reaches the new round.
    EXPECT_NEAR(demo.delegate->lastTime(), Uptime::seconds(), 1);
}

TEST(FetchPreviewDelegateTest, ArtThatFailsLeavesNothingOnTheDesktop)
{
    // The loader throws, as a failed pack read would, and the delegate must build neither game nor
    // panels.
    Demo demo({}, []() -> FetchPreparedArt { throw NestHTTPError(NestHTTPError::Kind::invalid); });
    demo.launch();
    EXPECT_FALSE(demo.delegate->game());
    EXPECT_FALSE(demo.delegate->petPanel());
    EXPECT_FALSE(demo.delegate->ballPanel());
    EXPECT_FALSE(demo.delegate->canReset());
    EXPECT_EQ(demo.delegate->statusText(), QStringLiteral("Pebbo 的试玩素材未能载入。请重新构建试玩版。"));
    // With no art, reset has nothing to start and the game stays absent.
    demo.delegate->resetRound();
    EXPECT_FALSE(demo.delegate->game());
}

TEST(FetchPreviewDelegateTest, TheShippedDemoArtLoads)
{
    // The empty loader makes the delegate use its shipped art. The expected counts match stubArt:
    // 80 frames, 6 pickup frames and 23 bite frames, with one grip per bite.
    Demo demo({}, {});
    demo.launch();
    ASSERT_TRUE(demo.delegate->pack());
    EXPECT_EQ(demo.delegate->pack()->frames.size(), 80u);
    EXPECT_EQ(demo.delegate->pickupFrames().size(), 6u);
    EXPECT_EQ(demo.delegate->biteFrames().size(), 23u);
    EXPECT_EQ(demo.delegate->petView()->art().grips.size(), 23u);
    ASSERT_TRUE(demo.delegate->game());
}

TEST(FetchPreviewDelegateTest, ChecksNeedAFolderAfterTheFlag)
{
    QTemporaryDir dir;
    // The folder does not exist yet. The test expects the delegate to create it from the path
    // after the flag.
    const QString folder = dir.filePath(QStringLiteral("results/fetch"));
    {
        Demo demo({QStringLiteral("--fetch-checks"), folder});
        demo.launch();
        EXPECT_EQ(demo.delegate->checkRoot(), folder);
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // The flag with no folder after it leaves checkRoot empty, so the run keeps no draw intervals
    // or lifecycle events.
    Demo last({QStringLiteral("--fetch-checks")});
    last.launch();
    EXPECT_FALSE(last.delegate->checkRoot());
    // Outside check mode nothing is kept for a run.
    last.grabAndDrop();
    last.run(30);
    EXPECT_TRUE(last.delegate->drawIntervals().empty());
    EXPECT_TRUE(last.delegate->lifecycleEvents().isEmpty());
}

} // namespace
} // namespace pebbo
