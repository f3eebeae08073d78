/*
 * Tests one desktop pet driven by the fixture's manual clock. They cover where it starts, how big
 * its panel is, quiet-mode sleep cycles, manual actions, walks with their destinations and
 * deadlines, guests, idle and wander choices, mirroring on left walks, pack installs, letters,
 * fetch rounds and closing. Each test calls `frames` to move time and tick the pet, then reads its
 * action, position, destination or canvas. A pet of size 200 has a 320 by 435 panel, which many
 * position checks subtract from the 1440 by 900 screen.
 */
#include "nest_desktop_fixture.h"

#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace pebbo::testing {
namespace {

class NestDesktopPetTest : public ::testing::Test {
protected:
    NestDesktopFixture nest;

    // A pack whose walk is slow enough that no walk of 100 points arrives before its deadline.
    static NestDecodedPack slowWalker()
    {
        TestPackOptions options;
        NestAnimation walk = animationOf(0, 8, 8, true);
        walk.strideLength = 0.02;
        walk.useAuthoredSpeed = true;
        options.animations.insert(QStringLiteral("walk"), walk);
        return makeTestPack(options);
    }
};

TEST_F(NestDesktopPetTest, StartsBesideTheRightEdgeAndSizesItsPanel)
{
    auto pet = nest.makePet(makeTestPack(), std::nullopt);
    // Without a position the pet starts 350 points left of the right edge, at y 12.
    EXPECT_EQ(pet->position(), QPointF(1440 - 350, 12));
    EXPECT_EQ(pet->panel()->windowTitle(), QStringLiteral("Zell"));
    // Every pet runs on the one shared NestPetClock that the fixture steps.
    EXPECT_EQ(pet->timer(), &NestPetClock::shared());

    struct Case {
        double asked;
        double size;
        QSizeF panel;
    };
    // Asked sizes are held within limits: 90 becomes 110, 300 becomes 260, and 200 stays. The
    // panel grows with the size, 320 by 435 at 200 and 416 by 531 at 260.
    for (const Case &c : {Case{90, 110, {300, 390}}, Case{300, 260, {416, 531}}, Case{200, 200, {320, 435}}}) {
        auto sized = nest.makePet(makeTestPack(), QPointF(100, 5), c.asked);
        // One frame lays the pet out before its size and panel are read.
        nest.frames(*sized, 1.0 / 60);
        EXPECT_EQ(sized->size(), c.size) << c.asked;
        EXPECT_EQ(sized->panelFrame().size(), c.panel) << c.asked;
        EXPECT_EQ(sized->panel()->size(), c.panel.toSize()) << c.asked;
    }
}

TEST_F(NestDesktopPetTest, QuietModeSleepsThenLiesAndStartsAgainWhenSwitchedOffAndOn)
{
    auto pet = nest.makePet(makeTestPack());
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 0.1);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));
    // Cycle trace: sleep for 720 s (still asleep at 719.1 s, lying at 721.1 s), then lie for 180 s
    // (still lying at 899.1 s, asleep at 901.1 s), then sleep again. 730 s later, past 1620 s, it
    // is lying once more.
    nest.frames(*pet, 719, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));
    nest.frames(*pet, 2, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("lie"));
    nest.frames(*pet, 178, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("lie"));
    nest.frames(*pet, 2, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));
    nest.frames(*pet, 730, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("lie"));

    // Off and on again: a new cycle at "sleep".
    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    // A frame with quiet mode off ends the cycle, so switching it on again restarts at sleep with
    // `beganAt` set to now.
    nest.frames(*pet, 1.0 / 60);
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));
    EXPECT_EQ(pet->quiet().beganAt, nest.now());
}

TEST_F(NestDesktopPetTest, AManualActionIsReportedAndHeldAgainstQuietModeForTwoSeconds)
{
    TestPackOptions options;
    options.animations.insert(QStringLiteral("lick"), animationOf(0, 12, 8, false)); // 1.5 s
    auto pet = nest.makePet(makeTestPack(options));
    QStringList reported;
    pet->onAction = [&reported](const QString &name) { reported.append(name); };
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    nest.frames(*pet, 0.1);
    pet->perform(QStringLiteral("lick"), true);
    EXPECT_EQ(reported, QStringList{QStringLiteral("lick")});
    // The hold is 2 s, longer than the 1.5 s animation, so the lick stays the action until the
    // hold ends.
    EXPECT_EQ(pet->manualUntil(), nest.now() + 2);
    // At 1.95 s the held lick is still shown; at 2.05 s quiet mode's sleep takes over.
    nest.frames(*pet, 1.95);
    EXPECT_EQ(pet->action(), QStringLiteral("lick"));
    nest.frames(*pet, 0.1);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));

    // Automatic actions report nothing and are not protected.
    pet->perform(QStringLiteral("lick"), false);
    // An automatic action in quiet mode gives way to sleep at the next frame and is not reported.
    nest.frames(*pet, 1.0 / 60);
    EXPECT_EQ(pet->action(), QStringLiteral("sleep"));
    EXPECT_EQ(reported.size(), 1);
}

TEST_F(NestDesktopPetTest, AWalkEndsOnArrivalOrAtItsDeadlineWithOneMove)
{
    struct Case {
        const char *name;
        QString action;
        QPointF target;
        double seconds; // when it sits at the latest
        bool arrives;
    };
    // The arrival case walks at normal speed to a point 60 away. The deadline cases use the slow
    // authored speed toward a point 400 away, so they stop at the deadline: 14 s for a walk, 7 s
    // for a run.
    const Case cases[] = {
        {"arrival", QStringLiteral("walk"), QPointF(560, 8), 2, true},
        {"walk deadline", QStringLiteral("walk"), QPointF(100, 8), 14, false},
        {"run deadline", QStringLiteral("run"), QPointF(100, 8), 7, false},
    };
    for (const Case &c : cases) {
        TestPackOptions options;
        for (const QString &name : {QStringLiteral("walk"), QStringLiteral("run")}) {
            NestAnimation gait = animationOf(0, 4, 8, true);
            gait.strideLength = 0.02;
            gait.useAuthoredSpeed = !c.arrives;
            options.animations.insert(name, gait);
        }
        auto pet = nest.makePet(makeTestPack(options), QPointF(500, 8));
        nest.frames(*pet, 1.0 / 60);
        QList<QPointF> moves;
        pet->onMove = [&moves](QPointF p) { moves.append(p); };
        pet->perform(c.action, false);
        pet->chooseDestination(c.target);
        const Date started = nest.now();
        std::optional<double> satAfter;
        // Runs up to 20 s of frames and stops at the first frame in which the pet sits.
        for (int frame = 0; frame < 60 * 20 && !satAfter; ++frame) {
            nest.frames(*pet, 1.0 / 60);
            if (pet->action() == QStringLiteral("sit"))
                satAfter = nest.now() - started;
        }
        ASSERT_TRUE(satAfter) << c.name;
        // Allows two frames either side of the expected time.
        EXPECT_LE(*satAfter, c.seconds + 1.0 / 30) << c.name;
        if (!c.arrives) {
            EXPECT_GE(*satAfter, c.seconds - 1.0 / 30) << c.name;
        }
        // One more second shows nothing moves after sitting: exactly one move is reported, at the
        // walk's end, and the panel follows it.
        nest.frames(*pet, 1);
        ASSERT_EQ(moves.size(), 1) << c.name;
        EXPECT_EQ(moves.first(), pet->position()) << c.name;
        EXPECT_EQ(pet->panelFrame().topLeft(), pet->position()) << c.name;
        if (c.arrives) {
            // On arrival the pet is within 3 points of the target; a deadline stop leaves it more
            // than 3 points short.
            EXPECT_LT(QLineF(moves.first(), c.target).length(), 3) << c.name;
        } else {
            EXPECT_GT(QLineF(moves.first(), c.target).length(), 3) << c.name;
        }
    }
}

TEST_F(NestDesktopPetTest, AGuestClosesWhenItsVisitEndsAndReportsItOnce)
{
    auto pet = nest.makePet(makeTestPack());
    int expired = 0;
    pet->onExpired = [&expired] { ++expired; };
    // The visit ends 10 s from now: the pet is open at 9.9 s and closed and hidden at 10.1 s.
    pet->setGuestUntil(nest.now() + 10);
    nest.frames(*pet, 9.9);
    EXPECT_FALSE(pet->isClosed());
    nest.frames(*pet, 0.2);
    EXPECT_TRUE(pet->isClosed());
    EXPECT_FALSE(pet->panel()->isVisible());
    // A further second of frames still reports the expiry only once, and the pet has left the
    // shared clock.
    nest.frames(*pet, 1);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(NestPetClock::shared().members().contains(pet.get()));
}

TEST_F(NestDesktopPetTest, IdleChoosesOnlyTheManifestsOwnAnimations)
{
    TestPackOptions options;
    // These are overlay animations only, so the manifest does not hold them.
    options.overlay.insert(QStringLiteral("toy"), animationOf(0, 2, 8, false));
    options.overlay.insert(QStringLiteral("lick"), animationOf(0, 2, 8, false));
    auto pet = nest.makePet(makeTestPack(options));
    nest.updateSettings([](PetSettings &s) { s.idleBehavior = true; });
    QSet<QString> seen;
    // 3000 half-second steps give idle choice enough draws to reach each manifest animation.
    for (int i = 0; i < 3000; ++i) {
        nest.frames(*pet, 0.5, 0.5);
        seen.insert(pet->action());
    }
    EXPECT_FALSE(seen.contains(QStringLiteral("toy")));
    EXPECT_FALSE(seen.contains(QStringLiteral("lick")));
    EXPECT_TRUE(seen.contains(QStringLiteral("belly")));
    EXPECT_TRUE(seen.contains(QStringLiteral("stretch")));
    EXPECT_TRUE(seen.contains(QStringLiteral("lie")));
    // The overlay still plays when asked for.
    pet->perform(QStringLiteral("toy"), true);
    EXPECT_EQ(pet->action(), QStringLiteral("toy"));
}

TEST_F(NestDesktopPetTest, AWalkTurnsAroundAtLeastAHundredPointsWithinTheScreen)
{
    for (quint64 seed = 1; seed <= 40; ++seed) {
        // Size 260 gives a 416-wide panel, so the right limit is 1440 - 416 = 1024.
        auto pet = nest.makePet(makeTestPack(), QPointF(500, 8), 260, seed);
        nest.frames(*pet, 1.0 / 60);
        ASSERT_EQ(pet->panelFrame().width(), 416);
        // From x 500, the first walk goes left to between 0 and 400, at least 100 points away. The
        // next turns right to between 600 and 1024. No frames run in between, so both are measured
        // from 500.
        pet->perform(QStringLiteral("walk"), false);
        ASSERT_TRUE(pet->destination());
        EXPECT_GE(pet->destination()->x(), 0);
        EXPECT_LE(pet->destination()->x(), 400) << seed;
        EXPECT_EQ(pet->direction(), -1);
        pet->perform(QStringLiteral("walk"), false);
        EXPECT_GE(pet->destination()->x(), 600) << seed;
        EXPECT_LE(pet->destination()->x(), 1024) << seed;
        EXPECT_EQ(pet->direction(), 1);
        EXPECT_GE(pet->destination()->y(), 8);
        // The lowest allowed y is 900 - 531, the screen height less the 260 pet's panel height.
        EXPECT_LE(pet->destination()->y(), 900 - 531);
    }
}

TEST_F(NestDesktopPetTest, TargetsKeepToTheBottomLineOrTheScreenAndToTheScreenThePetStandsOn)
{
    nest.updateSettings([](PetSettings &s) { s.bottomOnly = true; });
    auto pet = nest.makePet(makeTestPack(), QPointF(500, 300), 200, 3);
    nest.frames(*pet, 1.0 / 60);
    for (int i = 0; i < 10; ++i) {
        pet->perform(QStringLiteral("walk"), false);
        // In bottom-only mode every destination has y 8, even though the pet stands at y 300.
        EXPECT_EQ(pet->destination()->y(), 8);
    }
    // A point off the screen becomes the nearest allowed origin.
    pet->chooseDestination(QPointF(-500, 5000));
    EXPECT_EQ(*pet->destination(), QPointF(0, 900 - 435));
    pet->chooseDestination(QPointF(5000, -50));
    EXPECT_EQ(*pet->destination(), QPointF(1440 - 320, 8));

    nest.updateSettings([](PetSettings &s) { s.bottomOnly = false; });
    // On the second screen (y-up visible frame (1440, 100, 1280, 775)) the pet walks there.
    auto second = nest.makePet(makeTestPack(), QPointF(2000, 150), 200, 5, twoScreens);
    nest.frames(*second, 1.0 / 60);
    EXPECT_EQ(second->visibleFrame(), QRectF(1440, 100, 1280, 775));
    // Destinations stay on the second screen: x from 1440 to 2720 - 320 and y from 108 to 875 -
    // 435, where 2720 = 1440 + 1280 and 875 = 100 + 775.
    for (int i = 0; i < 20; ++i) {
        second->perform(QStringLiteral("walk"), false);
        const QPointF target = *second->destination();
        EXPECT_GE(target.x(), 1440);
        EXPECT_LE(target.x(), 2720 - 320);
        EXPECT_GE(target.y(), 108);
        EXPECT_LE(target.y(), 875 - 435);
    }
}

TEST_F(NestDesktopPetTest, ClampPutsAPanelHalfOffTheScreenBackInside)
{
    auto pet = nest.makePet(makeTestPack(), QPointF(500, 8));
    nest.frames(*pet, 1.0 / 60);
    struct Case {
        QPointF from;
        QPointF to;
    };
    // Worked cases: (-150, -100) becomes (0, 5); (1300, 700) becomes (1440 - 320, 900 - 435) =
    // (1120, 465); (700, 2) becomes (700, 5), since y is held at 5 or more.
    for (const Case &c : {Case{{-150, -100}, {0, 5}}, Case{{1300, 700}, {1120, 465}}, Case{{700, 2}, {700, 5}}}) {
        pet->setPosition(c.from);
        pet->clamp();
        EXPECT_EQ(pet->position(), c.to);
        EXPECT_EQ(pet->panelFrame().topLeft(), c.to);
    }
}

TEST_F(NestDesktopPetTest, AnUnknownActionChangesNothing)
{
    auto pet = nest.makePet(makeTestPack(), QPointF(500, 8));
    pet->perform(QStringLiteral("walk"), false);
    nest.frames(*pet, 0.5);
    const QString action = pet->action();
    const double elapsed = pet->elapsed();
    const auto destination = pet->destination();
    const Date deadline = pet->deadline();
    const Date idle = pet->nextIdle();
    const Date wander = pet->nextWander();
    // An action the pack lacks leaves every piece of state as it was, the idle and wander times
    // included.
    pet->perform(QStringLiteral("moonwalk"), true);
    EXPECT_EQ(pet->action(), action);
    EXPECT_EQ(pet->elapsed(), elapsed);
    EXPECT_EQ(pet->destination(), destination);
    EXPECT_EQ(pet->deadline(), deadline);
    EXPECT_EQ(pet->nextIdle(), idle);
    EXPECT_EQ(pet->nextWander(), wander);
}

TEST_F(NestDesktopPetTest, WalkingLeftUsesTheLeftStripOrMirrorsAndIdleIsNeverMirrored)
{
    for (const bool strips : {true, false}) {
        TestPackOptions options;
        options.leftStrips = strips;
        const NestDecodedPack pack = makeTestPack(options);
        auto pet = nest.makePet(pack, QPointF(800, 8));
        pet->perform(QStringLiteral("walk"), false);
        pet->chooseDestination(QPointF(100, 8));
        nest.frames(*pet, 0.5);
        const Image shown = pet->canvas()->lastImage();
        // With left strips, the frame shown while walking left is one of the strip images and the
        // canvas is not mirrored. Without strips, an atlas frame is mirrored.
        const bool fromStrip = std::find(pack.leftWalk.begin(), pack.leftWalk.end(), shown) != pack.leftWalk.end();
        EXPECT_EQ(fromStrip, strips);
        EXPECT_EQ(pet->canvas()->mirror(), !strips);
        // Belly is not mirrored even right after a left walk.
        pet->perform(QStringLiteral("belly"), false);
        nest.frames(*pet, 1.0 / 60);
        EXPECT_FALSE(pet->canvas()->mirror());
    }
}

TEST_F(NestDesktopPetTest, WanderWalksAndRunsOnlyWhenNothingWaits)
{
    // Counts how often a walk or run begins across 8000 one-second frames, with wandering on and
    // the given running setting.
    auto count = [this](std::optional<bool> running) {
        nest.updateSettings([running](PetSettings &s) {
            s.wander = true;
            s.running = running;
        });
        auto pet = nest.makePet(makeTestPack(), QPointF(500, 8), 200, 11);
        int walks = 0;
        int runs = 0;
        QString last;
        for (int i = 0; i < 8000; ++i) {
            nest.frames(*pet, 1, 1);
            // Only a change of action counts, so one long walk counts once.
            if (pet->action() != last) {
                walks += pet->action() == QStringLiteral("walk");
                runs += pet->action() == QStringLiteral("run");
            }
            last = pet->action();
        }
        return std::pair(walks, runs);
    };
    const auto [walksOnly, noRuns] = count(false);
    EXPECT_GT(walksOnly, 50);
    EXPECT_EQ(noRuns, 0);
    // With running left unset, runs make between 15 and 35 percent of the gaits started.
    const auto [walks, runs] = count(std::nullopt);
    const double share = double(runs) / (walks + runs);
    EXPECT_GT(share, 0.15);
    EXPECT_LT(share, 0.35);

    // A hint holds the pets in place; a walk already under way finishes.
    nest.updateSettings([](PetSettings &s) { s.running = false; });
    auto pet = nest.makePet(makeTestPack(), QPointF(500, 8), 200, 11);
    pet->perform(QStringLiteral("walk"), false);
    // The hint comes while the walk is already under way.
    nest.store->showHint(QStringLiteral("喝口水"));
    nest.frames(*pet, 0.5);
    EXPECT_EQ(pet->action(), QStringLiteral("walk"));
    // The walk has ended by 15.5 s, and the pet then sits for 200 more seconds instead of starting
    // another walk.
    nest.frames(*pet, 15, 0.5);
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    nest.frames(*pet, 200, 1);
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
}

TEST_F(NestDesktopPetTest, InstallKeepsTheActionItCanShowAndSitsOtherwise)
{
    TestPackOptions withLick;
    withLick.animations.insert(QStringLiteral("lick"), animationOf(0, 24, 8, false));
    auto pet = nest.makePet(makeTestPack(withLick));
    pet->perform(QStringLiteral("lick"), false);
    nest.frames(*pet, 1);
    const double elapsed = pet->elapsed();
    const Date deadline = pet->deadline();
    // Installing the same pack one second into a 3 s lick keeps the action, keeps its elapsed time
    // without rewinding it, keeps its deadline, and redraws.
    pet->install(makeTestPack(withLick));
    EXPECT_EQ(pet->action(), QStringLiteral("lick"));
    EXPECT_GE(pet->elapsed(), elapsed);
    EXPECT_EQ(pet->deadline(), deadline);
    const qint64 redraws = pet->canvas()->redrawCount();
    EXPECT_GT(redraws, 0);

    // The default pack has no lick, so the pet falls back to sit with elapsed reset to 0.
    pet->install(makeTestPack());
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    EXPECT_EQ(pet->elapsed(), 0);
}

TEST_F(NestDesktopPetTest, ALetterBringsTheEnvelopeForTwentySecondsAndEndsAFetchRound)
{
    auto pet = nest.makePet(makeTestPack());
    QList<std::pair<bool, bool>> stops;
    pet->onFetchTick = [] {};
    pet->onFetchStop = [&stops](bool completed, bool restore) { stops.append({completed, restore}); };
    // A letter ends a running fetch round at once, reported as not completed with restore true,
    // and brings up an envelope.
    pet->receiveLetter();
    EXPECT_EQ(stops, (QList<std::pair<bool, bool>>{{false, true}}));
    EXPECT_FALSE(pet->hasFetch());
    EXPECT_TRUE(pet->envelope());
    EXPECT_TRUE(pet->letterPending());
    nest.frames(*pet, 19.9, 0.1);
    EXPECT_TRUE(pet->envelope());
    nest.frames(*pet, 0.2, 0.1);
    // After 20 s the envelope goes and the pet sits, but the letter is still pending.
    EXPECT_FALSE(pet->envelope());
    EXPECT_EQ(pet->action(), QStringLiteral("sit"));
    EXPECT_TRUE(pet->letterPending());
}

TEST_F(NestDesktopPetTest, AFetchRoundOwnsTheFrameAndEndsWithManualActionsAndClose)
{
    auto pet = nest.makePet(makeTestPack());
    int fetchFrames = 0;
    QList<std::pair<bool, bool>> stops;
    const auto attach = [&] {
        pet->onFetchTick = [&fetchFrames] { ++fetchFrames; };
        pet->onFetchStop = [&stops](bool completed, bool restore) { stops.append({completed, restore}); };
    };
    attach();
    pet->perform(QStringLiteral("walk"), false);
    nest.frames(*pet, 0.5);
    // While a fetch round runs, every frame goes to its tick: 0.5 s at 1/60 gives 30 ticks.
    EXPECT_EQ(fetchFrames, 30);
    EXPECT_TRUE(stops.isEmpty());
    // A manual action ends the round: not completed, restore true.
    pet->perform(QStringLiteral("belly"), true);
    EXPECT_EQ(stops, (QList<std::pair<bool, bool>>{{false, true}}));
    // Handlers are attached again before install and close, and each of these ends the round.
    // Install reports like a manual action; close reports restore false.
    attach();
    pet->install(makeTestPack());
    attach();
    pet->close();
    EXPECT_EQ(stops, (QList<std::pair<bool, bool>>{{false, true}, {false, true}, {false, false}}));
}

TEST_F(NestDesktopPetTest, AClosedPetStaysQuiet)
{
    auto pet = nest.makePet(makeTestPack(), QPointF(500, 8));
    int moves = 0;
    pet->onMove = [&moves](QPointF) { ++moves; };
    pet->perform(QStringLiteral("walk"), false);
    pet->chooseDestination(QPointF(510, 8));
    pet->close();
    // A second close reports and changes nothing more.
    pet->close();
    // Frames on a closed pet do nothing: it never moves and keeps the walk action.
    nest.frames(*pet, 2);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(pet->action(), QStringLiteral("walk"));
    EXPECT_TRUE(pet->isClosed());
}

TEST_F(NestDesktopPetTest, ALateFrameMovesAWalkerATenthOfASecondAtMost)
{
    auto pet = nest.makePet(makeTestPack(), QPointF(800, 8));
    pet->perform(QStringLiteral("walk"), false);
    pet->chooseDestination(QPointF(100, 8));
    nest.frames(*pet, 1.0 / 60);
    const QPointF before = pet->position();
    // A single late frame of 2 s moves the walker only as far as 0.1 s would: 200 × 0.42 × 0.1 =
    // 8.4 points at size 200.
    nest.frames(*pet, 2, 2);
    EXPECT_NEAR(QLineF(before, pet->position()).length(), 200 * 0.42 * 0.1, 1e-6);
}

TEST_F(NestDesktopPetTest, ANewPhraseListClearsAVisitorsLine)
{
    auto pet = nest.makePet(makeTestPack());
    pet->setGuestUntil(nest.now() + 600);
    pet->setGuestPhrases({QStringLiteral("你好呀")});
    pet->saySomething();
    ASSERT_TRUE(pet->spokenLine());
    // The same phrase list again keeps the line on screen; a different list clears it.
    pet->setGuestPhrases({QStringLiteral("你好呀")});
    EXPECT_TRUE(pet->spokenLine());
    pet->setGuestPhrases({QStringLiteral("再见")});
    EXPECT_FALSE(pet->spokenLine());
}

TEST_F(NestDesktopPetTest, OneRunOnADevelopmentServicePack)
{
    auto pet = nest.makePet(devPack(QStringLiteral("pebbo"), QStringLiteral("strawberry")), QPointF(800, 8));
    EXPECT_EQ(pet->name(), QStringLiteral("Pebbo"));
    QSet<QString> actions;
    bool leftStrip = false;
    // Steps at 60 frames a second. On each left walk it checks whether the shown frame is one of
    // the pack's left-walk images and that nothing is mirrored. On every frame it checks that the
    // panel stays inside the visible frame.
    const auto run = [&](double seconds) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            nest.frames(*pet, 1.0 / 60);
            actions.insert(pet->action());
            if (pet->action() == QStringLiteral("walk") && pet->direction() < 0) {
                const Image shown = pet->canvas()->lastImage();
                leftStrip = leftStrip || pet->pack().leftWalk.indexOf(shown.get()).has_value();
                EXPECT_FALSE(pet->canvas()->mirror());
            }
            ASSERT_TRUE(pet->visibleFrame().contains(pet->panelFrame())) << i;
        }
    };
    // Idle actions, then walks: every action puts both off again, so they are looked at one by one.
    nest.updateSettings([](PetSettings &s) { s.idleBehavior = true; });
    // 120 s of idle behaviour must show at least three actions.
    run(120);
    EXPECT_GE(actions.size(), 3);
    nest.updateSettings([](PetSettings &s) {
        s.idleBehavior = false;
        s.wander = true;
        s.running = false;
    });
    // Then 300 s of wandering must include a walk and at least one left-walk frame drawn from the
    // strip.
    run(300);
    EXPECT_TRUE(actions.contains(QStringLiteral("walk")));
    EXPECT_TRUE(leftStrip);
}

} // namespace
} // namespace pebbo::testing
