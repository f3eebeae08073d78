#include "checks/local/motion_run.h"

#include "checks/local/local_check_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace pebbo {
namespace {

TEST(MotionRunTest, NumbersAreShortestWithAFractionalDigit)
{
    const std::vector<std::pair<double, QString>> cases{
        {1, QStringLiteral("1.0")},
        {-1, QStringLiteral("-1.0")},
        {160, QStringLiteral("160.0")},
        {-160, QStringLiteral("-160.0")},
        {100.8, QStringLiteral("100.8")},
        // 0.42 * 120 * 2 computed in steps is not exactly 100.8; the text must read back the same.
        {100.80000000000001, QStringLiteral("100.80000000000001")},
        {-100.80034, QStringLiteral("-100.80034")},
        // More than 15 significant digits are kept, and tiny or huge magnitudes take an exponent.
        {0.30000000000000004, QStringLiteral("0.30000000000000004")},
        {0.0001, QStringLiteral("0.0001")},
        {0.00001, QStringLiteral("1e-05")},
        {1e16, QStringLiteral("10000000000000000.0")},
        {1e20, QStringLiteral("1e+20")},
        {0, QStringLiteral("0.0")},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(checkNumber(value), text) << text.toStdString();
        EXPECT_EQ(checkNumber(value).toDouble(), value);
    }
    EXPECT_EQ(MotionRun::point(QPointF(160, 160)), QStringLiteral("(160.0, 160.0)"));
    EXPECT_EQ(MotionRun::point(QPointF(-160, -160)), QStringLiteral("(-160.0, -160.0)"));
    EXPECT_EQ(MotionRun::point(QPointF(260, 120)), QStringLiteral("(260.0, 120.0)"));
}

TEST(MotionRunTest, TravelMustGoTheWalksWayAtTheExpectedDistance)
{
    EXPECT_TRUE(MotionRun::travelsAsExpected(100.8, 1));
    EXPECT_TRUE(MotionRun::travelsAsExpected(-100.8, -1));
    // The wrong way, no travel, and the window's own edges fail.
    EXPECT_FALSE(MotionRun::travelsAsExpected(-100.8, 1));
    EXPECT_FALSE(MotionRun::travelsAsExpected(0, -1));
    EXPECT_FALSE(MotionRun::travelsAsExpected(98, 1));
    EXPECT_FALSE(MotionRun::travelsAsExpected(-104, -1));

    EXPECT_TRUE(MotionRun::symmetric(100.8, -100.81));
    EXPECT_FALSE(MotionRun::symmetric(100.8, -98.8));
    EXPECT_FALSE(MotionRun::symmetric(100.8, 100.8));
}

TEST(MotionRunTest, ManualMovesFollowTheOffsetAtTheirSpeed)
{
    EXPECT_TRUE(MotionRun::followsOffset(QPointF(160, 160), QPointF(35.6, 35.6)));
    EXPECT_TRUE(MotionRun::followsOffset(QPointF(-160, -160), QPointF(-35.6, -35.6)));
    // Only sideways, or not at all, is not the diagonal asked for.
    EXPECT_FALSE(MotionRun::followsOffset(QPointF(160, 160), QPointF(50.4, 0)));
    EXPECT_FALSE(MotionRun::followsOffset(QPointF(260, 120), QPointF(0, 0)));

    // 50.4 points of walking and 126 of running in a second; the windows are exclusive.
    EXPECT_TRUE(MotionRun::withinSpeed(QPointF(35.638, 35.638), 48, 54));
    EXPECT_TRUE(MotionRun::withinSpeed(QPointF(114.4, 52.8), 120, 130));
    EXPECT_FALSE(MotionRun::withinSpeed(QPointF(48, 0), 48, 54));
    EXPECT_FALSE(MotionRun::withinSpeed(QPointF(0, 54), 48, 54));
    EXPECT_FALSE(MotionRun::withinSpeed(QPointF(0, 0), 48, 54));
}

TEST(MotionRunTest, BoundsGrowByAPointWithHighEdgesLeftOut)
{
    // y up: x 10...110, y 20...220.
    const QRectF bounds(10, 20, 100, 200);
    const std::vector<std::pair<QPointF, bool>> cases{
        {QPointF(60, 120), true},   {QPointF(9, 19), true},          {QPointF(110.5, 220.5), true},
        {QPointF(8.9, 120), false}, {QPointF(111, 120), false},      {QPointF(60, 18.9), false},
        {QPointF(60, 221), false},  {QPointF(110.99, 220.99), true},
    };
    for (const auto &[origin, inside] : cases)
        EXPECT_EQ(MotionRun::insideGrownBounds(origin, bounds), inside) << origin.x() << "," << origin.y();
}

TEST(MotionRunTest, QuietRestVerdicts)
{
    for (const int seconds : {719, 720, 721})
        EXPECT_TRUE(MotionRun::sleepsMostOfCycle(seconds)) << seconds;
    for (const int seconds : {0, 718, 722, 900})
        EXPECT_FALSE(MotionRun::sleepsMostOfCycle(seconds)) << seconds;
    EXPECT_TRUE(MotionRun::holdsPosture(1));
    EXPECT_TRUE(MotionRun::holdsPosture(2));
    // A pet that changes posture every few seconds.
    EXPECT_FALSE(MotionRun::holdsPosture(3));
    EXPECT_FALSE(MotionRun::holdsPosture(300));
}

} // namespace
} // namespace pebbo
