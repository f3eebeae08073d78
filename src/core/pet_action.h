#pragma once

#include "core/enum_text.h"

#include <QString>

namespace pebbo {

// The fifteen things a local pet does; stored as the case name.
enum class PetAction {
    sit,
    lie,
    sleep,
    wave,
    bark,
    belly,
    glass,
    walk,
    lick,
    scratch,
    stretch,
    shake,
    run,
    toy,
    paw,
};

template <> const QList<PetAction> &allCases<PetAction>();
QString rawValue(PetAction action);

// The menu and button label.
QString title(PetAction action);
// How long a timed action lasts once started, in seconds.
double duration(PetAction action);
// Walk and run.
bool isLocomotion(PetAction action);
// Frame 0...19 of the drawn sprite sheet at the given animation tick (a negative tick counts as 0).
int frame(PetAction action, qint64 tick);

} // namespace pebbo
