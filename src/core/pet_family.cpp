/*
 * Validates and converts DustoSettings and the family's choice of display and selected pet.
 * DustoSettings carries its own built-in outfits, a size and an optional saved position, and
 * valid() checks all of them. PetFamily ties the display to its selected pet: choose keeps the
 * selection inside dogs(display), and speaker takes that list's first entry.
 */
#include "core/pet_family.h"

#include "core/json_coding.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

bool validSavedPosition(const std::optional<double> &position)
{
    // An absent position passes; a present one must be finite and under 100000 in magnitude. For
    // example, 250.5 passes, while -100000 and NaN fail.
    return !position || (std::isfinite(*position) && std::abs(*position) < 100000);
}

const QList<Outfit> &DustoSettings::outfits()
{
    static const QList<Outfit> list{
        {QStringLiteral("natural"), QStringLiteral("原来的 Dusto"), QStringLiteral("none"),
         QStringLiteral("#454447"), QStringLiteral("#DDD8CE"), std::nullopt},
        {QStringLiteral("bluebow"), QStringLiteral("蓝天爱心蝴蝶结"), QStringLiteral("bow"),
         QStringLiteral("#B9D6EE"), QStringLiteral("#EAA9BC"), std::nullopt},
        {QStringLiteral("stripe"), QStringLiteral("奶油条纹衫"), QStringLiteral("vest"),
         QStringLiteral("#F5EEDF"), QStringLiteral("#303033"), std::nullopt},
        {QStringLiteral("strawberry"), QStringLiteral("奶油草莓背心"), QStringLiteral("vest"),
         QStringLiteral("#FFF8DB"), QStringLiteral("#BE2036"), std::nullopt},
    };
    return list;
}

bool DustoSettings::valid() const
{
    const bool knownOutfit = std::any_of(outfits().begin(), outfits().end(),
                                         [this](const Outfit &outfit) { return outfit.id == outfitID; });
    // Size runs from 110 to 260 inclusive, and outfitID must match one of this type's own built-in
    // ids.
    return size >= 110 && size <= 260 && knownOutfit && validSavedPosition(positionX) &&
           validSavedPosition(positionY);
}

DustoSettings DustoSettings::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    DustoSettings settings;
    settings.size = reader.get<double>(QStringLiteral("size"));
    settings.outfitID = reader.get<QString>(QStringLiteral("outfitID"));
    settings.positionX = reader.optional<double>(QStringLiteral("positionX"));
    settings.positionY = reader.optional<double>(QStringLiteral("positionY"));
    return settings;
}

QJsonObject DustoSettings::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("size"), size);
    putJson(object, QStringLiteral("outfitID"), outfitID);
    putJson(object, QStringLiteral("positionX"), positionX);
    putJson(object, QStringLiteral("positionY"), positionY);
    return object;
}

bool PetFamily::valid() const
{
    return dusto.valid() && dogs(display).contains(selected);
}

void PetFamily::choose(PetDisplay newDisplay)
{
    display = newDisplay;
    // Keeps the selection when the new display still lists it, otherwise takes the first; first()
    // needs dogs(display) to be non-empty.
    if (!dogs(display).contains(selected))
        selected = dogs(display).first();
}

PetID PetFamily::speaker() const
{
    // The first pet of the display, whichever pet is selected.
    return dogs(display).first();
}

PetFamily PetFamily::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    PetFamily family;
    // fromJson does not call valid(), so a decoded family can name a selected pet its display does
    // not list; callers check.
    family.display = reader.get<PetDisplay>(QStringLiteral("display"));
    family.selected = reader.get<PetID>(QStringLiteral("selected"));
    family.dusto = reader.get<DustoSettings>(QStringLiteral("dusto"));
    return family;
}

QJsonObject PetFamily::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("display"), display);
    putJson(object, QStringLiteral("selected"), selected);
    putJson(object, QStringLiteral("dusto"), dusto);
    return object;
}

} // namespace pebbo
