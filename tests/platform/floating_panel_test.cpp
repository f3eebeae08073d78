/*
 * Tests the click-through shape the panel builds from an image's opaque pixels, and the window
 * flags that keep it frameless, on top and out of focus.
 */
#include "platform/floating_panel.h"

#include <gtest/gtest.h>

#include <QPainter>

using pebbo::FloatingPanel;

TEST(FloatingPanel, InputShapeCoversOnlyOpaquePixelsAndMergesEqualRows)
{
    QImage image(10, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(2, 1, 3, 4), Qt::black);   // rows 1-4: one run 2..4
    painter.fillRect(QRect(7, 3, 2, 2), Qt::black);   // rows 3-4 gain a second run 7..8
    painter.fillRect(QRect(0, 7, 1, 1), QColor(0, 0, 0, 10)); // faint pixel below the threshold
    painter.end();

    // With threshold 16 the alpha-10 pixel drops out; rows 1-2 share one run and merge, and rows
    // 3-4 share two runs that merge into two more rectangles. With threshold 1 that pixel joins as
    // a fourth rectangle.
    const QList<QRect> rects = FloatingPanel::opaqueRectangles(image, 16);
    const QList<QRect> expected = {QRect(2, 1, 3, 2), QRect(2, 3, 3, 2), QRect(7, 3, 2, 2)};
    EXPECT_EQ(rects, expected);
    EXPECT_EQ(FloatingPanel::opaqueRectangles(image, 1).size(), 4);
}

TEST(FloatingPanel, IsAFramelessToolThatNeverTakesFocus)
{
    FloatingPanel panel;
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    panel.setIgnoresMouseEvents(true);
    EXPECT_TRUE(panel.ignoresMouseEvents());
}
