/*
 * Checks reminders and notes against a fixed Europe/Berlin calendar, so that daylight-saving
 * changes are exercised. isDue compares now against the snooze time when one is set, and snooze
 * pushes that time forward by at least one minute. complete() marks a one-off reminder done, but
 * moves a repeating due time to the first calendar step after now, and marks it done when the
 * calendar cannot step. The tests also pin start-of-minute rounding and the strict JSON forms of
 * reminders and notes.
 */
#include "core/json_coding.h"
#include "core/note.h"
#include "core/reminder.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// Every local time in this file is built and read in this zone.
const Calendar berlin(QTimeZone("Europe/Berlin"));

// Builds a Date from Berlin wall-clock fields through the calendar, so the cases read as local
// times. Date values count seconds, as the snooze arithmetic below shows.
Date at(int year, int month, int day, int hour, int minute, int second = 0, int msec = 0)
{
    return berlin.date(QDate(year, month, day), QTime(hour, minute, second, msec));
}

TEST(RepeatRule, CasesAndTitles)
{
    EXPECT_EQ(allCases<RepeatRule>(),
              (QList<RepeatRule>{RepeatRule::once, RepeatRule::daily, RepeatRule::weekly}));
    EXPECT_EQ(title(RepeatRule::once), QStringLiteral("仅一次"));
    EXPECT_EQ(title(RepeatRule::daily), QStringLiteral("每天"));
    EXPECT_EQ(title(RepeatRule::weekly), QStringLiteral("每周"));
    EXPECT_EQ(fromRaw<RepeatRule>(QStringLiteral("weekly")), RepeatRule::weekly);
    EXPECT_FALSE(fromRaw<RepeatRule>(QStringLiteral("monthly")).has_value());
}

TEST(Reminder, NewReminder)
{
    // The constructor keeps the title untrimmed, starts not done and unsnoozed, and gives each
    // reminder a fresh non-null id.
    const Reminder a(QStringLiteral("  喝水 "), Date(60), RepeatRule::daily);
    const Reminder b(QStringLiteral("x"), Date(60), RepeatRule::once);
    EXPECT_EQ(a.title, QStringLiteral("  喝水 "));
    EXPECT_EQ(a.due, Date(60));
    EXPECT_FALSE(a.done);
    EXPECT_FALSE(a.snoozedUntil.has_value());
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
}

TEST(Reminder, Due)
{
    Reminder reminder(QStringLiteral("stand up"), at(2026, 3, 2, 9, 0), RepeatRule::once);
    // The due check is inclusive: exactly at the due time counts, one second earlier does not.
    EXPECT_TRUE(reminder.isDue(at(2026, 3, 2, 9, 0)));
    EXPECT_FALSE(reminder.isDue(at(2026, 3, 2, 8, 59, 59)));
    // While snoozed, the snooze time replaces the due time, so 09:05 is not due although it is
    // after 09:00.
    reminder.snoozedUntil = at(2026, 3, 2, 9, 10);
    EXPECT_EQ(reminder.effectiveDue(), at(2026, 3, 2, 9, 10));
    EXPECT_FALSE(reminder.isDue(at(2026, 3, 2, 9, 5)));
    EXPECT_TRUE(reminder.isDue(at(2026, 3, 2, 9, 10)));
    reminder.done = true;
    // A done reminder is not due, even years later.
    EXPECT_FALSE(reminder.isDue(at(2030, 1, 1, 0, 0)));
}

TEST(Reminder, SnoozeIsAtLeastOneMinute)
{
    // Minutes are turned into seconds with a floor of one minute: 10 gives 600 s, while 0, -5 and
    // 1 each give 60 s. The due time and done flag stay untouched.
    const std::pair<qint64, double> cases[] = {{10, 600}, {0, 60}, {-5, 60}, {1, 60}};
    for (const auto &[minutes, seconds] : cases) {
        Reminder reminder(QStringLiteral("x"), Date(0), RepeatRule::daily);
        reminder.snooze(Date(1000.5), minutes);
        EXPECT_EQ(reminder.snoozedUntil, Date(1000.5 + seconds)) << minutes;
        EXPECT_EQ(reminder.due, Date(0));
        EXPECT_FALSE(reminder.done);
    }
}

TEST(Reminder, CompletingOnceMarksDone)
{
    Reminder reminder(QStringLiteral("x"), at(2026, 3, 2, 8, 0), RepeatRule::once);
    reminder.snoozedUntil = at(2026, 3, 2, 8, 10);
    // Completing a one-off reminder marks it done and clears the snooze, but keeps the old due
    // time.
    reminder.complete(at(2026, 3, 5, 10, 0), berlin);
    EXPECT_TRUE(reminder.done);
    EXPECT_FALSE(reminder.snoozedUntil.has_value());
    EXPECT_EQ(reminder.due, at(2026, 3, 2, 8, 0));
}

TEST(Reminder, CompletingRepeatingLandsOnTheFirstStepAfterNow)
{
    struct Case {
        const char *what;
        RepeatRule rule;
        Date due;
        Date now;
        Date expected;
    };
    // 2026-03-02 is a Monday; Berlin moves to summer time on 2026-03-29 and back on 2026-10-25.
    const Case cases[] = {
        {"daily, days late", RepeatRule::daily, at(2026, 3, 2, 8, 0), at(2026, 3, 5, 10, 0),
         at(2026, 3, 6, 8, 0)},
        {"daily, early", RepeatRule::daily, at(2026, 3, 2, 8, 0), at(2026, 3, 2, 7, 0), at(2026, 3, 3, 8, 0)},
        {"daily, exactly at a step", RepeatRule::daily, at(2026, 3, 2, 8, 0), at(2026, 3, 4, 8, 0),
         at(2026, 3, 5, 8, 0)},
        {"weekly, three weeks late", RepeatRule::weekly, at(2026, 3, 2, 8, 0), at(2026, 3, 23, 9, 0),
         at(2026, 3, 30, 8, 0)},
        {"daily across spring forward", RepeatRule::daily, at(2026, 3, 27, 8, 30), at(2026, 3, 30, 12, 0),
         at(2026, 3, 31, 8, 30)},
        {"weekly across fall back", RepeatRule::weekly, at(2026, 10, 20, 7, 45), at(2026, 10, 26, 0, 0),
         at(2026, 10, 27, 7, 45)},
        {"daily, years late", RepeatRule::daily, at(2016, 6, 1, 21, 15), at(2026, 6, 10, 22, 0),
         at(2026, 6, 11, 21, 15)},
    };
    // Example: a daily reminder due 03-02 08:00, completed at 03-05 10:00. The steps 03-03, 03-04
    // and 03-05 at 08:00 are not after now, so it lands on 03-06 08:00. A step equal to now is
    // skipped, so the comparison is strict. Steps keep the wall-clock time across the clock
    // changes.
    for (const Case &c : cases) {
        Reminder reminder(QStringLiteral("x"), c.due, c.rule);
        // A snooze is set before completing, so each case also checks that complete clears it.
        reminder.snoozedUntil = c.now - 30;
        reminder.complete(c.now, berlin);
        EXPECT_EQ(reminder.due, c.expected)
            << c.what << ": got " << berlin.localDateTime(reminder.due).toString().toStdString();
        EXPECT_FALSE(reminder.done) << c.what;
        EXPECT_FALSE(reminder.snoozedUntil.has_value()) << c.what;
    }
}

TEST(Reminder, CompletingAReminderLeftForAgesTakesFewSteps)
{
    // About 31700 years behind: stepping day by day would take millions of calendar steps.
    const Date now = at(2026, 6, 10, 22, 0);
    for (const RepeatRule rule : {RepeatRule::daily, RepeatRule::weekly}) {
        Reminder reminder(QStringLiteral("x"), Date(-1e12), rule);
        reminder.complete(now, berlin);
        EXPECT_FALSE(reminder.done);
        EXPECT_GT(reminder.due, now);
        // The new due time lies within one step plus an hour of now; the extra hour covers a step
        // that spans a daylight-saving change.
        EXPECT_LE(reminder.due - now, rule == RepeatRule::daily ? 86400 + 3600 : 7 * 86400 + 3600);
    }
}

TEST(Reminder, CompletingEndsWhenTheCalendarCannotStep)
{
    // The calendar cannot step from a due time of 1e300 seconds. complete then marks the reminder
    // done and leaves due unchanged.
    Reminder reminder(QStringLiteral("x"), Date(1e300), RepeatRule::daily);
    reminder.complete(Date(0), berlin);
    EXPECT_TRUE(reminder.done);
    EXPECT_EQ(reminder.due, Date(1e300));
}

TEST(Reminder, JsonForm)
{
    Reminder reminder(QStringLiteral("喝水"), Date(800000040), RepeatRule::weekly);
    QJsonObject json = reminder.toJson();
    // Keys are sorted, and snoozedUntil is left out while it is empty.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("done"), QStringLiteral("due"), QStringLiteral("id"),
                                        QStringLiteral("repeatRule"), QStringLiteral("title")}));
    EXPECT_EQ(json.value(QStringLiteral("repeatRule")).toString(), QStringLiteral("weekly"));
    // The id is written as uppercase text without braces.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(),
              reminder.id.toString(QUuid::WithoutBraces).toUpper());
    reminder.snoozedUntil = Date(800000100.5);
    // With a fractional snooze time set, a round trip through compact text gives back an equal
    // reminder.
    EXPECT_EQ(decodeJson<Reminder>(parseJson(compactJson(reminder.toJson()))), reminder);

    json = reminder.toJson();
    // Each following edit breaks one field: an unknown repeat rule, a missing done flag, a
    // malformed id, and a due time given as a date string instead of a number. Each must throw.
    json.insert(QStringLiteral("repeatRule"), QStringLiteral("hourly"));
    EXPECT_THROW(decodeJson<Reminder>(json), JsonDecodingError);
    json = reminder.toJson();
    json.remove(QStringLiteral("done"));
    EXPECT_THROW(decodeJson<Reminder>(json), JsonDecodingError);
    json = reminder.toJson();
    json.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    EXPECT_THROW(decodeJson<Reminder>(json), JsonDecodingError);
    json = reminder.toJson();
    json.insert(QStringLiteral("due"), QStringLiteral("2026-01-01"));
    EXPECT_THROW(decodeJson<Reminder>(json), JsonDecodingError);
}

TEST(ReminderTime, StartOfMinute)
{
    // minute() drops seconds and milliseconds, and leaves a time already on the minute unchanged.
    EXPECT_EQ(ReminderTime::minute(at(2026, 5, 4, 10, 15, 42, 700), berlin), at(2026, 5, 4, 10, 15));
    EXPECT_EQ(ReminderTime::minute(at(2026, 5, 4, 10, 15), berlin), at(2026, 5, 4, 10, 15));
    // In the hour that repeats when summer time ends, the minute stays in the same occurrence.
    const Date secondPass = at(2026, 10, 25, 2, 30) + 3600 + 17;
    // secondPass lies 17 s into a minute of the repeated hour. The result is exactly 17 s earlier,
    // so it stays in that second pass instead of moving to the first.
    EXPECT_EQ(ReminderTime::minute(secondPass, berlin), secondPass - 17);
    // A time the calendar cannot convert comes back unchanged.
    EXPECT_EQ(ReminderTime::minute(Date(1e300), berlin), Date(1e300));
}

TEST(Note, NewNoteAndJson)
{
    // A new note starts unpinned, accepts empty text and takes the given time as updated; two
    // notes never share an id here.
    const Note note(QString(), Date(1234.5));
    EXPECT_FALSE(note.pinned);
    EXPECT_EQ(note.updated, Date(1234.5));
    EXPECT_TRUE(note.text.isEmpty());
    EXPECT_NE(note.id, Note(QString(), Date(0)).id);

    Note pinned(QStringLiteral("第一行\n第二行"), Date(99));
    pinned.pinned = true;
    const QJsonObject json = pinned.toJson();
    // Keys are sorted, the pretty form decodes back to an equal note, and a missing updated field
    // throws.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("pinned"),
                                        QStringLiteral("text"), QStringLiteral("updated")}));
    EXPECT_EQ(decodeJson<Note>(parseJson(prettyJson(json))), pinned);
    QJsonObject missing = json;
    missing.remove(QStringLiteral("updated"));
    EXPECT_THROW(decodeJson<Note>(missing), JsonDecodingError);
}

} // namespace
} // namespace pebbo
