/*
 * Turns colour text into an opaque QColor: the first grapheme is skipped, the rest is parsed as
 * hexadecimal into 32 bits, and the low 24 bits become red, green and blue, with black for
 * anything that does not parse.
 */
#include "store/color_hex.h"

#include <QTextBoundaryFinder>

#include <cstdint>
#include <optional>

namespace pebbo {

namespace {

std::optional<std::uint32_t> parseHex32(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + std::uint64_t(digit);
        // Checked after each digit so the 64-bit accumulator can never overflow: a ninth
        // significant digit such as "100000000" goes past 0xFFFFFFFF and fails.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return std::uint32_t(value);
}

// The first user-perceived character, so that a leading letter with a combining mark goes as one.
qsizetype firstCharacterLength(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    // A boundary finder that gives no boundary drops the whole text.
    return next > 0 ? next : text.size();
}

} // namespace

QColor colorFromHex(const QString &text)
{
    const QStringView digits = QStringView(text).mid(firstCharacterLength(text));
    // For "#FF8000" the digits "FF8000" give 0xFF8000: red 255, green 128, blue 0. A parse failure
    // gives 0, which is black.
    const std::uint32_t value = parseHex32(digits).value_or(0);
    const int red = int((value >> 16) & 0xFF);
    const int green = int((value >> 8) & 0xFF);
    const int blue = int(value & 0xFF);
    return QColor::fromRgb(red, green, blue, 255);
}

} // namespace pebbo
