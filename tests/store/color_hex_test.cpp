/*
 * Checks that colorFromHex skips the first character, reads the rest as a hexadecimal number and
 * keeps its low 24 bits as an opaque RGB colour. When the rest is empty, holds a non-hex character
 * or exceeds 32 bits, the result is opaque black.
 */
#include "store/color_hex.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(ColorFromHex, ReadsSixDigitsAfterAnyFirstCharacter)
{
    const struct {
        QString text;
        QRgb rgb;
    } cases[] = {
        {QStringLiteral("#624734"), qRgb(0x62, 0x47, 0x34)},
        {QStringLiteral("x624734"), qRgb(0x62, 0x47, 0x34)},
        {QStringLiteral("#f8F4ee"), qRgb(0xF8, 0xF4, 0xEE)},
        {QStringLiteral("#FF624734"), qRgb(0x62, 0x47, 0x34)}, // only the low 24 bits count
        {QStringLiteral("#12"), qRgb(0, 0, 0x12)},
        {QStringLiteral("#62473G"), qRgb(0, 0, 0)},
        {QStringLiteral(""), qRgb(0, 0, 0)},
        {QStringLiteral("#"), qRgb(0, 0, 0)},
        {QStringLiteral("#1FFFFFFFF"), qRgb(0, 0, 0)}, // beyond 32 bits
        {QStringLiteral("# 624734"), qRgb(0, 0, 0)},
        {QString::fromUtf8("\xe7\xba\xa2"
                           "624734"),
         qRgb(0x62, 0x47, 0x34)},
    };
    for (const auto &c : cases) {
        const QColor colour = colorFromHex(c.text);
        EXPECT_EQ(colour.rgba(), c.rgb) << c.text.toStdString();
        EXPECT_EQ(colour.alpha(), 255);
        EXPECT_EQ(colour.spec(), QColor::Rgb);
    }
    // 0x62 is 98, so the red channel read as a fraction must come to 98 / 255, about 0.384.
    EXPECT_NEAR(colorFromHex(QStringLiteral("#624734")).redF(), 0x62 / 255.0, 1e-6);
}

} // namespace
} // namespace pebbo
