#pragma once

#include "platform/menu_model.h"

#include <QString>

#include <functional>

namespace pebbo {

class PetStore;

// The one menu of the local edition: the tray opens it and each pet shows it on a right click. It is
// built from the store's state at the moment it opens, and every item acts on the store.
namespace LocalMenu {

// What the menu asks of the application besides the store.
struct Commands {
    std::function<void()> checkApplicationUpdate;
    std::function<void()> quit;
};

inline const QList<int> sizeChoices{120, 150, 180, 220, 260};

MenuModel make(PetStore &store, const Commands &commands);

// The menu's actions; the item-taking ones read the item's represented text and ignore one that does
// not parse.
void openPage(PetStore &store, const QString &page);
void changeDisplay(PetStore &store, const QString &value);
void changeDog(PetStore &store, const QString &value);
void changeSize(PetStore &store, const QString &value);
void changeOutfit(PetStore &store, const QString &value);
void performAction(PetStore &store, const QString &value);
void toggleWander(PetStore &store);
void toggleIdle(PetStore &store);
void toggleHealth(PetStore &store);
void toggleVisibility(PetStore &store);

} // namespace LocalMenu

} // namespace pebbo
