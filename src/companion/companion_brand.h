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
// Pictures are loaded once, on first use. Main thread only.
class CompanionBrand {
public:
    static CompanionBrand &shared();

    CompanionBrand();

    // Always a picture: when no portrait exists, the pet's art stands in.
    Image portrait(const Outfit &outfit, PetID pet) const;
    const std::map<QString, Image> &portraits() const { return m_portraits; }
    const Image &icon() const { return m_icon; }

    // The picture "Brand/<name>.png" of the bundle's resources, else "assets/brand/<name>.png" in the
    // working folder; nothing when neither loads.
    static Image load(const QString &name);

private:
    std::map<QString, Image> m_portraits;
    Image m_icon;
};

} // namespace pebbo
