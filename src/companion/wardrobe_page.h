#pragma once

#include "companion/store_page.h"

namespace pebbo {

// Every outfit the selected pet can wear as a picture tile; a click dresses the pet. Coming into view
// and the button start a wardrobe check.
class WardrobePage : public StorePage {
    Q_OBJECT
public:
    explicit WardrobePage(PetStore *store, QWidget *parent = nullptr);

    // Starts a wardrobe check that nobody keeps; the store runs only one at a time.
    static void checkWardrobe(PetStore *store);

protected:
    void build(QVBoxLayout *layout, const NestPalette &palette) override;
};

} // namespace pebbo
