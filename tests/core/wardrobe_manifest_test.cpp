/*
 * Checks outfit records, their optional downloadable sprite sheet, and the manifest that lists
 * extra outfits. Helpers build a sheet and an outfit that pass every check, and each table case
 * changes one field to show where valid() draws its line. The tables cover id, name and colour
 * formats; sheet URL, size, digest and layout; and manifest schema, version, outfit count, id
 * clashes and the schema-2 requirement for sheets. The tests also pin the built-in outfits and the
 * manifest's JSON decoding.
 */
#include "core/json_coding.h"
#include "core/pet_family.h"
#include "core/wardrobe_manifest.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// A sheet meeting every rule: an https URL with a host and a .png path (an explicit port is
// accepted), a 64-character lowercase hex digest, a nonzero byte count and a known layout.
SpriteAsset validSheet()
{
    SpriteAsset sheet;
    sheet.url = QUrl(QStringLiteral("https://cdn.example.com:8443/sheets/coat.png"));
    sheet.sha256 = QString(64, u'a');
    sheet.bytes = 2048;
    sheet.layout = SpriteAsset::photographicLayout;
    return sheet;
}

// Outfit fields are given in order: id, name, style, primary, accent, sheet. The mixed-case
// primary colour passes, because hex colours accept either case.
Outfit validOutfit(const QString &id, bool withSheet = true)
{
    Outfit outfit{id,
                  QStringLiteral("春天小外套"),
                  QStringLiteral("vest"),
                  QStringLiteral("#aBcDeF"),
                  QStringLiteral("#123456"),
                  std::nullopt};
    if (withSheet)
        outfit.sheet = validSheet();
    return outfit;
}

TEST(Outfit, BuiltInOutfits)
{
    // There are six built-in outfits, none with a sheet, in a pinned id order with natural first.
    const QList<Outfit> &defaults = Outfit::defaults();
    ASSERT_EQ(defaults.size(), 6);
    QStringList ids;
    for (const Outfit &outfit : defaults) {
        ids.append(outfit.id);
        EXPECT_TRUE(outfit.valid()) << outfit.id.toStdString();
        EXPECT_FALSE(outfit.sheet.has_value());
    }
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("natural"), QStringLiteral("forest"), QStringLiteral("sunny"),
                           QStringLiteral("berry"), QStringLiteral("ocean"), QStringLiteral("strawberry")}));
    EXPECT_EQ(defaults[0].name, QStringLiteral("原来的 Pebbo"));
    EXPECT_EQ(defaults[5].accent, QStringLiteral("#A91424"));
    // The photographic layout name is a fixed string, and manifest JSON uses the same text.
    EXPECT_EQ(SpriteAsset::photographicLayout, QStringLiteral("pebbo-4x8-photo-v1"));
}

TEST(Outfit, Validity)
{
    struct Case {
        const char *what;
        std::function<void(Outfit &)> change;
        bool valid;
    };
    // Each case starts from an outfit with a sheet. The limits shown: an id of 1 to 40 lowercase
    // letters, digits, underscores or hyphens; a name of 1 to 24 characters; a lowercase known
    // style. No sheet is fine, but a present invalid sheet fails the outfit.
    const Case cases[] = {
        {"as built", [](Outfit &) {}, true},
        {"id of 40", [](Outfit &o) { o.id = QString(40, u'a'); }, true},
        {"id of 41", [](Outfit &o) { o.id = QString(41, u'a'); }, false},
        {"id with capital", [](Outfit &o) { o.id = QStringLiteral("Coat"); }, false},
        {"id with blank", [](Outfit &o) { o.id = QStringLiteral("spring coat"); }, false},
        {"id with line break", [](Outfit &o) { o.id = QStringLiteral("coat\n"); }, false},
        {"id of allowed signs", [](Outfit &o) { o.id = QStringLiteral("a-z_0-9"); }, true},
        {"empty id", [](Outfit &o) { o.id.clear(); }, false},
        {"name of 24 Chinese", [](Outfit &o) { o.name = QString(24, QChar(0x732B)); }, true},
        {"name of 25 Chinese", [](Outfit &o) { o.name = QString(25, QChar(0x732B)); }, false},
        {"empty name", [](Outfit &o) { o.name.clear(); }, false},
        {"capital style", [](Outfit &o) { o.style = QStringLiteral("Vest"); }, false},
        {"unknown style", [](Outfit &o) { o.style = QStringLiteral("hat"); }, false},
        {"five digits", [](Outfit &o) { o.primary = QStringLiteral("#ABCDE"); }, false},
        {"no hash", [](Outfit &o) { o.accent = QStringLiteral("ABCDEF"); }, false},
        {"no sheet", [](Outfit &o) { o.sheet.reset(); }, true},
        {"invalid sheet", [](Outfit &o) { o.sheet->bytes = 0; }, false},
    };
    for (const Case &c : cases) {
        Outfit outfit = validOutfit(QStringLiteral("spring"));
        c.change(outfit);
        EXPECT_EQ(outfit.valid(), c.valid) << c.what;
    }
}

TEST(SpriteAsset, Validity)
{
    struct Case {
        const char *what;
        std::function<void(SpriteAsset &)> change;
        bool valid;
    };
    // url builds a change that replaces only the sheet URL, which keeps the cases short.
    const auto url = [](const char *text) {
        return [text](SpriteAsset &s) { s.url = QUrl(QString::fromLatin1(text)); };
    };
    // The URL must be https, have a host and no user, password, query or fragment, and end in .png
    // in any case. bytes runs from 1 to 12582912 inclusive. The digest must be 64 lowercase hex
    // characters, and the layout must be the photographic name or pebbo-4x5-v2.
    const Case cases[] = {
        {"as built", [](SpriteAsset &) {}, true},
        {"plain http", url("http://cdn.example.com/coat.png"), false},
        {"query", url("https://cdn.example.com/coat.png?v=2"), false},
        {"fragment", url("https://cdn.example.com/coat.png#top"), false},
        {"user", url("https://me@cdn.example.com/coat.png"), false},
        {"password", url("https://me:pw@cdn.example.com/coat.png"), false},
        {"jpeg", url("https://cdn.example.com/coat.jpg"), false},
        {"no extension", url("https://cdn.example.com/coat"), false},
        {"no host", url("https:///coat.png"), false},
        {"capital extension", url("https://cdn.example.com/COAT.PNG"), true},
        {"zero bytes", [](SpriteAsset &s) { s.bytes = 0; }, false},
        {"largest", [](SpriteAsset &s) { s.bytes = 12582912; }, true},
        {"too large", [](SpriteAsset &s) { s.bytes = 12582913; }, false},
        {"upper-case digest", [](SpriteAsset &s) { s.sha256 = QString(64, u'A'); }, false},
        {"short digest", [](SpriteAsset &s) { s.sha256 = QString(63, u'a'); }, false},
        {"drawn layout", [](SpriteAsset &s) { s.layout = QStringLiteral("pebbo-4x5-v2"); }, true},
        {"unknown layout", [](SpriteAsset &s) { s.layout = QStringLiteral("pebbo-4x6"); }, false},
    };
    for (const Case &c : cases) {
        SpriteAsset sheet = validSheet();
        c.change(sheet);
        EXPECT_EQ(sheet.valid(), c.valid) << c.what;
    }
}

TEST(WardrobeManifest, Validity)
{
    struct Case {
        const char *what;
        std::function<void(WardrobeManifest &)> change;
        bool valid;
    };
    // Each case starts from schema 2, version 7 and two outfits with sheets. Schemas 1 and 2 pass
    // while 0 and 3 fail, and version 0 fails. The rules also cap the list at 40 outfits, reject a
    // repeated id, reject reuse of the built-in id natural, and require each outfit to be valid.
    const Case cases[] = {
        {"as built", [](WardrobeManifest &) {}, true},
        {"no outfits", [](WardrobeManifest &m) { m.outfits.clear(); }, true},
        {"schema 3", [](WardrobeManifest &m) { m.schema = 3; }, false},
        {"schema 0", [](WardrobeManifest &m) { m.schema = 0; }, false},
        {"version 0", [](WardrobeManifest &m) { m.version = 0; }, false},
        {"40 outfits",
         [](WardrobeManifest &m) {
             m.outfits.clear();
             for (int i = 0; i < 40; ++i)
                 m.outfits.append(validOutfit(QStringLiteral("coat-%1").arg(i)));
         },
         true},
        {"41 outfits",
         [](WardrobeManifest &m) {
             m.outfits.clear();
             for (int i = 0; i < 41; ++i)
                 m.outfits.append(validOutfit(QStringLiteral("coat-%1").arg(i)));
         },
         false},
        {"natural", [](WardrobeManifest &m) { m.outfits.append(validOutfit(QStringLiteral("natural"))); },
         false},
        {"same id twice",
         [](WardrobeManifest &m) { m.outfits.append(validOutfit(QStringLiteral("spring"))); }, false},
        {"invalid outfit", [](WardrobeManifest &m) { m.outfits[0].style = QStringLiteral("cape"); }, false},
        {"schema 2 without a sheet", [](WardrobeManifest &m) { m.outfits[1].sheet.reset(); }, false},
        {"schema 1 without a sheet",
         [](WardrobeManifest &m) {
             // Schema 2 requires a sheet on every outfit, but schema 1 accepts one without.
             m.schema = 1;
             m.outfits[1].sheet.reset();
         },
         true},
    };
    for (const Case &c : cases) {
        WardrobeManifest manifest{
            2, 7, {validOutfit(QStringLiteral("spring")), validOutfit(QStringLiteral("autumn"))}};
        c.change(manifest);
        EXPECT_EQ(manifest.valid(), c.valid) << c.what;
    }
}

TEST(WardrobeManifest, JsonForm)
{
    // Unknown keys such as signedAt are ignored. The second outfit has no sheet, and decoding
    // accepts that under schema 2 even though valid() would reject it, so decoding does not apply
    // that rule.
    const QByteArray text = R"({"schema": 2, "version": 3, "signedAt": "ignored", "outfits": [
        {"id": "spring", "name": "春天", "style": "bow", "primary": "#112233", "accent": "#445566",
         "sheet": {"url": "https://cdn.example.com/spring.png", "sha256": ")" +
                            QByteArray(64, 'b') + R"(", "bytes": 4096, "layout": "pebbo-4x8-photo-v1"}},
        {"id": "plain", "name": "素色", "style": "none", "primary": "#112233", "accent": "#445566"}]})";
    const WardrobeManifest manifest = decodeJson<WardrobeManifest>(parseJson(text));
    EXPECT_EQ(manifest.schema, 2);
    EXPECT_EQ(manifest.version, 3);
    ASSERT_EQ(manifest.outfits.size(), 2);
    ASSERT_TRUE(manifest.outfits[0].sheet.has_value());
    EXPECT_EQ(manifest.outfits[0].sheet->url, QUrl(QStringLiteral("https://cdn.example.com/spring.png")));
    EXPECT_EQ(manifest.outfits[0].sheet->bytes, 4096);
    EXPECT_FALSE(manifest.outfits[1].sheet.has_value());
    // An absent sheet is left out of the encoded outfit rather than written as null.
    EXPECT_FALSE(manifest.outfits[1].toJson().contains(QStringLiteral("sheet")));
    // Re-encoding and decoding gives back an equal manifest.
    EXPECT_EQ(decodeJson<WardrobeManifest>(parseJson(compactJson(manifest.toJson()))), manifest);

    // Each text must throw: a missing version, a fractional version, a missing accent, a sheet
    // whose url is the words not a url, and a sheet with no bytes field.
    const char *bad[] = {
        R"({"schema": 1, "outfits": []})",
        R"({"schema": 1, "version": 1.5, "outfits": []})",
        R"({"schema": 1, "version": 1, "outfits": [{"id": "a", "name": "b", "style": "none", "primary": "#000000"}]})",
        R"({"schema": 1, "version": 1, "outfits": [{"id": "a", "name": "b", "style": "none", "primary": "#000000",
            "accent": "#000000", "sheet": {"url": "not a url", "sha256": "x", "bytes": 1, "layout": "x"}}]})",
        R"({"schema": 1, "version": 1, "outfits": [{"id": "a", "name": "b", "style": "none", "primary": "#000000",
            "accent": "#000000", "sheet": {"url": "https://a.b/c.png", "sha256": "x", "layout": "x"}}]})",
    };
    for (const char *bytes : bad)
        EXPECT_THROW(decodeJson<WardrobeManifest>(parseJson(bytes)), JsonDecodingError) << bytes;
}

} // namespace
} // namespace pebbo
