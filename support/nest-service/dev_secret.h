#pragma once

#include <QByteArray>
#include <QString>

namespace pebbo {

// Randomness and comparisons for the development service's ids, tokens and passwords.
namespace DevSecret {

// Lower-case hexadecimal text of `bytes` random bytes (32 hexadecimal digits for 16 bytes).
QString randomHex(int bytes);

// Random text of `length` characters from an alphabet without look-alike characters.
QString randomCode(int length);

// Compares two texts in time that depends only on their lengths.
bool equalTexts(const QString &a, const QString &b);

// Whether a text is exactly `count` lower-case hexadecimal digits.
bool isHex(const QString &text, int count);

} // namespace DevSecret

} // namespace pebbo
