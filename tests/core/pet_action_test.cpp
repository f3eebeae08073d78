/*
 * Tests the tables that turn a PetAction and a clock into sprite frames: the actions' stored
 * names, titles and durations, the frame on the drawn sheet, and the frame on the photographic
 * sheet with or without elapsed time or stride phase. It also tests WalkCycle, which accumulates
 * walked distance and turns it into a walk frame or phase. Negative, NaN or infinite ticks,
 * seconds, speeds and phases are fed in throughout. They show that every lookup holds to a defined
 * frame instead of failing.
 */
#include "core/pet_action.h"
#include "core/realistic_motion.h"
#include "core/walk_cycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pebbo {
namespace {

// Used to probe how out-of-range seconds, speeds and phases are held.
constexpr double infinity = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

TEST(PetAction, StoredNamesTitlesAndDurations)
{
    // Fifteen cases from sit to paw. Every raw name parses back to its case, and parsing is exact,
    // so "Sit" or an unknown name gives nothing.
    ASSERT_EQ(allCases<PetAction>().size(), 15);
    EXPECT_EQ(allCases<PetAction>().first(), PetAction::sit);
    EXPECT_EQ(allCases<PetAction>().last(), PetAction::paw);
    for (const PetAction action : allCases<PetAction>())
        EXPECT_EQ(fromRaw<PetAction>(rawValue(action)), action);
    EXPECT_EQ(rawValue(PetAction::belly), QStringLiteral("belly"));
    EXPECT_FALSE(fromRaw<PetAction>(QStringLiteral("Sit")).has_value());
    EXPECT_FALSE(fromRaw<PetAction>(QStringLiteral("jump")).has_value());
    EXPECT_EQ(title(PetAction::glass), QStringLiteral("趴在屏幕上"));
    EXPECT_EQ(title(PetAction::toy), QStringLiteral("玩一会儿小球"));
    EXPECT_EQ(duration(PetAction::lick), 4.8);
    EXPECT_EQ(duration(PetAction::shake), 1.8);
    EXPECT_EQ(duration(PetAction::belly), 8);
    // Only walk and run count as locomotion.
    for (const PetAction action : allCases<PetAction>())
        EXPECT_EQ(isLocomotion(action), action == PetAction::walk || action == PetAction::run);
}

TEST(PetAction, DrawnSheetFrames)
{
    struct Case {
        PetAction action;
        qint64 tick;
        int frame;
    };
    // On the drawn sheet, sit shows 0 at tick 27 and 1 at ticks 0, 28 and 56. A negative tick
    // gives the tick-0 frame, so bark at -3 gives 16.
    const Case cases[] = {
        {PetAction::sit, 0, 1},
        {PetAction::sit, 28, 1},
        {PetAction::sit, 56, 1},
        {PetAction::sit, 27, 0},
        {PetAction::bark, 14, 19},
        {PetAction::belly, 6, 10},
        {PetAction::belly, 16, 8},
        {PetAction::lie, 24, 5},
        {PetAction::lie, 1, 4},
        {PetAction::wave, 2, 3},
        {PetAction::wave, 3, 0},
        {PetAction::glass, 16, 13},
        {PetAction::walk, 3, 15},
        {PetAction::run, 4, 14},
        {PetAction::sleep, 7, 5},
        {PetAction::lick, 9, 4},
        // Negative ticks are held at the first tick rather than indexing the tables backwards.
        {PetAction::bark, -3, 16},
        {PetAction::belly, -5, 8},
        {PetAction::walk, -1, 14},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame(c.action, c.tick), c.frame) << rawValue(c.action).toStdString() << " " << c.tick;
    for (const PetAction action : allCases<PetAction>()) {
        // For every action over 120 ticks, the frame stays within the drawn sheet's 0 to 19.
        for (qint64 tick = 0; tick < 120; ++tick) {
            const int f = frame(action, tick);
            EXPECT_TRUE(f >= 0 && f <= 19);
        }
    }
}

TEST(RealisticMotion, PhotographicFrames)
{
    struct Case {
        PetAction action;
        qint64 tick;
        int walkFrame;
        int frame;
    };
    // walk takes its frame from the walk frame argument: 27 gives 31 and 19 gives 24. run with an
    // out-of-range walk frame of 99 still gives 31, and sit at tick -40 gives 0.
    const Case cases[] = {
        {PetAction::sit, 24, 20, 2},    {PetAction::sit, 56, 20, 2},  {PetAction::sit, 25, 20, 3},
        {PetAction::sit, 57, 20, 3},    {PetAction::sit, 15, 20, 0},  {PetAction::sit, 16, 20, 1},
        {PetAction::sit, -40, 20, 0},   {PetAction::walk, 0, 27, 31}, {PetAction::walk, 0, 19, 24},
        {PetAction::run, 0, 99, 31},    {PetAction::lie, 12, 20, 5},  {PetAction::sleep, 5, 20, 7},
        {PetAction::wave, 5, 20, 11},   {PetAction::bark, 4, 20, 15}, {PetAction::belly, 10, 20, 19},
        {PetAction::glass, 12, 20, 23}, {PetAction::lick, 3, 20, 4},  {PetAction::paw, 3, 20, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RealisticMotion::frame(c.action, c.tick, c.walkFrame), c.frame)
            << rawValue(c.action).toStdString() << " " << c.tick;
    for (const PetAction action : allCases<PetAction>()) {
        for (qint64 tick = -3; tick < 100; ++tick) {
            // tick % 30 is negative for negative ticks, so out-of-range walk frames are covered by
            // the range check too.
            const int f = RealisticMotion::frame(action, tick, int(tick % 30));
            EXPECT_TRUE(f >= 0 && f < RealisticMotion::frameCount);
        }
    }
}

TEST(RealisticMotion, ExtendedFrames)
{
    struct Case {
        PetAction action;
        qint64 tick;
        int walkFrame;
        std::optional<double> elapsed;
        std::optional<double> phase;
        int frame;
    };
    // With elapsed seconds, lie alternates each whole second: 16.99 gives 4, 17 gives 5 and 18
    // gives 4. shake runs from 64 at 0 s to 71 and is held there at 10 s. With a phase, run spans
    // 72 at 0.0 to 79 at 0.99. With neither, walk takes its phase from the walk frame, and scratch
    // and lick read tick 8 as 2 s.
    const Case cases[] = {
        {PetAction::lie, 0, 20, 16.99, {}, 4},
        {PetAction::lie, 0, 20, 17.0, {}, 5},
        {PetAction::lie, 0, 20, 17.99, {}, 5},
        {PetAction::lie, 0, 20, 18.0, {}, 4},
        {PetAction::lie, 0, 20, 35.5, {}, 5},
        {PetAction::shake, 0, 20, 10, {}, 71},
        {PetAction::shake, 0, 20, 0, {}, 64},
        {PetAction::scratch, 0, 20, 0.39, {}, 49},
        {PetAction::lick, 0, 20, 0.4, {}, 41},
        {PetAction::stretch, 0, 20, 100, {}, 63},
        {PetAction::run, 0, 20, {}, 0.99, 79},
        {PetAction::run, 0, 20, {}, 0.0, 72},
        {PetAction::walk, 0, 20, {}, 0.99, 39},
        {PetAction::walk, 0, 20, {}, 0.5, 32},
        {PetAction::walk, 0, 24, {}, {}, 32},    // phase from the walk frame
        {PetAction::scratch, 8, 20, {}, {}, 52}, // tick 8 counts as 2 s
        {PetAction::lick, 8, 20, {}, {}, 45},
        {PetAction::sleep, 3, 20, 1, {}, 6},
        {PetAction::sit, 24, 20, 3, {}, 2},
        {PetAction::toy, 24, 20, 3, {}, 0},
        // Out-of-range inputs are held to the nearest defined frame.
        {PetAction::shake, 0, 20, -4, {}, 64},
        {PetAction::shake, 0, 20, nan, {}, 64},
        {PetAction::shake, 0, 20, infinity, {}, 71},
        {PetAction::lie, 0, 20, infinity, {}, 4},
        {PetAction::walk, 0, 20, {}, infinity, 39},
        {PetAction::walk, 0, 20, {}, -infinity, 24},
        {PetAction::run, 0, 20, {}, nan, 72},
        {PetAction::run, 0, 20, {}, 7.5, 79},
        {PetAction::lick, -20, 20, {}, {}, 40},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RealisticMotion::extendedFrame(c.action, c.tick, c.walkFrame, c.elapsed, c.phase), c.frame)
            << rawValue(c.action).toStdString() << " tick " << c.tick << " elapsed " << c.elapsed.value_or(-1)
            << " phase " << c.phase.value_or(-1);
}

TEST(WalkCycle, AdvancesAtMostATenthOfASecond)
{
    struct Case {
        double seconds;
        double size;
        bool running;
        std::optional<double> speed;
        double step;
    };
    // At size 180, walking covers 75.6 points a second and running 189, so 0.1 s gives 18.9. A
    // step is capped at 0.1 s, so 0.5 s and infinity both give 7.56, and a negative or NaN time
    // moves nothing. A speed of 300 replaces the default (30 in 0.1 s), while a negative, zero or
    // infinite speed falls back to it.
    const Case cases[] = {
        {1.0 / 60, 180, false, {}, 75.6 / 60},
        {0.1, 180, true, {}, 18.9},
        {0.5, 180, false, {}, 7.56},
        {-1, 180, false, {}, 0},
        {nan, 180, true, {}, 0},
        {infinity, 180, false, {}, 7.56},
        {0.1, 180, false, 300.0, 30},
        {0.1, 180, false, -5.0, 7.56},
        {0.1, 180, true, infinity, 18.9},
        {0.1, 180, false, 0.0, 7.56},
    };
    for (const Case &c : cases) {
        WalkCycle cycle;
        // advance returns the step and adds it to distance, which starts at zero.
        EXPECT_NEAR(cycle.advance(c.seconds, c.size, c.running, c.speed), c.step, 1e-9) << c.seconds;
        EXPECT_NEAR(cycle.distance, c.step, 1e-9);
    }
    WalkCycle second;
    for (int i = 0; i < 10; ++i)
        second.advance(0.1, 180, false);
    // Ten capped steps add up to exactly one second of walking.
    EXPECT_NEAR(second.distance, 75.6, 1e-9);
}

TEST(WalkCycle, FramesAndPhase)
{
    // At size 180 one stride is 90 points spread across frames 20 to 27. 45 points is half a
    // stride, frame 24; 90 wraps to 20; 101.25 is 11.25 points, an eighth, into the next stride,
    // frame 21.
    const std::pair<double, int> frames[] = {{0, 20}, {45, 24}, {89.9, 27}, {90, 20}, {101.25, 21}};
    for (const auto &[distance, expected] : frames)
        EXPECT_EQ(WalkCycle{distance}.frame(180), expected) << distance;
    EXPECT_EQ(WalkCycle{5}.frame(0), 20 + int(0 * 8)); // stride held at 1 point: 5 strides exactly
    // A NaN or infinite distance gives the first frame.
    EXPECT_EQ(WalkCycle{nan}.frame(180), 20);
    EXPECT_EQ(WalkCycle{infinity}.frame(180), 20);

    // phase is the fraction of a stride covered: 45 of 90 points when walking, 72 of 144 when
    // running. With a speed of 30, 15 points is already half a stride, while a negative speed is
    // ignored. A whole stride and infinity both give 0.
    EXPECT_DOUBLE_EQ(WalkCycle{45}.phase(180, false), 0.5);
    EXPECT_DOUBLE_EQ(WalkCycle{72}.phase(180, true), 0.5);
    EXPECT_DOUBLE_EQ(WalkCycle{15}.phase(180, false, 30.0), 0.5);
    EXPECT_DOUBLE_EQ(WalkCycle{45}.phase(180, false, -30.0), 0.5);
    EXPECT_DOUBLE_EQ(WalkCycle{90}.phase(180, false), 0.0);
    EXPECT_DOUBLE_EQ(WalkCycle{infinity}.phase(180, false), 0.0);
}

} // namespace
} // namespace pebbo
