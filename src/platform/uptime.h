#pragma once

namespace pebbo {

// Seconds of the monotonic clock: animation, bubble and gap timing, never wall-clock dates.
struct Uptime {
    static double seconds();
};

} // namespace pebbo
