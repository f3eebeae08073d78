/*
 * Gives reminders their repeat-rule texts, due checks, snoozing and completion. A snooze only sets
 * snoozedUntil, which effectiveDue() prefers over due. complete() clears the snooze and
 * reschedules a repeating reminder through the Calendar, whose steps may fail by returning
 * nothing. The reminder is then marked done, and its due time stays unchanged.
 */
#include "core/reminder.h"

#include "core/json_coding.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

template <> const QList<RepeatRule> &allCases<RepeatRule>()
{
    static const QList<RepeatRule> cases{RepeatRule::once, RepeatRule::daily, RepeatRule::weekly};
    return cases;
}

QString rawValue(RepeatRule rule)
{
    switch (rule) {
    case RepeatRule::once:
        return QStringLiteral("once");
    case RepeatRule::daily:
        return QStringLiteral("daily");
    case RepeatRule::weekly:
        return QStringLiteral("weekly");
    }
    return {};
}

QString title(RepeatRule rule)
{
    switch (rule) {
    case RepeatRule::once:
        return QStringLiteral("仅一次");
    case RepeatRule::daily:
        return QStringLiteral("每天");
    case RepeatRule::weekly:
        return QStringLiteral("每周");
    }
    return {};
}

Reminder::Reminder(QString title, Date due, RepeatRule repeatRule)
    : title(std::move(title))
    , due(due)
    , repeatRule(repeatRule)
{
}

bool Reminder::isDue(Date now) const
{
    return !done && effectiveDue() <= now;
}

void Reminder::snooze(Date now, qint64 minutes)
{
    // Minutes below 1, including 0 and negative values, become 1, so a snooze always moves at
    // least 60 s past now.
    snoozedUntil = now + double(std::max<qint64>(minutes, 1)) * 60;
}

namespace {

std::optional<Date> step(const Calendar &calendar, RepeatRule rule, Date date, qint64 count)
{
    // Any rule other than daily steps by weeks. complete() never calls this for "once".
    return rule == RepeatRule::daily ? calendar.addingDays(date, count) : calendar.addingWeeks(date, count);
}

} // namespace

void Reminder::complete(Date now, const Calendar &calendar)
{
    // The snooze is cleared first, so every path drops it, including the ones that end in done.
    snoozedUntil.reset();
    if (repeatRule == RepeatRule::once) {
        done = true;
        return;
    }
    // The reminder always moves at least one step from due, even when due still lies in the
    // future.
    std::optional<Date> next = step(calendar, repeatRule, due, 1);
    if (!next) {
        done = true;
        return;
    }
    // A reminder left for years would otherwise take one calendar step per day; jump to a step shortly
    // before now and walk the rest.
    const double stepSeconds = repeatRule == RepeatRule::daily ? 86400.0 : 604800.0;
    // Example: a daily reminder whose next date is 1000 days before now gives floor(1000) - 2 =
    // 998 steps in one calendar call. The loop below then walks the last few steps, so the result
    // is still the first step after now.
    const double behind = std::floor((now - *next) / stepSeconds) - 2;
    // Less than one step behind, or too far to fit a qint64, skips the jump. A jump that fails,
    // does not move forward or lands after now is ignored, and the loop walks from next instead.
    if (behind >= 1 && behind < 1e15) {
        if (const std::optional<Date> jumped = step(calendar, repeatRule, *next, qint64(behind));
            jumped && *jumped > *next && *jumped <= now)
            next = jumped;
    }
    while (*next <= now) {
        const std::optional<Date> candidate = step(calendar, repeatRule, *next, 1);
        // A step that fails or does not move forward ends the reminder, which keeps the loop from
        // spinning forever.
        if (!candidate || !(*candidate > *next)) {
            done = true;
            return;
        }
        next = candidate;
    }
    due = *next;
}

Date ReminderTime::minute(Date date, const Calendar &calendar)
{
    return calendar.startOfMinute(date).value_or(date);
}

Reminder Reminder::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    Reminder reminder;
    reminder.id = reader.get<QUuid>(QStringLiteral("id"));
    reminder.title = reader.get<QString>(QStringLiteral("title"));
    reminder.due = reader.get<Date>(QStringLiteral("due"));
    reminder.repeatRule = reader.get<RepeatRule>(QStringLiteral("repeatRule"));
    reminder.done = reader.get<bool>(QStringLiteral("done"));
    reminder.snoozedUntil = reader.optional<Date>(QStringLiteral("snoozedUntil"));
    return reminder;
}

QJsonObject Reminder::toJson() const
{
    QJsonObject object;
    putJson(object, QStringLiteral("id"), id);
    putJson(object, QStringLiteral("title"), title);
    putJson(object, QStringLiteral("due"), due);
    putJson(object, QStringLiteral("repeatRule"), repeatRule);
    putJson(object, QStringLiteral("done"), done);
    putJson(object, QStringLiteral("snoozedUntil"), snoozedUntil);
    return object;
}

} // namespace pebbo
