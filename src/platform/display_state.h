#pragma once

#include <QtGlobal>

#include <optional>

namespace pebbo {

// Whether the main display is on: the X server's DPMS power level. A server without DPMS, or with
// DPMS switched off, never puts the display to sleep, so it counts as awake.
struct DisplayState {
    enum class Power { on, standby, suspend, off };

    // The root window of the X server's default screen; 0 when no X server is reachable.
    quint32 displayID = 0;
    bool connected = false;
    // The DPMS power level; none without DPMS or with DPMS disabled.
    std::optional<Power> power;

    // Connected and awake: the display can show what is drawn.
    bool isActive() const { return connected && !isAsleep(); }
    // DPMS holds the display in standby, suspend or off.
    bool isAsleep() const { return power && *power != Power::on; }

    // Asks the X server the application runs on (or the one $DISPLAY names).
    static DisplayState main();

    bool operator==(const DisplayState &) const = default;
};

} // namespace pebbo
