#pragma once

#include "companion/store_page.h"

namespace pebbo {

// The first page: a greeting, the family controls, the selected pet's card, play together, the quiet
// mode and reminders cards and one button per action of the selected pet.
class HomePage : public StorePage {
    Q_OBJECT
public:
    explicit HomePage(PetStore *store, QWidget *parent = nullptr);

protected:
    void build(QVBoxLayout *layout, const NestPalette &palette) override;

private:
    QWidget *petCard(const NestPalette &palette);
    QWidget *playRow(const NestPalette &palette);
    QWidget *quickCards(const NestPalette &palette);
    QWidget *actionGrid(const NestPalette &palette);
};

} // namespace pebbo
