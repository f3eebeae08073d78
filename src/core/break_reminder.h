#pragma once

#include <QJsonObject>

#include <optional>

namespace pebbo {

// The user's break-reminder settings; an absent setting counts as these defaults.
struct BreakReminderSettings {
    bool enabled = true;
    qint64 workMinutes = 60;
    qint64 restMinutes = 5;

    // Work 15...180 and rest 1...30 minutes; `enabled` plays no part.
    bool valid() const;

    static BreakReminderSettings fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const BreakReminderSettings &) const = default;
};

enum class BreakReminderEvent {
    started,  // work time is over, a rest begins
    finished, // the rest is over, work begins
};

// Counts work and rest time from samples of a monotonic clock in seconds. Only gaps above 0 and below
// 5 s count, so sleep and stalled timers are not work; a settings change starts a fresh work period.
struct BreakReminderClock {
    bool resting = false;
    double elapsed = 0;
    std::optional<double> last;
    bool wasPaused = false;
    std::optional<BreakReminderSettings> options;

    // Feeds the clock value now; returns the event of a period that ran out with this sample.
    std::optional<BreakReminderEvent> sample(double now, const BreakReminderSettings &settings, bool paused);
    // Whole seconds left in the current period, never negative.
    qint64 remaining(const BreakReminderSettings &settings) const;
    // The next sample only sets the time base, so the time in between is not counted.
    void suspend();
    void startRest();
    void restartWork();
};

} // namespace pebbo
