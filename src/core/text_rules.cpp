/*
 * Text checks used when decoding: UUID text in one canonical spelling, lengths and truncation
 * counted in grapheme clusters, hexadecimal colours and digests, and whole-text regular-expression
 * matches. Only matchesWhole keeps state, a per-thread cache of compiled patterns keyed by the
 * pattern text.
 */
#include "core/text_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pebbo {

namespace {

bool isAsciiHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isLowerHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
}

// Strips one leading "^" and one trailing "$" that is not written as "\$", then anchors the rest
// at both ends. So "^a+$" becomes an anchored "a+", and "aa\n" fails where a plain "$" would match
// before the final line break.
QRegularExpression wholeTextExpression(const QString &pattern)
{
    QString core = pattern;
    if (core.startsWith(u'^'))
        core.remove(0, 1);
    if (core.endsWith(u'$') && !core.endsWith(QStringLiteral("\\$")))
        core.chop(1);
    return QRegularExpression(QRegularExpression::anchoredPattern(core));
}

} // namespace

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    // Positions 8, 13, 18 and 23 must be dashes and every other position an ASCII hex digit, so
    // braced or unhyphenated forms are refused before QUuid::fromString sees them.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isAsciiHexDigit(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

qsizetype characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each step passes one grapheme cluster, so "e" followed by a combining accent counts as 1,
    // not 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        position = finder.toNextBoundary();
        // The text has fewer clusters than asked for, so it is returned whole.
        if (position == -1)
            return text;
    }
    return text.left(position);
}

bool isHexColor(QStringView text)
{
    if (text.size() != 7 || text[0] != u'#')
        return false;
    return std::all_of(text.begin() + 1, text.end(), isAsciiHexDigit);
}

bool isLowerHex(QStringView text, qsizetype digits)
{
    return text.size() == digits && std::all_of(text.begin(), text.end(), isLowerHexDigit);
}

bool matchesWhole(const QString &text, const QString &pattern)
{
    // The few fixed patterns of the program are compiled once each.
    static thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, wholeTextExpression(pattern));
    Q_ASSERT(it->isValid());
    return it->match(text).hasMatch();
}

} // namespace pebbo
