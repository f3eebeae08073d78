#pragma once

#include <QColor>
#include <QString>

namespace pebbo {

// The application's fixed colours are written "#RRGGBB". The first character is dropped whatever it
// is; the rest is read as an unsigned 32-bit hexadecimal number whose low 24 bits are red, green and
// blue. Text that does not parse gives opaque black: the colour helper never fails.
QColor colorFromHex(const QString &text);

} // namespace pebbo
