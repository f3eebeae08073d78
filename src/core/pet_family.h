#pragma once

#include "core/outfit.h"
#include "core/pet_id.h"

#include <QList>

#include <optional>

namespace pebbo {

// The second pet's own settings.
struct DustoSettings {
    double size = 180;
    QString outfitID = QStringLiteral("natural");
    std::optional<double> positionX;
    std::optional<double> positionY;

    // The second pet's whole wardrobe: its four built-in outfits.
    static const QList<Outfit> &outfits();

    // Size 110...260, a built-in outfit id, finite positions below 100000 in absolute value.
    bool valid() const;

    static DustoSettings fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const DustoSettings &) const = default;
};

// The household: which pets are shown, which one the menus act on, and the second pet's settings.
struct PetFamily {
    PetDisplay display = PetDisplay::pebbo;
    PetID selected = PetID::pebbo;
    DustoSettings dusto;

    // The second pet's settings are valid and the selected pet is displayed.
    bool valid() const;
    // Shows the given pets; the selection moves to the first of them when it is no longer shown.
    void choose(PetDisplay newDisplay);
    // The pet that shows reminder bubbles and hints: the first displayed one.
    PetID speaker() const;

    static PetFamily fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const PetFamily &) const = default;
};

// A saved panel position: absent, or finite and below 100000 points in absolute value.
bool validSavedPosition(const std::optional<double> &position);

} // namespace pebbo
