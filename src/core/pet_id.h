#pragma once

#include "core/enum_text.h"
#include "core/pet_action.h"

#include <QString>

namespace pebbo {

// The two local pets; stored as "pebbo" and "dusto".
enum class PetID { pebbo, dusto };

template <> const QList<PetID> &allCases<PetID>();
QString rawValue(PetID pet);
// "Pebbo" or "Dusto".
QString name(PetID pet);
// What the pet may do, in the order of PetAction; the first pet has neither "toy" nor "paw".
const QList<PetAction> &actions(PetID pet);

// Which local pets are on the desktop; stored as "pebbo", "dusto" or "both".
enum class PetDisplay { pebbo, dusto, both };

template <> const QList<PetDisplay> &allCases<PetDisplay>();
QString rawValue(PetDisplay display);
QString title(PetDisplay display);
// The displayed pets, first pet first.
const QList<PetID> &dogs(PetDisplay display);

} // namespace pebbo
