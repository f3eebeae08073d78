#include "core/fetch_throw_gesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pebbo {
namespace {

using Point = FetchGame::Point;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

std::vector<double> sampleTimes(const FetchThrowGesture &gesture)
{
    std::vector<double> times;
    for (const auto &sample : gesture.samples())
        times.push_back(sample.time);
    return times;
}

// A drag at a constant velocity sampled every 1/60 s, released at the last sample.
Point steadyThrow(Point velocity, int samples = 10)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(100, 100), 0);
    Point at(100, 100);
    for (int i = 1; i < samples; ++i) {
        at = Point(100 + velocity.x * i / 60.0, 100 + velocity.y * i / 60.0);
        gesture.move(at, i / 60.0);
    }
    return gesture.release(at, (samples - 1) / 60.0);
}

TEST(FetchThrowGesture, ReleaseWithoutBeginDoesNotThrow)
{
    FetchThrowGesture gesture;
    EXPECT_EQ(gesture.release(Point(10, 10), 1), Point(0, 0));
}

TEST(FetchThrowGesture, SteadyDragThrowsAtItsSpeed)
{
    const Point right = steadyThrow(Point(600, 0));
    EXPECT_NEAR(right.x, 600, 1e-6);
    EXPECT_NEAR(right.y, 0, 1e-6);
    const Point diagonal = steadyThrow(Point(-300, 400));
    EXPECT_NEAR(diagonal.x, -300, 1e-6);
    EXPECT_NEAR(diagonal.y, 400, 1e-6);
}

TEST(FetchThrowGesture, SlowReleaseGivesNoThrow)
{
    const struct {
        Point velocity;
        bool throws;
    } cases[] = {
        {Point(24, 0), false},  {Point(0, -24.9), false},
        {Point(15, 15), false},                        // about 21 points per second
        {Point(25.1, 0), true}, {Point(20, 20), true}, // about 28 points per second
        {Point(0, -40), true},
    };
    for (const auto &c : cases) {
        const Point result = steadyThrow(c.velocity);
        if (c.throws) {
            EXPECT_NEAR(result.x, c.velocity.x, 1e-6);
            EXPECT_NEAR(result.y, c.velocity.y, 1e-6);
        } else {
            EXPECT_EQ(result, Point(0, 0)) << c.velocity.x << " " << c.velocity.y;
        }
    }
}

TEST(FetchThrowGesture, DragThatStopsBeforeReleaseDoesNotThrow)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 0);
    for (int i = 1; i <= 6; ++i)
        gesture.move(Point(20.0 * i, 0), i / 60.0);
    // Holding still for the last 0.1 s: every sample of the window repeats the position before it.
    for (int i = 7; i <= 12; ++i)
        gesture.move(Point(120, 0), i / 60.0);
    EXPECT_EQ(gesture.release(Point(120, 0), 12 / 60.0), Point(0, 0));
}

TEST(FetchThrowGesture, LateFlickCountsMost)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 0);
    for (int i = 1; i <= 8; ++i)
        gesture.move(Point(i * 1.0, 0), i / 60.0); // 60 points per second
    gesture.move(Point(8 + 20, 0), 9 / 60.0);      // 1200 points per second
    const Point result = gesture.release(Point(28, 0), 9 / 60.0);
    // An unweighted mean over the last 0.075 s would be about 313 points per second.
    EXPECT_GT(result.x, 600);
    EXPECT_LT(result.x, 700);
    EXPECT_EQ(result.y, 0);
}

TEST(FetchThrowGesture, WeighsPairsByTheirPartOfTheWindowAndDecay)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 0);
    gesture.move(Point(10, 0), 0.05); // 200 points per second; 0.025 s of it lies in the window
    gesture.move(Point(10, 30), 0.1); // 600 points per second upward
    const Point result = gesture.release(Point(10, 30), 0.1);
    const double release = 0.1;
    const double w1 = 0.025 * std::exp(-(release - (0.05 + 0.025) / 2) / 0.025);
    const double w2 = 0.05 * std::exp(-(release - (0.1 + 0.05) / 2) / 0.025);
    EXPECT_NEAR(result.x, w1 * 200 / (w1 + w2), 1e-9);
    EXPECT_NEAR(result.y, w2 * 600 / (w1 + w2), 1e-9);
}

TEST(FetchThrowGesture, SkipsPairsTooLongOrTooShort)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 0);
    gesture.move(Point(100, 0), 0.2);
    EXPECT_EQ(gesture.release(Point(100, 0), 0.2), Point(0, 0));

    // The release 0.0005 s after the last sample adds a pair shorter than 1 ms, which is skipped.
    gesture.begin(Point(0, 0), 0);
    gesture.move(Point(10, 0), 0.05);
    const Point result = gesture.release(Point(500, 0), 0.0505);
    EXPECT_NEAR(result.x, 200, 1e-9);
}

TEST(FetchThrowGesture, IgnoresSamplesNotLaterThanTheNewest)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 1);
    gesture.move(Point(5, 0), 1.01);
    gesture.move(Point(50, 0), 1.01);
    gesture.move(Point(50, 0), 1.0);
    gesture.move(Point(nan, 0), 1.02);
    gesture.move(Point(0, infinity), 1.02);
    gesture.move(Point(1, 1), nan);
    ASSERT_EQ(gesture.samples().size(), 2u);
    EXPECT_EQ(gesture.samples().back().point, Point(5, 0));

    // A release earlier than the newest sample, or not finite, gives no throw and ends the gesture.
    EXPECT_EQ(gesture.release(Point(100, 0), 1.005), Point(0, 0));
    EXPECT_TRUE(gesture.samples().empty());
    gesture.begin(Point(0, 0), 1);
    gesture.move(Point(5, 0), 1.01);
    EXPECT_EQ(gesture.release(Point(nan, 0), 1.02), Point(0, 0));
    EXPECT_TRUE(gesture.samples().empty());
}

TEST(FetchThrowGesture, KeepsRoughlyTheLastTwelveHundredths)
{
    FetchThrowGesture gesture;
    gesture.begin(Point(0, 0), 0.00);
    for (const double time : {0.05, 0.10, 0.15, 0.20})
        gesture.move(Point(time * 100, 0), time);
    EXPECT_EQ(sampleTimes(gesture), (std::vector<double>{0.05, 0.10, 0.15, 0.20}));

    // A long pause never leaves fewer than two samples.
    gesture.move(Point(30, 0), 5.0);
    EXPECT_EQ(sampleTimes(gesture), (std::vector<double>{0.20, 5.0}));

    gesture.begin(Point(0, 0), 10);
    EXPECT_EQ(sampleTimes(gesture), (std::vector<double>{10}));
    EXPECT_EQ(gesture.release(Point(0, 0), 10), Point(0, 0));
    EXPECT_TRUE(gesture.samples().empty());
}

} // namespace
} // namespace pebbo
