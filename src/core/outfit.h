#pragma once

#include "core/sprite_asset.h"

#include <QList>
#include <QString>

#include <optional>

namespace pebbo {

// One wardrobe item; built-in outfits have no sheet, downloaded ones carry their sprite sheet.
struct Outfit {
    QString id;
    QString name;
    // "none", "scarf", "overalls", "bow", "collar" or "vest".
    QString style;
    QString primary;
    QString accent;
    std::optional<SpriteAsset> sheet;

    static const QStringList &styles();
    // The first pet's six built-in outfits; the first is the fallback for an unknown id.
    static const QList<Outfit> &defaults();

    // Id of 1 to 40 of [a-z0-9_-], a name of 1 to 24 characters, a known style, two "#RRGGBB" colours
    // and a valid sheet when there is one.
    bool valid() const;

    static Outfit fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const Outfit &) const = default;
};

} // namespace pebbo
