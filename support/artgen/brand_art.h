#pragma once

#include "artgen/dog_rig.h"

#include <QImage>

namespace pebbo::artgen {

// Pictures of a pet outside its atlas: outfit portraits, the widget picture and the application icon.
class BrandArt {
public:
    explicit BrandArt(const DogRig &rig) : m_rig(rig) {}

    // The sitting pet cut to the same window as the second pet's portraits, at twice that size.
    QImage portrait() const;
    // The sitting pet, happy, bottom-centred on a transparent square.
    QImage widgetPicture(int size) const;
    // The pet's face on a warm rounded tile.
    QImage icon(int size) const;

private:
    const DogRig &m_rig;
};

} // namespace pebbo::artgen
