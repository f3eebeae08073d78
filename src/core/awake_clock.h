#pragma once

#include <QtGlobal>

#include <optional>

namespace pebbo {

// Running time while the computer is awake, for the usage heartbeat. Only gaps above 0 and below 5 s
// between samples count, so sleep, stalled timers and a clock going back add nothing.
class AwakeClock {
public:
    double accumulated() const { return m_accumulated; }

    // Takes the current time in seconds from a clock that keeps running while the program runs.
    void sample(double now);
    // Starts or stops counting; the next sample only sets the time base.
    void setAwake(bool awake);
    // Hands over the whole seconds counted and keeps the fraction.
    qint64 drain();

private:
    double m_accumulated = 0;
    std::optional<double> m_last;
    bool m_awake = true;
};

} // namespace pebbo
