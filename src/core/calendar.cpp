/*
 * Converts stored dates to and from wall-clock times in the calendar's zone through QDateTime and
 * does minute, day and week arithmetic there. Every query returns nothing when the date falls
 * outside what QDateTime can hold.
 */
#include "core/calendar.h"

#include <cmath>
#include <limits>

namespace pebbo {

namespace {

// QDateTime keeps milliseconds; the rest of a date's fraction is carried over separately.
double subMillisecondRest(Date date, const QDateTime &dateTime)
{
    // The gap between the date and its millisecond-rounded QDateTime can be of either sign; a NaN
    // or infinite gap counts as 0.
    const double rest = date - Date::fromDateTime(dateTime);
    return std::isfinite(rest) ? rest : 0.0;
}

} // namespace

Calendar::Calendar()
    : m_timeZone(QTimeZone::systemTimeZone())
{
}

Calendar::Calendar(QTimeZone timeZone)
    : m_timeZone(std::move(timeZone))
{
}

QDateTime Calendar::localDateTime(Date date) const
{
    const QDateTime utc = date.toDateTime();
    if (!utc.isValid())
        return {};
    return utc.toTimeZone(m_timeZone);
}

Date Calendar::date(QDate day, QTime time) const
{
    return Date::fromDateTime(QDateTime(day, time, m_timeZone));
}

std::optional<int> Calendar::hour(Date date) const
{
    const QDateTime local = localDateTime(date);
    if (!local.isValid())
        return std::nullopt;
    return local.time().hour();
}

std::optional<Date> Calendar::startOfMinute(Date date) const
{
    const QDateTime local = localDateTime(date);
    if (!local.isValid())
        return std::nullopt;
    const QTime time = local.time();
    // Stepping back keeps the instant unambiguous in the repeated hour of a daylight-saving change.
    const QDateTime start = local.addMSecs(-(qint64(time.second()) * 1000 + time.msec()));
    return Date::fromDateTime(start);
}

std::optional<Date> Calendar::addingDays(Date date, qint64 days) const
{
    const QDateTime local = localDateTime(date);
    if (!local.isValid())
        return std::nullopt;
    // addDays moves the local calendar date, so 9:00 stays 9:00 across a daylight-saving change
    // even though that day lasts 23 or 25 hours.
    const QDateTime moved = local.addDays(days);
    if (!moved.isValid())
        return std::nullopt;
    return Date::fromDateTime(moved) + subMillisecondRest(date, local);
}

std::optional<Date> Calendar::addingWeeks(Date date, qint64 weeks) const
{
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 7;
    // Checked before multiplying, so weeks * 7 cannot overflow qint64.
    if (weeks > limit || weeks < -limit)
        return std::nullopt;
    return addingDays(date, weeks * 7);
}

} // namespace pebbo
