/*
 * Reads and writes the break-reminder settings as JSON and runs the work and rest clock that
 * sample drives. The clock keeps a copy of the settings it last saw, so any change restarts a work
 * period. suspend, startRest and restartWork clear the time base, so the next sample only
 * re-anchors it.
 */
#include "core/break_reminder.h"

#include "core/json_coding.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

bool BreakReminderSettings::valid() const
{
    return workMinutes >= 15 && workMinutes <= 180 && restMinutes >= 1 && restMinutes <= 30;
}

BreakReminderSettings BreakReminderSettings::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    BreakReminderSettings settings;
    settings.enabled = reader.get<bool>(QStringLiteral("enabled"));
    settings.workMinutes = reader.get<qint64>(QStringLiteral("workMinutes"));
    settings.restMinutes = reader.get<qint64>(QStringLiteral("restMinutes"));
    return settings;
}

QJsonObject BreakReminderSettings::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("enabled"), enabled);
    putJson(object, QStringLiteral("workMinutes"), workMinutes);
    putJson(object, QStringLiteral("restMinutes"), restMinutes);
    return object;
}

std::optional<BreakReminderEvent>
BreakReminderClock::sample(double now, const BreakReminderSettings &settings, bool paused)
{
    // The first sample, and any settings change, start a fresh work period and only set the time
    // base.
    if (!options || *options != settings) {
        options = settings;
        resting = false;
        elapsed = 0;
        last = now;
        wasPaused = paused;
        return std::nullopt;
    }
    if (!settings.enabled || !settings.valid() || paused) {
        last = now;
        wasPaused = paused;
        return std::nullopt;
    }
    // Coming out of a pause only re-anchors the time base, so the paused span never counts.
    if (wasPaused || !last) {
        last = now;
        wasPaused = false;
        return std::nullopt;
    }
    const double gap = now - *last;
    last = now;
    wasPaused = false;
    // Example: samples at 10.0 and 11.5 add 1.5 s; a jump of 7 s after a sleep adds nothing.
    if (!(gap > 0 && gap < 5))
        return std::nullopt;
    elapsed += gap;
    if (remaining(settings) > 0)
        return std::nullopt;
    // The period ran out, so the elapsed time restarts at zero and the clock flips between work
    // and rest, reporting which one ended.
    elapsed = 0;
    const BreakReminderEvent event = resting ? BreakReminderEvent::finished : BreakReminderEvent::started;
    resting = !resting;
    return event;
}

qint64 BreakReminderClock::remaining(const BreakReminderSettings &settings) const
{
    const qint64 minutes = resting ? settings.restMinutes : settings.workMinutes;
    // Example: 60 work minutes with 3599.2 s elapsed leaves ceil(0.8) = 1 second.
    const double left = std::ceil(double(minutes) * 60 - elapsed);
    // A NaN count would otherwise convert to an arbitrary integer.
    return left > 0 ? qint64(left) : 0;
}

void BreakReminderClock::suspend()
{
    last.reset();
}

void BreakReminderClock::startRest()
{
    resting = true;
    elapsed = 0;
    last.reset();
}

void BreakReminderClock::restartWork()
{
    resting = false;
    elapsed = 0;
    last.reset();
}

} // namespace pebbo
