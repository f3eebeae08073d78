#include "local/desktop_pet_rules.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextLayout>

namespace pebbo {
namespace {

using namespace DesktopPetRules;

TEST(DesktopPetRules, PanelSizesLeaveRoomForPetAndBubble)
{
    const struct {
        double size;
        QSizeF panel;
    } cases[] = {{110, {165, 236}}, {180, {242, 327}}, {260, {346, 431}}};
    for (const auto &c : cases)
        EXPECT_EQ(panelSize(c.size), c.panel) << c.size;
}

TEST(DesktopPetRules, MovementBoundsKeepThePanelOnScreen)
{
    const QRectF visible(0, 40, 1920, 1000); // y from 40 up to 1040
    const QRectF bounds = movementBounds(visible, QSizeF(242, 327), false, 500, 600);
    EXPECT_DOUBLE_EQ(bounds.left(), 0);
    EXPECT_DOUBLE_EQ(bounds.top(), 50);
    EXPECT_DOUBLE_EQ(bounds.right(), 1920 - 242);
    EXPECT_DOUBLE_EQ(bounds.bottom(), 1040 - 327);
}

TEST(DesktopPetRules, BottomOnlyIsAStripAroundTheAnchor)
{
    const QRectF visible(0, 40, 1920, 1000);
    const QRectF strip = movementBounds(visible, QSizeF(242, 327), true, 900, 600);
    EXPECT_DOUBLE_EQ(strip.height(), 0);
    EXPECT_DOUBLE_EQ(strip.top(), 50);
    EXPECT_DOUBLE_EQ(strip.left(), 600);
    EXPECT_DOUBLE_EQ(strip.right(), 1200);

    // Near the right edge the strip ends where the panel still fits.
    const QRectF edge = movementBounds(visible, QSizeF(242, 327), true, 1800, 600);
    EXPECT_DOUBLE_EQ(edge.left(), 1500);
    EXPECT_DOUBLE_EQ(edge.right(), 1920 - 242);
    // Beyond it, the strip shrinks to nothing rather than turning round.
    const QRectF beyond = movementBounds(visible, QSizeF(242, 327), true, 2600, 100);
    EXPECT_DOUBLE_EQ(beyond.width(), 0);
    EXPECT_DOUBLE_EQ(beyond.left(), 1920 - 242);
}

TEST(DesktopPetRules, ClampKeepsTheLowerBoundWhenThePanelIsTooLarge)
{
    const QRectF small(100, 100, 200, 200);
    EXPECT_EQ(clampPosition(QPointF(500, 500), small, QSizeF(346, 431)), QPointF(100, 104));
    EXPECT_EQ(clampPosition(QPointF(-50, 0), QRectF(0, 0, 1920, 1080), QSizeF(242, 327)), QPointF(0, 4));
    EXPECT_EQ(clampPosition(QPointF(5000, 5000), QRectF(0, 0, 1920, 1080), QSizeF(242, 327)),
              QPointF(1920 - 242, 1080 - 327));
}

TEST(DesktopPetRules, RoutesTurnAtTheEdges)
{
    const QRectF bounds(0, 10, 1678, 743);
    // 30 points from the left bound: to the right, at least 100 points away, whatever came before.
    for (double last : {-1.0, 1.0}) {
        const RouteRange range = routeRange(30, bounds, last);
        EXPECT_TRUE(range.rightward);
        EXPECT_DOUBLE_EQ(range.low, 130);
        EXPECT_DOUBLE_EQ(range.high, 1678);
    }
    // After a rightward route: back to the left.
    const RouteRange left = routeRange(800, bounds, 1);
    EXPECT_FALSE(left.rightward);
    EXPECT_DOUBLE_EQ(left.low, 0);
    EXPECT_DOUBLE_EQ(left.high, 700);
    // After a leftward route with room on the right: to the right.
    EXPECT_TRUE(routeRange(800, bounds, -1).rightward);
    // Close to the right bound after a leftward route: to the left.
    EXPECT_FALSE(routeRange(1660, bounds, -1).rightward);
}

TEST(DesktopPetRules, ALateFrameMovesAtMostATenthOfASecond)
{
    EXPECT_DOUBLE_EQ(frameTravelTime(2.0, 1000, 180, false), 0.1);
    EXPECT_DOUBLE_EQ(frameTravelTime(-1.0, 1000, 180, true), 0.0);
    // Never past the target: 10 points at 75.6 points per second.
    EXPECT_NEAR(frameTravelTime(0.1, 5, 180, false), 5 / (180 * 0.42), 1e-12);
}

TEST(DesktopPetRules, WalkFramesFollowTheStride)
{
    EXPECT_EQ(walkFrame(0, 180, false).frame, 20);
    EXPECT_EQ(walkFrame(45, 180, false).frame, 24); // half of a 90-point stride
    EXPECT_EQ(walkFrame(89.9, 180, false).frame, 27);
    EXPECT_EQ(walkFrame(72, 180, true).frame, 24); // half of a 144-point running stride
}

TEST(DesktopPetRules, DragStartsBeyondFourPoints)
{
    EXPECT_FALSE(isDrag(QPointF(3, 1)));
    EXPECT_FALSE(isDrag(QPointF(-2, -2)));
    EXPECT_TRUE(isDrag(QPointF(3, 2)));
    EXPECT_TRUE(isDrag(QPointF(0, -4.5)));
}

TEST(DesktopPetRules, RunningPetIsDrawnLarger)
{
    const QSizeF view(242, 327);
    const QRectF sitting = dogRect(QSizeF(400, 400), view, 180, false);
    const QRectF running = dogRect(QSizeF(400, 400), view, 180, true);
    EXPECT_NEAR(sitting.width(), 201.6, 1e-9);
    EXPECT_NEAR(running.width(), sitting.width() * 1.15, 1e-9);
    EXPECT_DOUBLE_EQ(sitting.top(), 5);
    EXPECT_NEAR(sitting.center().x(), 121, 1e-9);
    // A wide picture keeps its aspect ratio.
    EXPECT_NEAR(dogRect(QSizeF(400, 200), view, 180, false).height(), 100.8, 1e-9);
    // The bubble always fits in the panel.
    for (double size : {110.0, 180.0, 260.0}) {
        const QSizeF panel = panelSize(size);
        const QRectF dog = dogRect(QSizeF(1, 1), panel, size, true);
        EXPECT_LE(bubbleRect(panel, dog).bottom(), panel.height()) << size;
    }
}

TEST(DesktopPetRules, OnlyTheSpeakerShowsBadgeOrBubble)
{
    using P = ReminderPresentation;
    const struct {
        bool speaks;
        P presentation;
        bool dnd;
        bool hint;
        Overlay expected;
    } cases[] = {
        {false, P::bubble, false, true, Overlay::none},   {true, P::badge, true, false, Overlay::badge},
        {true, P::bubble, false, false, Overlay::bubble}, {true, P::none, false, true, Overlay::bubble},
        {true, P::none, true, true, Overlay::none},       {true, P::none, false, false, Overlay::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(overlay(c.speaks, c.presentation, c.dnd, c.hint), c.expected);
}

TEST(DesktopPetRules, HitTestReadsThePictureAsDrawn)
{
    // Left column opaque, right column transparent; one pixel at the 0.15 border.
    QImage pixels(2, 2, QImage::Format_RGBA8888);
    pixels.fill(Qt::transparent);
    pixels.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    pixels.setPixelColor(0, 1, QColor(0, 0, 0, 255));
    const QRectF dog(10, 10, 100, 100);
    EXPECT_TRUE(interactive(QPointF(30, 50), dog, {}, {}, pixels, false));
    EXPECT_FALSE(interactive(QPointF(80, 50), dog, {}, {}, pixels, false));
    // Mirrored: the right half of the view now shows the opaque column.
    EXPECT_FALSE(interactive(QPointF(30, 50), dog, {}, {}, pixels, true));
    EXPECT_TRUE(interactive(QPointF(80, 50), dog, {}, {}, pixels, true));
    // Outside the picture, or without pixels: nothing, except on the badge or bubble.
    EXPECT_FALSE(interactive(QPointF(5, 5), dog, {}, {}, pixels, false));
    EXPECT_FALSE(interactive(QPointF(30, 50), dog, {}, {}, QImage(), false));
    EXPECT_TRUE(interactive(QPointF(50, 130), dog, QRectF(40, 120, 26, 29), {}, QImage(), false));
    EXPECT_TRUE(interactive(QPointF(200, 130), dog, {}, QRectF(4, 120, 234, 72), QImage(), false));

    // Row 0 of the bitmap is the top of the picture (y up in the view).
    QImage rows(1, 2, QImage::Format_RGBA8888);
    rows.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    rows.setPixelColor(0, 1, QColor(0, 0, 0, 38)); // 0.149: not part of the pet
    EXPECT_TRUE(interactive(QPointF(50, 100), dog, {}, {}, rows, false));
    EXPECT_FALSE(interactive(QPointF(50, 20), dog, {}, {}, rows, false));
    rows.setPixelColor(0, 1, QColor(0, 0, 0, 39)); // 0.153
    EXPECT_TRUE(interactive(QPointF(50, 20), dog, {}, {}, rows, false));
}

} // namespace
} // namespace pebbo

namespace pebbo {

namespace {

// The wrapped lines of a text as QPainter::drawText lays them out at a width.
QStringList wrappedLines(const QFont &font, const QString &text, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

TEST(DesktopPetRules, BubbleTextWrapsIntoEvenLines)
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    const QString phrase = QStringLiteral("起来走两步，回来再摸摸我。");
    // A width that leaves the last character and its stop alone on the second line.
    const double width = metrics.horizontalAdvance(phrase.left(11)) + 1;
    ASSERT_EQ(wrappedLines(font, phrase, width).size(), 2);
    ASSERT_LE(wrappedLines(font, phrase, width).last().size(), 2);

    const double balanced = DesktopPetRules::balancedWrapWidth(metrics, phrase, width);
    const QStringList lines = wrappedLines(font, phrase, balanced);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_GE(lines.last().size(), 5) << lines.join(u'|').toStdString();
    // Narrowest: a little less and a third line starts.
    EXPECT_EQ(wrappedLines(font, phrase, balanced - 2).size(), 3);

    // A text that fits on one line keeps one line, and an empty text asks for no width it lacks.
    const QString shortText = QStringLiteral("点击收起");
    EXPECT_EQ(wrappedLines(font, shortText, DesktopPetRules::balancedWrapWidth(metrics, shortText, width)).size(), 1);
    EXPECT_LE(DesktopPetRules::balancedWrapWidth(metrics, QString(), width), width);
    // A character with its stop cannot be broken: the width still holds both.
    const QString bark = QStringLiteral("汪。");
    const double barkWidth = DesktopPetRules::balancedWrapWidth(metrics, bark, width);
    EXPECT_GE(barkWidth + 0.5, metrics.horizontalAdvance(bark));
    EXPECT_EQ(wrappedLines(font, bark, barkWidth).size(), 1);
}

} // namespace pebbo
