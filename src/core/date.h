#pragma once

#include <QDateTime>

#include <compare>

namespace pebbo {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form every stored date takes.
class Date {
public:
    // 2001-01-01 00:00:00 UTC in seconds since 1970-01-01 00:00:00 UTC.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : m_seconds(secondsSinceReferenceDate)
    {
    }

    static constexpr Date fromUnixSeconds(double seconds) { return Date(seconds - referenceDateUnixSeconds); }
    // An invalid date time gives NaN seconds.
    static Date fromDateTime(const QDateTime &dateTime);

    constexpr double secondsSinceReferenceDate() const { return m_seconds; }
    constexpr double unixSeconds() const { return m_seconds + referenceDateUnixSeconds; }
    // Millisecond precision, in UTC; invalid when the seconds are not finite or out of QDateTime's range.
    QDateTime toDateTime() const;

    constexpr Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }

    constexpr bool operator==(const Date &) const = default;
    constexpr auto operator<=>(const Date &) const = default;

private:
    double m_seconds = 0;
};

constexpr Date operator+(Date date, double seconds)
{
    return date.addingSeconds(seconds);
}
constexpr Date operator-(Date date, double seconds)
{
    return date.addingSeconds(-seconds);
}
constexpr double operator-(Date later, Date earlier)
{
    return later.secondsSinceReferenceDate() - earlier.secondsSinceReferenceDate();
}

} // namespace pebbo
