/*
 * Codes and checks the wardrobe manifest. fromJson reads the three keys through the shared JSON
 * reader without judging their values, so a decoded manifest is unchecked until valid() applies
 * the rules.
 */
#include "core/wardrobe_manifest.h"

#include "core/json_coding.h"

#include <QSet>

namespace pebbo {

bool WardrobeManifest::valid() const
{
    if ((schema != 1 && schema != 2) || version < 1 || outfits.size() > maximumOutfits)
        return false;
    QSet<QString> ids;
    for (const Outfit &outfit : outfits) {
        if (!outfit.valid() || outfit.id == QLatin1String("natural"))
            return false;
        if (schema == 2 && !outfit.sheet)
            return false;
        // Ids are compared exactly, so two ids that differ only in case both pass.
        if (ids.contains(outfit.id))
            return false;
        ids.insert(outfit.id);
    }
    return true;
}

WardrobeManifest WardrobeManifest::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    WardrobeManifest manifest;
    manifest.schema = reader.get<qint64>(QStringLiteral("schema"));
    manifest.version = reader.get<qint64>(QStringLiteral("version"));
    manifest.outfits = reader.get<QList<Outfit>>(QStringLiteral("outfits"));
    return manifest;
}

QJsonObject WardrobeManifest::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("schema"), schema);
    putJson(object, QStringLiteral("version"), version);
    putJson(object, QStringLiteral("outfits"), outfits);
    return object;
}

} // namespace pebbo
