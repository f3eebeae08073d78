#pragma once

#include "core/outfit.h"
#include "core/pet_id.h"
#include "store/image.h"

#include <QString>

#include <map>
#include <optional>

namespace pebbo {

// The one source of the pages' outfit portraits. The first pet's built-in outfits prefer the portrait
// pictures of the bundle's "Brand" folder; everything else shows the first frame of the pet's art.
// Each picture is loaded once, when it is first shown. Main thread only.
class CompanionBrand {
public:
    static CompanionBrand &shared();

    CompanionBrand();

    // Always a picture: when no portrait exists, the pet's art stands in.
    Image portrait(const Outfit &outfit, PetID pet) const;
    // The portrait pictures of the built-in outfits that have one, by outfit id.
    const std::map<QString, Image> &portraits() const;
    const Image &icon() const;
    // Lets go of the portraits loaded so far (not of pictures still shown); they load again when next
    // asked for.
    void forget();

    // The picture "Brand/<name>.png" of the bundle's resources, else "assets/brand/<name>.png" in the
    // working folder; nothing when neither loads.
    static Image load(const QString &name);

private:
    // The built-in outfit's portrait picture, loaded on first use; nullptr without one.
    Image builtInPortrait(const QString &outfitID) const;

    mutable std::map<QString, Image> m_loaded;
    mutable std::map<QString, Image> m_portraits;
    mutable std::optional<Image> m_icon;
};

} // namespace pebbo
