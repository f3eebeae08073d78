#pragma once

#include "core/outfit.h"

#include <QList>

namespace pebbo {

// The payload of a signed wardrobe document: a numbered list of further outfits for the first pet.
struct WardrobeManifest {
    static constexpr qint64 maximumOutfits = 40;

    qint64 schema = 1;
    qint64 version = 1;
    QList<Outfit> outfits;

    // Schema 1 or 2, version 1 or more, at most 40 valid outfits with unique ids other than "natural";
    // schema 2 needs a sheet on every outfit.
    bool valid() const;

    static WardrobeManifest fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const WardrobeManifest &) const = default;
};

} // namespace pebbo
