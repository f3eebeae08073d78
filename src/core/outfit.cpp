/*
 * Holds the first pet's wardrobe: the fixed style names, the built-in outfits, the check that an
 * outfit is well formed, and its JSON form. Built-in entries are written by aggregate
 * initialization in field order: id, name, style, primary, accent, sheet.
 */
#include "core/outfit.h"

#include "core/json_coding.h"
#include "core/text_rules.h"

namespace pebbo {

const QStringList &Outfit::styles()
{
    // Built once on first call and returned by reference; valid() checks an outfit's style against
    // this list.
    static const QStringList list{QStringLiteral("none"),     QStringLiteral("scarf"),
                                  QStringLiteral("overalls"), QStringLiteral("bow"),
                                  QStringLiteral("collar"),   QStringLiteral("vest")};
    return list;
}

const QList<Outfit> &Outfit::defaults()
{
    // Every built-in uses a style from styles() and has no sheet, the form the header gives for
    // built-in outfits.
    static const QList<Outfit> list{
        {QStringLiteral("natural"), QStringLiteral("原来的 Pebbo"), QStringLiteral("none"),
         QStringLiteral("#BC794D"), QStringLiteral("#E5B88C"), std::nullopt},
        {QStringLiteral("forest"), QStringLiteral("森林小围巾"), QStringLiteral("scarf"),
         QStringLiteral("#51816B"), QStringLiteral("#C8DBB0"), std::nullopt},
        {QStringLiteral("sunny"), QStringLiteral("奶油背带衣"), QStringLiteral("overalls"),
         QStringLiteral("#E9C98F"), QStringLiteral("#7A6048"), std::nullopt},
        {QStringLiteral("berry"), QStringLiteral("莓果蝴蝶结"), QStringLiteral("bow"),
         QStringLiteral("#C97679"), QStringLiteral("#F2B7AD"), std::nullopt},
        {QStringLiteral("ocean"), QStringLiteral("海盐小项圈"), QStringLiteral("collar"),
         QStringLiteral("#7294AB"), QStringLiteral("#F2D488"), std::nullopt},
        {QStringLiteral("strawberry"), QStringLiteral("草莓绒球背心"), QStringLiteral("vest"),
         QStringLiteral("#FFF3CF"), QStringLiteral("#A91424"), std::nullopt},
    };
    return list;
}

bool Outfit::valid() const
{
    const qsizetype nameLength = characterCount(name);
    // The pattern is anchored to the whole id, so "forest" passes while "Forest" and an empty id
    // fail. An absent sheet passes; a present one must pass its own check.
    return matchesWhole(id, QStringLiteral("^[a-z0-9_-]{1,40}$")) && nameLength >= 1 && nameLength <= 24 &&
           styles().contains(style) && isHexColor(primary) && isHexColor(accent) &&
           (!sheet || sheet->valid());
}

Outfit Outfit::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Outfit outfit;
    outfit.id = reader.get<QString>(QStringLiteral("id"));
    outfit.name = reader.get<QString>(QStringLiteral("name"));
    outfit.style = reader.get<QString>(QStringLiteral("style"));
    outfit.primary = reader.get<QString>(QStringLiteral("primary"));
    outfit.accent = reader.get<QString>(QStringLiteral("accent"));
    // Optional, so built-in outfits written without a sheet still decode.
    outfit.sheet = reader.optional<SpriteAsset>(QStringLiteral("sheet"));
    return outfit;
}

QJsonObject Outfit::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("name"), name);
    putJson(object, QStringLiteral("style"), style);
    putJson(object, QStringLiteral("primary"), primary);
    putJson(object, QStringLiteral("accent"), accent);
    putJson(object, QStringLiteral("sheet"), sheet);
    return object;
}

} // namespace pebbo
