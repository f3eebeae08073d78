/*
 * Checks how NestPalette turns a NestDecoration into page, sidebar, accent, text, card and ink
 * colours, and how widgets find a palette that was set on an ancestor. The helpers build a
 * decoration from two hex texts and print colours as uppercase #RRGGBB, so results compare
 * directly with stored hex strings. The numeric cases pin the thresholds: page lightness decides
 * dark mode and the text colour, and sidebar lightness decides the accent and the ink.
 */
#include "companion/nest_palette.h"

#include "store/color_hex.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace pebbo;

namespace {

// Leaves the style at its default, so the palette is built from the two stored colours.
NestDecoration original(const QString &sidebar, const QString &page)
{
    NestDecoration decoration;
    decoration.sidebarHex = sidebar;
    decoration.pageHex = page;
    return decoration;
}

QString hex(const QColor &color)
{
    // QColor::name gives lowercase hex, so the result is upper-cased to match the stored texts.
    return color.name(QColor::HexRgb).toUpper();
}

} // namespace

TEST(NestPalette, DefaultDecorationGivesTheEnvironmentDefault)
{
    const NestPalette palette{NestDecoration()};
    EXPECT_EQ(palette, NestPalette::defaultPalette());
    EXPECT_EQ(hex(palette.pageNS), "#F8F4EE");
    EXPECT_EQ(hex(palette.sideNS), "#624734");
    EXPECT_FALSE(palette.dark);
    EXPECT_EQ(hex(palette.accent()), "#624734");
    EXPECT_EQ(hex(palette.text()), "#3F3027");
    EXPECT_NEAR(NestPalette::lightness(palette.sideNS), 0.074, 0.002);
}

TEST(NestPalette, DarkThresholdBetweenGrey117And118)
{
    // Grey 117 has a lightness of about 0.1779 and counts as dark; grey 118 is about 0.1812 and
    // counts as light, so the cut lies between them.
    const NestPalette dark{original("#624734", "#757575")};
    EXPECT_NEAR(NestPalette::lightness(dark.pageNS), 0.1779, 0.0005);
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(dark.accent(), QColor(Qt::white));
    EXPECT_EQ(dark.text(), QColor(Qt::white));
    const QColor surface = dark.cardSurface();
    // A dark page's card surface is the page colour scaled by 0.88: 117/255 × 0.88 ≈ 0.404 per
    // channel.
    EXPECT_NEAR(surface.redF(), 117 / 255.0 * 0.88, 0.003);
    EXPECT_NEAR(surface.blueF(), 117 / 255.0 * 0.88, 0.003);

    const NestPalette light{original("#624734", "#767676")};
    EXPECT_NEAR(NestPalette::lightness(light.pageNS), 0.1812, 0.0005);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(light.text(), QColor(Qt::black));
    // A light page gets plain white cards and black text.
    EXPECT_EQ(light.cardSurface(), QColor(Qt::white));
}

// Between the dark cut and a page lightness of 0.45 the text turns black; above 0.45 the brown
// text of the default palette is kept.
TEST(NestPalette, TextColourFollowsPageLightness)
{
    EXPECT_EQ(hex(NestPalette(original("#624734", "#B4B4B4")).text()), "#3F3027");    // about 0.456
    EXPECT_EQ(NestPalette(original("#624734", "#A0A0A0")).text(), QColor(Qt::black)); // below 0.45
}

TEST(NestPalette, AccentThresholdOfTheSidebarAt0_3)
{
    // #949494 has a lightness just under 0.3 and is used as the accent itself; #959595 is just
    // over it, so the accent falls back to #624734.
    EXPECT_EQ(hex(NestPalette(original("#949494", "#F8F4EE")).accent()), "#949494");
    EXPECT_EQ(hex(NestPalette(original("#959595", "#F8F4EE")).accent()), "#624734");
}

TEST(NestPalette, PetStylesIgnoreTheStoredColours)
{
    // The stored colours are set to black to show that both pet styles replace them with their own
    // fixed colours.
    NestDecoration decoration = original("#000000", "#000000");
    decoration.style = NestStyle::pebbo;
    const NestPalette pebbo(decoration);
    EXPECT_EQ(hex(pebbo.pageNS), "#FFF5E5");
    EXPECT_EQ(hex(pebbo.sideNS), "#825A3F");
    EXPECT_EQ(hex(pebbo.accent()), "#8B5737");
    EXPECT_EQ(hex(pebbo.text()), "#3F3027");
    EXPECT_FALSE(pebbo.dark);
    decoration.style = NestStyle::dusto;
    const NestPalette dusto(decoration);
    EXPECT_EQ(hex(dusto.pageNS), "#EDF2F8");
    EXPECT_EQ(hex(dusto.sideNS), "#303B4B");
    EXPECT_EQ(hex(dusto.accent()), "#486585");
    EXPECT_EQ(hex(dusto.text()), "#2D3845");
    EXPECT_EQ(dusto.sidebarInk(), QColor(Qt::white));
}

TEST(NestPalette, SidebarInkThreshold)
{
    // Exactly 0.179 gets white ink; a hair above gets black.
    QColor exact = QColor::fromRgbF(0.4613f, 0.4613f, 0.4613f);
    // Bisects grey levels between 0.3 and 0.6 for 60 steps, keeping low at or below a lightness of
    // 0.179, so exact ends as the lightest grey found that still gets white ink.
    double low = 0.3, high = 0.6;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        const QColor grey = QColor::fromRgbF(float(mid), float(mid), float(mid));
        (NestPalette::lightness(grey) > 0.179 ? high : low) = mid;
        exact = QColor::fromRgbF(float(low), float(low), float(low));
    }
    EXPECT_LE(NestPalette::lightness(exact), 0.179);
    EXPECT_EQ(NestPalette::inkOn(exact), QColor(Qt::white));
    // Grey 118 lies above the ink threshold, so its ink is black.
    EXPECT_EQ(NestPalette::inkOn(QColor(118, 118, 118)), QColor(Qt::black));
    EXPECT_EQ(NestPalette::inkOn(Qt::white), QColor(Qt::black));
}

// Before anything is set, a widget reads the default palette. Once a palette is set on the host,
// even a grandchild reads it.
TEST(NestPalette, WidgetsReadThePaletteTheirHostHandsDown)
{
    QWidget host;
    auto *child = new QWidget(&host);
    auto *grandchild = new QWidget(child);
    EXPECT_EQ(nestPalette(grandchild), NestPalette::defaultPalette());
    NestDecoration decoration;
    decoration.style = NestStyle::dusto;
    setNestPalette(&host, NestPalette(decoration));
    EXPECT_EQ(nestPalette(grandchild).style, NestStyle::dusto);
}
