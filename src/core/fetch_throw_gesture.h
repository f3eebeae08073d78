#pragma once

#include "core/fetch_game.h"

#include <vector>

namespace pebbo {

// Turns the pointer samples of a ball drag into a throw velocity, weighing the most recent movement
// most: a flick at the end of a slow drag throws, a drag that stops before the release does not.
// Times are the events' own times in seconds; the gesture has no clock.
class FetchThrowGesture {
public:
    struct Sample {
        double time = 0;
        FetchGame::Point point;

        bool operator==(const Sample &) const = default;
    };

    // Samples older than this before the newest are dropped (keeping the one that opens the window).
    static constexpr double sampleWindow = 0.12;
    // Only the movement of this last stretch before the release counts toward the throw...
    static constexpr double throwWindow = 0.075;
    // ...and older parts of it count less, decaying with this time constant.
    static constexpr double decayTime = 0.025;
    // Slower results give no throw.
    static constexpr double minimumSpeed = 25;

    void begin(FetchGame::Point at, double time);
    void move(FetchGame::Point to, double time);
    // Returns the throw velocity in points per second, (0, 0) for no throw, and ends the gesture.
    FetchGame::Point release(FetchGame::Point at, double time);

    const std::vector<Sample> &samples() const { return m_samples; }

private:
    FetchGame::Point weightedVelocity(double releaseTime) const;

    std::vector<Sample> m_samples;
};

} // namespace pebbo
