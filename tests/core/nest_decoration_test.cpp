/*
 * Checks the nest decoration model: the three NestStyle values and their display texts, how
 * NestDecoration::cleanName tidies a user's name, what valid() accepts for names and the two hex
 * colours, and the JSON form. Cleaning and checking are separate steps. Decoding keeps a raw name,
 * and valid() rejects names that still need cleaning. Even a cleaned name can fail when the
 * 24-character cut leaves a blank at its end.
 */
#include "core/json_coding.h"
#include "core/nest_decoration.h"
#include "core/text_rules.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

TEST(NestStyle, CasesAndTexts)
{
    // The expected list fixes the order that allCases yields, not only its members.
    EXPECT_EQ(allCases<NestStyle>(),
              (QList<NestStyle>{NestStyle::original, NestStyle::pebbo, NestStyle::dusto}));
    EXPECT_EQ(title(NestStyle::original), QStringLiteral("原来的小窝"));
    EXPECT_EQ(title(NestStyle::pebbo), QStringLiteral("Pebbo \u00B7 奶油午后"));
    EXPECT_EQ(title(NestStyle::dusto), QStringLiteral("Dusto \u00B7 月光小院"));
    EXPECT_EQ(detail(NestStyle::dusto), QStringLiteral("银灰、雾蓝与安静的小星光"));
    EXPECT_EQ(fromRaw<NestStyle>(QStringLiteral("pebbo")), NestStyle::pebbo);
    // fromRaw returns an empty optional for unknown raw text instead of throwing.
    EXPECT_FALSE(fromRaw<NestStyle>(QStringLiteral("blue")).has_value());
}

TEST(NestDecoration, NameCleaning)
{
    struct Case {
        QString name;
        QString cleaned;
    };
    // Twenty-five characters is one over the limit, so the cut drops exactly the last one.
    const QString twentyFive = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五");
    // Blanks are trimmed at both ends. Tabs, line breaks, line separators and invisible joiners
    // are removed anywhere, even inside an emoji sequence. Runs of ordinary inner spaces stay as
    // typed.
    const Case cases[] = {
        {QStringLiteral("   "), QString()},
        {twentyFive, twentyFive.left(24)},
        {QStringLiteral(" 小窝 "), QStringLiteral("小窝")},
        {QStringLiteral("小\t窝\n"), QStringLiteral("小窝")},
        {QStringLiteral("小窝\u3000\u3000"), QStringLiteral("小窝")},
        {QStringLiteral("a\u200Db\u00ADc"), QStringLiteral("abc")},
        {QString::fromUtf8("\U0001F468\u200D\U0001F469"), QString::fromUtf8("\U0001F468\U0001F469")},
        {QStringLiteral("我的  小窝"), QStringLiteral("我的  小窝")},
        {QStringLiteral("\u2028窝\u0085"), QStringLiteral("窝")},
        // The cut comes after trimming, so a blank in 24th place stays at the end.
        {QString(23, u'a') + QStringLiteral(" b"), QString(23, u'a') + QStringLiteral(" ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestDecoration::cleanName(c.name), c.cleaned) << c.name.toStdString();
    // Thirty copies of one character end with 24, measured by characterCount rather than by
    // QString length.
    EXPECT_EQ(characterCount(NestDecoration::cleanName(QString(30, QChar(0x5C0F)))), 24);
}

TEST(NestDecoration, Validity)
{
    // A default decoration passes, so a new one needs no edits to be valid.
    EXPECT_TRUE(NestDecoration().valid());
    const auto named = [](const QString &name) {
        NestDecoration decoration;
        decoration.name = name;
        return decoration;
    };
    EXPECT_FALSE(named(QStringLiteral("   ")).valid());
    EXPECT_FALSE(named(QString()).valid());
    const QString twentyFive = QString(25, QChar(0x7A9D));
    // valid() rejects a 25-character name outright; only cleaning shortens it.
    EXPECT_FALSE(named(twentyFive).valid());
    EXPECT_TRUE(named(NestDecoration::cleanName(twentyFive)).valid());
    const QString endsInBlank = QString(23, u'a') + QStringLiteral(" b");
    // The cut leaves 23 letters and a blank, and valid() refuses a trailing blank, so callers must
    // still check a cleaned name.
    EXPECT_FALSE(named(NestDecoration::cleanName(endsInBlank)).valid());
    // Each name fails as typed and passes once cleaned: valid() refuses blanks at the ends and the
    // control characters that cleaning strips.
    for (const char *bad : {" 窝", "窝 ", "小\t窝", "小窝\n"}) {
        EXPECT_FALSE(named(QString::fromUtf8(bad)).valid()) << bad;
        EXPECT_TRUE(named(NestDecoration::cleanName(QString::fromUtf8(bad))).valid()) << bad;
    }

    for (const char *good : {"#abcdef", "#ABCDEF", "#0a1B2c"})
        EXPECT_TRUE(NestDecoration::validHex(QString::fromUtf8(good))) << good;
    // A hex colour needs '#' and exactly six ASCII hex digits of either case. Full-width letters,
    // colour words and the empty string fail.
    for (const char *bad : {"#ABCDE", "ABCDEF7", "#ABCDEG", "#ＡＢＣＤＥＦ", "red", ""})
        EXPECT_FALSE(NestDecoration::validHex(QString::fromUtf8(bad))) << bad;
    // Both colours take part in valid(): a bad page colour fails, and so does a bad sidebar colour
    // beside a good page colour.
    NestDecoration coloured;
    coloured.pageHex = QStringLiteral("red");
    EXPECT_FALSE(coloured.valid());
    coloured.pageHex = QStringLiteral("#ffffff");
    coloured.sidebarHex = QStringLiteral("#12345");
    EXPECT_FALSE(coloured.valid());
}

TEST(NestDecoration, JsonForm)
{
    const NestDecoration defaults;
    // The keys come out sorted because QJsonObject keeps them in order, so this text pins the
    // default name, colours and style.
    EXPECT_EQ(
        compactJson(defaults.toJson()),
        QByteArray(
            R"({"name":"Pebbo 的小窝","pageHex":"#F8F4EE","sidebarHex":"#624734","style":"original"})"));
    NestDecoration decoration;
    decoration.name = QStringLiteral("月光");
    decoration.style = NestStyle::dusto;
    // Pretty printing and parsing back must give an equal decoration.
    EXPECT_EQ(decodeJson<NestDecoration>(parseJson(prettyJson(decoration.toJson()))), decoration);

    // An invalid colour and an uncleaned name decode without error; only valid() rejects them.
    const NestDecoration red = decodeJson<NestDecoration>(
        parseJson(R"({"name": " x ", "style": "pebbo", "sidebarHex": "red", "pageHex": "#FFFFFF"})"));
    EXPECT_EQ(red.name, QStringLiteral(" x ")); // decoding does not clean
    EXPECT_FALSE(red.valid());
    // An unknown style text is a decoding error, whereas fromRaw only returns an empty optional.
    EXPECT_THROW(decodeJson<NestDecoration>(parseJson(
                     R"({"name": "x", "style": "blue", "sidebarHex": "#000000", "pageHex": "#FFFFFF"})")),
                 JsonDecodingError);
    // Leaving out pageHex also throws, so that member is required rather than defaulted.
    EXPECT_THROW(
        decodeJson<NestDecoration>(parseJson(R"({"name": "x", "style": "pebbo", "sidebarHex": "#000000"})")),
        JsonDecodingError);
}

} // namespace
} // namespace pebbo
