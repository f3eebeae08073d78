/*
 * Picks a frame index on a pet sprite sheet for an action. frame() serves the 32-frame sheet from
 * a tick counter with a fixed strip for each action. extendedFrame() serves the 80-frame sheet: it
 * reuses frame() for some actions, times tricks by elapsed seconds and times strides by phase.
 * Indices are clamped into their strips, so out-of-range inputs still give a frame on the sheet.
 */
#include "core/realistic_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace pebbo {

namespace {

int walkOffset(int walkFrame)
{
    // Walk frames 20...27 map to offsets 0...7. For example, 23 gives 3, 15 gives 0 and 30 gives
    // 7.
    return std::clamp(walkFrame - 20, 0, 7);
}

// The whole part of a non-negative value, held within 0...last; NaN counts as 0.
int wholeIndex(double value, int last)
{
    // !(value > 0) is true for NaN as well as for zero and negative values, which a test of value
    // <= 0 would miss for NaN.
    if (!(value > 0))
        return 0;
    // This test comes before the int cast, so infinity and huge values never reach the cast.
    if (value >= double(last))
        return last;
    return int(value);
}

// One trick animation: its steps per second, its sequence of offsets and its first frame on the
// sheet.
struct TrickStrip {
    double rate;
    std::span<const int> offsets;
    int base;
};

constexpr std::array lickOffsets{0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7};
constexpr std::array scratchOffsets{0, 1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 5, 6, 7, 7, 7};
constexpr std::array stretchOffsets{0, 1, 2, 3, 4, 4, 4, 4, 5, 6, 7, 7};
constexpr std::array shakeOffsets{0, 1, 2, 3, 4, 3, 4, 5, 6, 7, 7};

// Example: lick at rate 2.5 after 1.9 s gives floor(4.75) = 4, offset 4, frame 44. After 4.8 s the
// index 12 is past the last index 11 and holds at offset 7, frame 47. Infinite elapsed time also
// holds at the last index.
int trickFrame(const TrickStrip &strip, double elapsed)
{
    const int last = int(strip.offsets.size()) - 1;
    return strip.base + strip.offsets[std::size_t(wholeIndex(std::floor(elapsed * strip.rate), last))];
}

int strideFrame(int base, int frames, double phase)
{
    // Example: a walk of 16 frames at phase 0.5 gives 24 + 8 = 32. A phase of 1 or more holds at
    // 24 + 15 = 39.
    return base + wholeIndex(std::floor(double(frames) * phase), frames - 1);
}

} // namespace

int RealisticMotion::frame(PetAction action, qint64 tick, int walkFrame)
{
    // Negative ticks count as 0, so none of the remainders below can be negative.
    const qint64 t = std::max<qint64>(tick, 0);
    switch (action) {
    case PetAction::sit: {
        // A 32-tick cycle: ticks 0-15 give frame 0, 16-23 frame 1, 24 frame 2 and 25-31 frame 3.
        const qint64 r = t % 32;
        if (r < 16)
            return 0;
        if (r <= 23)
            return 1;
        return r == 24 ? 2 : 3;
    }
    case PetAction::lie: {
        static constexpr std::array frames{4, 4, 4, 5, 5, 4, 4, 4};
        // Each entry lasts 4 ticks, so the 8-entry pattern repeats every 32 ticks.
        return frames[std::size_t((t / 4) % 8)];
    }
    case PetAction::sleep:
        return 6 + int((t / 5) % 2);
    case PetAction::wave: {
        static constexpr std::array offsets{0, 1, 2, 1, 2, 3, 0, 0};
        return 8 + offsets[std::size_t(t % 8)];
    }
    case PetAction::bark: {
        static constexpr std::array offsets{0, 1, 2, 2, 3, 0, 0, 0};
        return 12 + offsets[std::size_t(t % 8)];
    }
    case PetAction::belly: {
        static constexpr std::array offsets{0, 1, 2, 1, 0, 3, 0, 0};
        return 16 + offsets[std::size_t((t / 2) % 8)];
    }
    case PetAction::glass: {
        static constexpr std::array offsets{0, 1, 0, 2, 3, 0, 0, 0};
        return 20 + offsets[std::size_t((t / 3) % 8)];
    }
    case PetAction::walk:
    case PetAction::run:
        return 24 + walkOffset(walkFrame);
    case PetAction::lick:
        return 4;
    case PetAction::scratch:
    case PetAction::stretch:
    case PetAction::shake:
    case PetAction::toy:
    case PetAction::paw:
        // These actions have no strip on the 32-frame sheet and show frame 0.
        return 0;
    }
    return 0;
}

int RealisticMotion::extendedFrame(PetAction action, qint64 tick, int walkFrame,
                                   std::optional<double> elapsed, std::optional<double> walkPhase)
{
    // Without elapsed, each tick counts as 0.25 s. A NaN or negative value becomes 0 below, while
    // +infinity stays as it is.
    double e = elapsed ? *elapsed : double(std::max<qint64>(tick, 0)) * 0.25;
    if (!(e > 0))
        e = 0;
    switch (action) {
    case PetAction::sit:
    case PetAction::wave:
    case PetAction::bark:
    case PetAction::belly:
    case PetAction::glass:
    case PetAction::toy:
    case PetAction::paw:
        return frame(action, tick, walkFrame);
    case PetAction::lie:
        // One second of the second frame every 18 s; an endless rest stays on the first.
        return std::isfinite(e) && std::fmod(std::floor(e), 18.0) == 17.0 ? 5 : 4;
    case PetAction::sleep:
        return 6;
    case PetAction::walk:
    case PetAction::run: {
        // Without a phase, the walk offsets 0...7 become phases 0 to 0.875. For example, walkFrame
        // 22 gives phase 0.25, which is frame 28 when walking (16 frames from 24) and 74 when
        // running (8 frames from 72).
        const double phase = walkPhase ? *walkPhase : double(walkOffset(walkFrame)) * 0.125;
        return action == PetAction::walk ? strideFrame(24, 16, phase) : strideFrame(72, 8, phase);
    }
    case PetAction::lick:
        return trickFrame({2.5, lickOffsets, 40}, e);
    case PetAction::scratch:
        return trickFrame({5, scratchOffsets, 48}, e);
    case PetAction::stretch:
        return trickFrame({2.5, stretchOffsets, 56}, e);
    case PetAction::shake:
        return trickFrame({6.5, shakeOffsets, 64}, e);
    }
    return 0;
}

} // namespace pebbo
