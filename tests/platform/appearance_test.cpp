/*
 * Tests the application's look switching: the raw names and how they parse, the light and dark
 * palettes, what apply sets on the application, and pinLight. pinLight keeps a widget and its
 * children in a light palette while the application turns dark.
 */
#include "platform/appearance.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using pebbo::Appearance;

namespace {

// Every test leaves the application in the light look it found.
class AppearanceTest : public ::testing::Test {
protected:
    // apply changes the style and palette of the whole process, so without this reset the next
    // test would start in whatever look the last one left.
    void TearDown() override { Appearance::apply(Appearance::Name::light); }
};

double lightness(const QColor &colour)
{
    // HSL lightness runs from 0 to 1, so text under 0.3 on a ground over 0.8 means clearly dark on
    // clearly light.
    return colour.toHsl().lightnessF();
}

} // namespace

TEST_F(AppearanceTest, RawNamesRoundTripAndUnknownTextIsRefused)
{
    const struct {
        Appearance::Name name;
        const char *raw;
    } cases[] = {{Appearance::Name::light, "light"}, {Appearance::Name::dark, "dark"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Appearance::rawValue(c.name), QLatin1String(c.raw));
        EXPECT_EQ(Appearance::fromRaw(QLatin1String(c.raw)), c.name);
    }
    // Parsing is exact: empty text, different case, unknown names and a trailing space are all
    // refused.
    for (const char *text : {"", "Light", "aqua", "darkAqua", "dark "})
        EXPECT_FALSE(Appearance::fromRaw(QLatin1String(text)).has_value()) << text;
}

TEST_F(AppearanceTest, LooksHaveDarkOrLightTextOnTheOppositeGround)
{
    const QPalette light = Appearance::palette(Appearance::Name::light);
    const QPalette dark = Appearance::palette(Appearance::Name::dark);
    EXPECT_LT(lightness(light.color(QPalette::WindowText)), 0.3);
    EXPECT_GT(lightness(light.color(QPalette::Window)), 0.8);
    EXPECT_GT(lightness(dark.color(QPalette::WindowText)), 0.8);
    EXPECT_LT(lightness(dark.color(QPalette::Window)), 0.3);
    for (const QPalette &palette : {light, dark}) {
        // All three colour groups must set these roles explicitly, so none of them falls back to
        // the style's defaults.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (const auto role :
                 {QPalette::WindowText, QPalette::Base, QPalette::PlaceholderText, QPalette::Shadow})
                EXPECT_TRUE(palette.isBrushSet(group, role)) << group << " " << role;
        }
    }
}

TEST_F(AppearanceTest, ApplyGivesTheApplicationFusionAndThePalette)
{
    Appearance::apply(Appearance::Name::dark);
    EXPECT_EQ(Appearance::current(), Appearance::Name::dark);
    // apply also sets the Fusion style; the name is lower-cased before comparing so a difference
    // in case does not matter.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              Appearance::palette(Appearance::Name::dark).color(QPalette::Window));
    Appearance::apply(Appearance::Name::light);
    EXPECT_EQ(Appearance::current(), Appearance::Name::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText),
              Appearance::palette(Appearance::Name::light).color(QPalette::WindowText));
}

// A card pinned to light keeps its own colours and the light rest in the dark look, and so do the
// labels inside it; a widget that is not pinned turns dark.
TEST_F(AppearanceTest, PinnedPanelKeepsItsLightPaletteInTheDarkLook)
{
    const QColor paper(0xFB, 0xF7, 0xEE);
    const QColor ink(0x4A, 0x3B, 0x2E);
    QPalette own;
    own.setColor(QPalette::Window, paper);
    own.setColor(QPalette::WindowText, ink);

    QWidget card;
    // The card is pinned while the application is still light, before any switch.
    Appearance::pinLight(&card, own);
    auto *label = new QLabel(QStringLiteral("朋友来敲门"), &card);

    // Going dark, then light, then dark again checks that the pin holds across repeated switches,
    // not just the first one.
    for (const Appearance::Name name :
         {Appearance::Name::dark, Appearance::Name::light, Appearance::Name::dark}) {
        Appearance::apply(name);
        SCOPED_TRACE(qPrintable(Appearance::rawValue(name)));
        // A fresh unpinned widget made after each apply shows the application's current look.
        const QWidget loose;
        EXPECT_EQ(card.palette().color(QPalette::Window), paper);
        EXPECT_EQ(card.palette().color(QPalette::WindowText), ink);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), ink);
        // A role the card did not set comes from the light look, not the application's.
        EXPECT_EQ(card.palette().color(QPalette::Text),
                  Appearance::palette(Appearance::Name::light).color(QPalette::Text));
        // QPalette::setColor without a group sets every group, so disabled text keeps the card's
        // ink as well.
        EXPECT_EQ(card.palette().color(QPalette::Disabled, QPalette::WindowText), ink);
        EXPECT_EQ(loose.palette().color(QPalette::WindowText),
                  Appearance::palette(name).color(QPalette::WindowText));
    }
}

TEST_F(AppearanceTest, PinningWithoutOwnRolesGivesTheLightLook)
{
    QWidget panel;
    Appearance::apply(Appearance::Name::dark);
    // The panel is pinned after the dark look is already applied, so the light palette has to
    // replace what the panel inherited.
    Appearance::pinLight(&panel);
    const QPalette light = Appearance::palette(Appearance::Name::light);
    for (const auto role :
         {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Mid})
        EXPECT_EQ(panel.palette().color(role), light.color(role)) << role;
    // A null widget must be accepted without crashing.
    Appearance::pinLight(nullptr);
}
