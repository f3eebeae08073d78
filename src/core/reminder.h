#pragma once

#include "core/calendar.h"
#include "core/date.h"
#include "core/enum_text.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace pebbo {

// How a reminder repeats; stored as "once", "daily" or "weekly".
enum class RepeatRule { once, daily, weekly };

template <> const QList<RepeatRule> &allCases<RepeatRule>();
QString rawValue(RepeatRule rule);
QString title(RepeatRule rule);

// A to-do with a due time on a whole minute.
struct Reminder {
    QUuid id = QUuid::createUuid();
    QString title;
    Date due;
    RepeatRule repeatRule = RepeatRule::once;
    bool done = false;
    std::optional<Date> snoozedUntil;

    Reminder() = default;
    // A new reminder with a fresh id; the title is kept as given.
    Reminder(QString title, Date due, RepeatRule repeatRule);

    Date effectiveDue() const { return snoozedUntil.value_or(due); }
    // Not done and the snooze time, or else the due time, is not later than now.
    bool isDue(Date now) const;
    // Due again after max(minutes, 1) minutes from now.
    void snooze(Date now, qint64 minutes);
    // Clears the snooze; a "once" reminder is done, a repeating one moves by whole days or weeks to the
    // first step after now, keeping its wall-clock time. Done only when the calendar cannot step on.
    void complete(Date now, const Calendar &calendar);

    static Reminder fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

    bool operator==(const Reminder &) const = default;
};

namespace ReminderTime {
// The start of the calendar minute holding the date; the date itself when the calendar has none.
Date minute(Date date, const Calendar &calendar);
} // namespace ReminderTime

} // namespace pebbo
