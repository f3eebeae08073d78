#include "platform/screen_space.h"

#include <gtest/gtest.h>

using pebbo::ScreenSpace;

namespace {

// A 1440x900 main screen with a 30 px top bar, and a taller 1920x1200 screen to its right whose top
// lies 300 px above the main screen's top in Qt's coordinates.
ScreenSpace twoScreens()
{
    return ScreenSpace({{QRect(0, 0, 1440, 900), QRect(0, 30, 1440, 870)},
                        {QRect(1440, -300, 1920, 1200), QRect(1440, -300, 1920, 1200)}});
}

} // namespace

TEST(ScreenSpace, MainScreenBottomLeftIsOrigin)
{
    const ScreenSpace space = twoScreens();
    EXPECT_EQ(space.fromQt(QPointF(0, 900)), QPointF(0, 0));
    EXPECT_EQ(space.mainScreen()->frame, QRectF(0, 0, 1440, 900));
    EXPECT_EQ(space.mainScreen()->visibleFrame, QRectF(0, 0, 1440, 870));
    // The taller screen reaches 300 points above the main screen's top.
    EXPECT_EQ(space.screens().at(1).frame, QRectF(1440, 0, 1920, 1200));
}

TEST(ScreenSpace, PointsAndRectanglesSurviveTheRoundTrip)
{
    const ScreenSpace space = twoScreens();
    for (const QPointF point : {QPointF(10, 20), QPointF(2000, 1100), QPointF(-5.5, 899.25)}) {
        EXPECT_EQ(space.toQt(space.fromQt(point)), point);
        EXPECT_EQ(space.fromQt(space.toQt(point)), point);
    }
    const QRectF panel(1500, 1000, 200, 150); // y-up, on the second screen
    EXPECT_EQ(space.fromQt(space.toQt(panel)), panel);
    // Its top edge is 1150 points up, i.e. 250 px above the main screen's top in Qt.
    EXPECT_EQ(space.toQt(panel), QRectF(1500, -250, 200, 150));
}

TEST(ScreenSpace, FindsTheScreenHoldingAPoint)
{
    const ScreenSpace space = twoScreens();
    EXPECT_EQ(space.screenContaining(QPointF(100, 100))->frame.width(), 1440);
    EXPECT_EQ(space.screenContaining(QPointF(1500, 1150))->frame.width(), 1920);
    EXPECT_FALSE(space.screenContaining(QPointF(100, 1000)).has_value());
}
