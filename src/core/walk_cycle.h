#pragma once

#include <optional>

namespace pebbo {

// The distance a pet has walked, turned into the walk frame and the phase within a stride.
struct WalkCycle {
    double distance = 0;

    // Adds at most 0.1 s of movement at the given speed, or at 1.05 (running) or 0.42 (walking) times
    // the size in points per second; returns the distance added.
    double advance(double seconds, double size, bool running, std::optional<double> pointsPerSecond = {});
    // 20...27: eight frames per stride of half the pet's size.
    int frame(double size) const;
    // 0..<1 within the current stride.
    double phase(double size, bool running, std::optional<double> stride = {}) const;
};

} // namespace pebbo
