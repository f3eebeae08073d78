#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace pebbo {

// UUID text in the canonical 8-4-4-4-12 form, upper case, without braces.
QString uuidText(const QUuid &uuid);
// Reads only the canonical 36-character form (either case); no braces, no other spellings.
std::optional<QUuid> uuidFromText(QStringView text);

// User-perceived characters (extended grapheme clusters), the unit every length limit of user text uses.
qsizetype characterCount(const QString &text);
// The first `count` user-perceived characters of the text.
QString leadingCharacters(const QString &text, qsizetype count);

// "#" and six ASCII hexadecimal digits of either case.
bool isHexColor(QStringView text);
// Lower-case hexadecimal text of exactly `digits` digits, as digests and ids are written.
bool isLowerHex(QStringView text, qsizetype digits);

// Whether the whole text matches the regular expression; any "^" and "$" of the pattern are
// redundant, and a trailing line break never slips through as it would with a plain "$".
bool matchesWhole(const QString &text, const QString &pattern);

} // namespace pebbo
