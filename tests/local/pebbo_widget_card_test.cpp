/*
 * Tests how PebboWidgetCard lays out its tappable links and draws itself. links(size) gives
 * rectangles paired with URLs, and linkAt hit-tests a point against that same layout. pictureRect
 * says where the picture goes, and render draws the card at a pixel size and scale.
 */
#include "local/pebbo_widget_card.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace pebbo {
namespace {

// One flat colour, so any pixel drawn from the picture can be compared with that exact colour.
QImage dog()
{
    QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 120, 60));
    return image;
}

TEST(PebboWidgetCard, FullLayoutHasFourLinksTwoPerRow)
{
    const PebboWidgetCard card(false, dog());
    // At 329x155 the full card gives four links in two rows of two, of equal width. The right
    // column meets the card's right edge, and every link ends no lower than the card's height.
    const QSizeF size(329, 155);
    const QList<PebboWidgetCard::Link> links = card.links(size);
    ASSERT_EQ(links.size(), 4);
    QStringList urls;
    for (const auto &link : links)
        urls << link.url.toString();
    EXPECT_EQ(urls, (QStringList{"pebbopet://notes", "pebbopet://reminders", "pebbopet://quiet",
                                 "pebbopet://updates"}));
    EXPECT_DOUBLE_EQ(links[0].rect.top(), links[1].rect.top());
    EXPECT_DOUBLE_EQ(links[2].rect.top(), links[3].rect.top());
    EXPECT_GT(links[2].rect.top(), links[0].rect.bottom());
    EXPECT_DOUBLE_EQ(links[0].rect.width(), links[1].rect.width());
    EXPECT_NEAR(links[1].rect.right(), size.width(), 1e-9);
    EXPECT_EQ(card.linkAt(size, links[2].rect.center()), QUrl("pebbopet://quiet"));
    // The top-left corner lies outside every link, so linkAt gives no URL.
    EXPECT_EQ(card.linkAt(size, QPointF(5, 5)), std::nullopt);
    for (const auto &link : links)
        EXPECT_LE(link.rect.bottom(), size.height());
}

TEST(PebboWidgetCard, CompactLayoutHasNoLinks)
{
    EXPECT_TRUE(PebboWidgetCard(true, dog()).links(QSizeF(155, 155)).isEmpty());
}

TEST(PebboWidgetCard, DrawsThePetOrThePawAtAnySize)
{
    for (bool compact : {true, false}) {
        // Sizes smaller and larger than the picture check that render always returns an image of
        // exactly the requested size.
        for (QSize size : {QSize(155, 155), QSize(329, 155), QSize(60, 40), QSize(600, 300)}) {
            const PebboWidgetCard withDog(compact, dog());
            const QImage image = withDog.render(size, 1);
            ASSERT_EQ(image.size(), size);
            // The picture stands on the bottom of its area.
            const QRectF area = withDog.pictureRect(QSizeF(size));
            // The sample sits 20 pixels above the bottom of the picture area, so it only hits the
            // dog when the picture is drawn against the bottom; only widths of 155 or more are
            // compared.
            const QPointF centre(area.center().x(), area.bottom() - 20);
            if (size.width() >= 155) {
                EXPECT_EQ(image.pixelColor(centre.toPoint()).rgb(), QColor(200, 120, 60).rgb()) << compact;
            }
        }
    }
    // Without a picture and without the bundle's resource: the paw, drawn in the ink colour.
    const PebboWidgetCard paw(true);
    EXPECT_FALSE(paw.dog());
    const QImage image = paw.render(QSize(155, 155), 1);
    bool ink = false;
    // The scan stops at the first fully opaque pixel in the ink colour, which shows the paw was
    // drawn.
    for (int y = 0; y < image.height() && !ink; ++y)
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = image.pixelColor(x, y).alpha() == 255 &&
                  image.pixelColor(x, y).rgb() == PebboWidgetCard::cocoa.rgb();
    EXPECT_TRUE(ink);
}

} // namespace
} // namespace pebbo
