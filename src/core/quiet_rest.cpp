/*
 * Runs the sleep-then-lie cycle from the remembered start, which reset() clears.
 */
#include "core/quiet_rest.h"

#include <cmath>

namespace pebbo {

void QuietRest::reset()
{
    beganAt.reset();
}

PetAction QuietRest::action(Date now)
{
    if (!beganAt || now < *beganAt)
        beganAt = now;
    // At 800 s the remainder of 800 is past 720, so lie.
    const double r = std::fmod(now - *beganAt, 900.0);
    return r < 720 ? PetAction::sleep : PetAction::lie;
}

} // namespace pebbo
