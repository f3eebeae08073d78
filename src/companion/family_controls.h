#pragma once

#include "companion/store_page.h"

namespace pebbo {

// Which pets are on the desktop and which one the controls act on; shown at the top of the home,
// wardrobe and settings pages.
class FamilyControls : public QWidget {
    Q_OBJECT
public:
    FamilyControls(PetStore *store, const NestPalette &palette, QWidget *parent = nullptr);
};

} // namespace pebbo
