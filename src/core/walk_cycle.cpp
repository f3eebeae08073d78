/*
 * Turns elapsed time into walked distance and reads animation state back from that one field.
 * advance is the only method that changes it; frame and phase only derive values from it.
 */
#include "core/walk_cycle.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

// The fractional part in 0..<1; NaN and infinities give 0, so a frame index never leaves its range.
double fraction(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double part = value - std::floor(value);
    return part < 1 ? part : 0;
}

} // namespace

double WalkCycle::advance(double seconds, double size, bool running, std::optional<double> pointsPerSecond)
{
    const bool given = pointsPerSecond && std::isfinite(*pointsPerSecond) && *pointsPerSecond > 0;
    const double speed = given ? *pointsPerSecond : size * (running ? 1.05 : 0.42);
    // Zero or negative time adds nothing, and any step is capped at 0.1 s. At size 100 walking,
    // 0.5 s adds 0.1 × 42 = 4.2 points.
    const double step = (seconds > 0 ? std::min(seconds, 0.1) : 0.0) * speed;
    distance += step;
    return step;
}

int WalkCycle::frame(double size) const
{
    const double stride = std::max(size * 0.5, 1.0);
    // At size 100 the stride is 50, so distance 75 is 1.5 strides, fraction 0.5, and frame 20 + 4
    // = 24.
    return 20 + std::clamp(int(fraction(distance / stride) * 8), 0, 7);
}

double WalkCycle::phase(double size, bool running, std::optional<double> stride) const
{
    const bool given = stride && std::isfinite(*stride) && *stride > 0;
    const double length = given ? *stride : size * (running ? 0.8 : 0.5);
    return fraction(distance / std::max(length, 1.0));
}

} // namespace pebbo
