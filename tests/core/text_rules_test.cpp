/*
 * Checks shared text helpers: counting and cutting text by user-perceived characters (grapheme
 * clusters) rather than UTF-16 units, strict hex colour and lowercase hex checks, regex matching
 * against the whole text, and uppercase UUID text with its parser.
 */
#include "core/text_rules.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(TextRules, CountsUserPerceivedCharacters)
{
    struct Case {
        QString text;
        qsizetype characters;
    };
    // Counts follow grapheme clusters: a letter with a combining accent, a surrogate pair, a
    // joined emoji sequence and CR LF each count as one, while four regional indicators form two
    // flags.
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("小窝"), 2},
        {QStringLiteral("e\u0301"), 1},                                       // combining accent
        {QString::fromUtf8("\U0001F600"), 1},                                 // surrogate pair
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1}, // joined family emoji
        {QString::fromUtf8("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5"), 2},   // two flags
        {QStringLiteral("\r\n"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(characterCount(c.text), c.characters) << c.text.toStdString();
}

TEST(TextRules, TakesLeadingCharactersWithoutSplittingClusters)
{
    const QString text = QStringLiteral("ae\u0301b");
    // Asking for 2 takes a plus the whole e-with-accent cluster and never splits it. A count at or
    // beyond the total returns the whole text, and 0 returns an empty string.
    EXPECT_EQ(leadingCharacters(text, 2), QStringLiteral("ae\u0301"));
    EXPECT_EQ(leadingCharacters(text, 3), text);
    EXPECT_EQ(leadingCharacters(text, 10), text);
    EXPECT_EQ(leadingCharacters(text, 0), QString());
}

TEST(TextRules, HexColors)
{
    for (const char *good : {"#abcdef", "#ABCDEF", "#aB09fF"})
        EXPECT_TRUE(isHexColor(QString::fromUtf8(good))) << good;
    // A colour is a hash followed by exactly six ASCII hex digits of either case. Wrong lengths, a
    // missing hash, fullwidth letters and a trailing combining mark all fail.
    for (const char *bad : {"#ABCDE", "ABCDEF7", "#ABCDEG", "#ABCDEF0", "", "#ＡＢＣＤＥＦ", "#ABCDE\u0301"})
        EXPECT_FALSE(isHexColor(QString::fromUtf8(bad))) << bad;
}

TEST(TextRules, LowerHex)
{
    // Exactly the given number of lowercase hex digits is required: uppercase letters or one digit
    // short both fail.
    EXPECT_TRUE(isLowerHex(QStringLiteral("0123456789abcdef"), 16));
    EXPECT_FALSE(isLowerHex(QStringLiteral("0123456789ABCDEF"), 16));
    EXPECT_FALSE(isLowerHex(QStringLiteral("0123456789abcde"), 16));
}

TEST(TextRules, PatternsMatchTheWholeText)
{
    const QString pattern = QStringLiteral("^[a-z0-9_-]{1,40}$");
    EXPECT_TRUE(matchesWhole(QStringLiteral("spring_coat-2"), pattern));
    EXPECT_FALSE(matchesWhole(QStringLiteral("spring coat"), pattern));
    // The whole text must match, even for a pattern without anchors, and a trailing newline is not
    // absorbed by the final $.
    EXPECT_FALSE(matchesWhole(QStringLiteral("coat\n"), pattern));
    EXPECT_FALSE(matchesWhole(QStringLiteral("Coat"), pattern));
    EXPECT_FALSE(matchesWhole(QString(), pattern));
    EXPECT_TRUE(matchesWhole(QStringLiteral("abc"), QStringLiteral("[a-c]+")));
    EXPECT_FALSE(matchesWhole(QStringLiteral("abcd"), QStringLiteral("[a-c]+")));
}

TEST(TextRules, UuidText)
{
    const QUuid uuid = QUuid::createUuid();
    const QString text = uuidText(uuid);
    EXPECT_EQ(text.size(), 36);
    // uuidText gives 36 uppercase characters without braces. Parsing accepts either case but
    // rejects the braced form.
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(uuidFromText(text), uuid);
    EXPECT_EQ(uuidFromText(text.toLower()), uuid);
    EXPECT_FALSE(uuidFromText(QStringLiteral("{") + text + QStringLiteral("}")).has_value());
    EXPECT_EQ(uuidFromText(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

} // namespace
} // namespace pebbo
