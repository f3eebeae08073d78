#pragma once

#include "core/date.h"
#include "core/pet_action.h"

#include <optional>

namespace pebbo {

// A pet's rest in quiet mode: from the first request, "sleep" for 720 s then "lie" for 180 s, repeating.
struct QuietRest {
    std::optional<Date> beganAt;

    void reset();
    // Starts the cycle on the first request, or anew when the clock went back before its start.
    PetAction action(Date now);

    bool operator==(const QuietRest &) const = default;
};

} // namespace pebbo
