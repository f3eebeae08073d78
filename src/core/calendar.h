#pragma once

#include "core/date.h"

#include <QTimeZone>

#include <optional>

namespace pebbo {

// Calendar arithmetic in one time zone: the user's current one in the program, a fixed one in tests.
class Calendar {
public:
    // The system's current time zone.
    Calendar();
    explicit Calendar(QTimeZone timeZone);

    const QTimeZone &timeZone() const { return m_timeZone; }

    // The date's wall-clock time in this calendar's zone; invalid for a date QDateTime cannot hold.
    QDateTime localDateTime(Date date) const;
    // The moment a wall-clock time of this calendar's zone names.
    Date date(QDate day, QTime time) const;

    // 0...23, or nothing for a date the calendar cannot place.
    std::optional<int> hour(Date date) const;
    // The start of the calendar minute holding the date.
    std::optional<Date> startOfMinute(Date date) const;
    // Whole days or weeks added to the local date, keeping the wall-clock time across daylight-saving
    // changes; nothing when the result cannot be represented.
    std::optional<Date> addingDays(Date date, qint64 days) const;
    std::optional<Date> addingWeeks(Date date, qint64 weeks) const;

private:
    QTimeZone m_timeZone;
};

} // namespace pebbo
