/*
 * Checks Date, seconds counted from 2001-01-01 UTC, against QDateTime and Unix seconds, and
 * Calendar, which reads and shifts Dates in one time zone; non-finite Dates give invalid or empty
 * results.
 */
#include "core/calendar.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

const Calendar berlin(QTimeZone("Europe/Berlin"));

TEST(Date, ConvertsToAndFromDateTime)
{
    EXPECT_EQ(Date::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())), Date(0));
    EXPECT_EQ(Date::fromUnixSeconds(978307200.0 + 60.5), Date(60.5));
    EXPECT_EQ(Date(60.5).unixSeconds(), 978307260.5);
    EXPECT_EQ(Date(3600).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(1, 0), QTimeZone::utc()));
    EXPECT_FALSE(Date(std::numeric_limits<double>::infinity()).toDateTime().isValid());
    EXPECT_TRUE(std::isnan(Date::fromDateTime(QDateTime()).secondsSinceReferenceDate()));
    EXPECT_LT(Date(1), Date(2));
    EXPECT_EQ(Date(5) - Date(2), 3.0);
}

TEST(Calendar, HourAndMinuteInItsZone)
{
    const Date date = berlin.date(QDate(2026, 7, 1), QTime(10, 15, 42, 700));
    EXPECT_EQ(berlin.hour(date), 10);
    // In July Berlin is two hours ahead of UTC, so 10:15 there reads as hour 8 in UTC.
    EXPECT_EQ(Calendar(QTimeZone::utc()).hour(date), 8);
    EXPECT_EQ(berlin.startOfMinute(date), berlin.date(QDate(2026, 7, 1), QTime(10, 15)));
    EXPECT_EQ(berlin.startOfMinute(date + 0.0001), berlin.startOfMinute(date));
    EXPECT_FALSE(berlin.hour(Date(std::nan(""))).has_value());
    // 1e300 seconds lies past any representable date, so no minute can be computed.
    EXPECT_FALSE(berlin.startOfMinute(Date(1e300)).has_value());
}

TEST(Calendar, AddingDaysKeepsWallClockTimeAcrossDaylightSaving)
{
    // Summer time in Berlin ends on 2026-10-25.
    const Date before = berlin.date(QDate(2026, 10, 24), QTime(8, 0));
    const std::optional<Date> after = berlin.addingDays(before, 1);
    ASSERT_TRUE(after.has_value());
    // The night the clocks go back lasts 25 hours, so one calendar day is 90000 seconds while the
    // wall clock still reads 8:00.
    EXPECT_EQ(*after - before, 25 * 3600.0);
    EXPECT_EQ(berlin.hour(*after), 8);
    EXPECT_EQ(berlin.addingWeeks(before, 1), berlin.date(QDate(2026, 10, 31), QTime(8, 0)));
    // A quarter second past 8:00 stays a quarter second past, so sub-second parts survive the
    // shift.
    EXPECT_EQ(berlin.addingDays(before + 0.25, 1), *after + 0.25);
    EXPECT_FALSE(berlin.addingDays(Date(std::nan("")), 1).has_value());
}

} // namespace
} // namespace pebbo
