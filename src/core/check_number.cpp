/*
 * Formats a double as the shortest round-tripping decimal, switching to exponent form below 1e-4
 * or above 2^54 and appending ".0" to whole numbers.
 */
#include "core/check_number.h"

#include <QLocale>

#include <cmath>

namespace pebbo {

QString checkNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const double magnitude = std::abs(value);
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1p54))
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace pebbo
