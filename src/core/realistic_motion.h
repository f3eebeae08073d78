#pragma once

#include "core/pet_action.h"

#include <optional>

namespace pebbo {

// Frame choice on the photographic sprite sheets: 32 frames (4 by 8) and the extended 80-frame sheet.
struct RealisticMotion {
    static constexpr int frameCount = 32;
    static constexpr int extendedFrameCount = 80;

    // Frame 0...31; `walkFrame` is the walk cycle's frame 20...27.
    static int frame(PetAction action, qint64 tick, int walkFrame);
    // Frame 0...79; `elapsed` is the seconds since the action began, `walkPhase` the phase 0..<1 in a
    // stride. Negative, NaN or infinite inputs are held to the nearest defined value.
    static int extendedFrame(PetAction action, qint64 tick, int walkFrame, std::optional<double> elapsed,
                             std::optional<double> walkPhase);
};

} // namespace pebbo
