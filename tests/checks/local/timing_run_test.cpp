/*
 * Tests the TimingRun helpers, most of them against a StoreFixture store whose clock moves only
 * when fixture.run is called. The helpers cover picking the reminder minute an hour ahead, adding
 * and then editing a reminder on that minute, and a DeliveryWatch that keeps the first time the
 * store publishes a reminder as due and whether the menu was open then. They also cover judging
 * that delivery, writing the delay line, and checking that a retired schedule leaves state, hints
 * and idle actions quiet. The store cases open the fixture before setting state through setState
 * or updateState.
 */
#include "checks/local/timing_run.h"

#include "../../store/pet_store_fixture.h"

#include "core/reminder.h"
#include "store/pet_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

namespace pebbo {
namespace {

using testing::StoreFixture;

// Seconds are dropped and an hour added: 10:00:13 gives 11:00, and 23:59:59.75 rolls over midnight
// to 00:59 the next day.
TEST(TimingRun, MinuteStartIsTheMinuteAnHourAhead)
{
    const Calendar utc(QTimeZone::utc());
    EXPECT_EQ(TimingRun::minuteStart(StoreFixture::at(2026, 12, 14, 10, 0, 13), utc),
              StoreFixture::at(2026, 12, 14, 11, 0));
    EXPECT_EQ(TimingRun::minuteStart(StoreFixture::at(2026, 12, 14, 23, 59, 59) + 0.75, utc),
              StoreFixture::at(2026, 12, 15, 0, 59));
}

TEST(TimingRun, PickedMinuteAndEditedMinuteLandOnWholeMinutes)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date minute = StoreFixture::at(2026, 12, 14, 11, 0);
    // A time 47 seconds into the minute must pick a date inside that minute, from minute up to but
    // not including minute + 60.
    const Date picked = TimingRun::pickedDate(minute + 47);
    EXPECT_GE(picked, minute);
    EXPECT_LT(picked, minute + 60);

    // The added reminder keeps the ISOLATED_MINUTE title and is then edited to fall due one minute
    // later, at minute + 60.
    const TimingRun::MinuteChecks checks = TimingRun::addAndEditMinuteReminder(store, picked, minute);
    EXPECT_TRUE(checks.added);
    EXPECT_TRUE(checks.edited);
    ASSERT_EQ(store.state().reminders.size(), 1);
    EXPECT_EQ(store.state().reminders.first().title, QStringLiteral("ISOLATED_MINUTE"));
    EXPECT_EQ(store.state().reminders.first().due, minute + 60);
}

TEST(TimingRun, AMissingMinuteReminderFailsBothChecksAndEditsNothingElse)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Date minute = StoreFixture::at(2026, 12, 14, 11, 0);
    // A full list refuses the reminder. Its first entry already lies on the minute start, so reading
    // "the first reminder" in place of the added one would pass both checks.
    LocalState full;
    // maximumReminders entries, each due at minute, fill the list so the new reminder is refused.
    for (qsizetype i = 0; i < LocalState::maximumReminders; ++i)
        full.reminders << Reminder(QStringLiteral("kept %1").arg(i), minute, RepeatRule::once);
    store.setState(full);

    const TimingRun::MinuteChecks checks = TimingRun::addAndEditMinuteReminder(store, minute + 47, minute);
    EXPECT_FALSE(checks.added);
    EXPECT_FALSE(checks.edited);
    // The list is left as it was: same size, same first id, and the first reminder still due at
    // minute.
    ASSERT_EQ(store.state().reminders.size(), LocalState::maximumReminders);
    EXPECT_EQ(store.state().reminders.first().id, full.reminders.first().id);
    EXPECT_EQ(store.state().reminders.first().due, minute);
}

TEST(TimingRun, DeliveryWatchKeepsTheFirstPublicationAndWhetherTheMenuWasOpen)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // Due half a second after the fixture's now, so the 0.25 step ends before it and the following
    // 0.5 step passes it.
    const Reminder tracking(QStringLiteral("ISOLATED_TRACKING"), fixture.clock->now() + 0.5,
                            RepeatRule::once);
    store.updateState([&tracking](LocalState &state) { state.reminders = {tracking}; });
    bool menuOpen = true;
    std::optional<Date> delivered;
    {
        // The watch keeps the due time at the first publication of this id and the callback's
        // answer at that moment.
        TimingRun::DeliveryWatch watch(store, tracking.id, [&menuOpen] { return menuOpen; });
        fixture.run(0.25);
        EXPECT_FALSE(watch.deliveredAt());
        fixture.run(0.5);
        ASSERT_TRUE(watch.deliveredAt());
        // The delivery time is the reminder's due time, not the clock at the end of the step,
        // which is 0.25 later.
        EXPECT_EQ(*watch.deliveredAt(), tracking.due);
        EXPECT_TRUE(watch.deliveredWithMenuOpen());

        // A later publication of the list moves nothing.
        menuOpen = false;
        const Reminder other(QStringLiteral("other"), fixture.clock->now(), RepeatRule::once);
        store.updateState([&other](LocalState &state) { state.reminders << other; });
        fixture.run(0.5);
        // Both reminders are now due, yet the watch keeps its first time and its first menu
        // answer.
        EXPECT_EQ(store.dueIDs().size(), 2);
        EXPECT_EQ(*watch.deliveredAt(), tracking.due);
        EXPECT_TRUE(watch.deliveredWithMenuOpen());
        delivered = watch.deliveredAt();
    }
    // A delivery at exactly the due time with the menu open has a delay of 0.
    EXPECT_EQ(TimingRun::judgeDelivery(delivered, true, tracking.due).delay, 0.0);

    // Published only after the menu closed.
    StoreFixture late;
    PetStore &lateStore = late.open();
    const Reminder second(QStringLiteral("ISOLATED_TRACKING"), late.clock->now() + 0.5, RepeatRule::once);
    lateStore.updateState([&second](LocalState &state) { state.reminders = {second}; });
    // The callback always answers closed, so this delivery is judged not on time.
    TimingRun::DeliveryWatch closed(lateStore, second.id, [] { return false; });
    late.run(1);
    ASSERT_TRUE(closed.deliveredAt());
    EXPECT_FALSE(closed.deliveredWithMenuOpen());
    EXPECT_FALSE(TimingRun::judgeDelivery(closed.deliveredAt(), false, second.due).onTime);
}

TEST(TimingRun, AWatchStopsFollowingWhenItEnds)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    const Reminder tracking(QStringLiteral("ISOLATED_TRACKING"), fixture.clock->now() + 0.5,
                            RepeatRule::once);
    store.updateState([&tracking](LocalState &state) { state.reminders = {tracking}; });
    int calls = 0;
    {
        // The watch ends at this brace. Its callback must not run afterwards, shown by calls
        // staying 0 while the reminder still falls due.
        TimingRun::DeliveryWatch watch(store, tracking.id, [&calls] { return ++calls > 0; });
    }
    fixture.run(1);
    EXPECT_EQ(store.dueIDs(), QList<QUuid>{tracking.id});
    EXPECT_EQ(calls, 0);
}

TEST(TimingRun, DeliveryCountsFromZeroUpToUnderHalfASecondWithTheMenuOpen)
{
    const Date due(1000);
    struct Case {
        std::optional<double> after;
        bool menuOpen;
        bool onTime;
    };
    // On time needs a delay from 0 up to but not including 0.5 seconds with the menu open. A
    // delivery at -0.01, one at 0.5, a closed menu or no delivery each fails, and a delay exists
    // only when a delivery does.
    const std::vector<Case> cases{{0.0, true, true},   {0.25, true, true},         {0.499, true, true},
                                  {0.5, true, false},  {0.9, true, false},         {-0.01, true, false},
                                  {0.1, false, false}, {std::nullopt, true, false}};
    for (const Case &c : cases) {
        const std::optional<Date> at = c.after ? std::optional<Date>(due + *c.after) : std::nullopt;
        const TimingRun::Delivery delivery = TimingRun::judgeDelivery(at, c.menuOpen, due);
        EXPECT_EQ(delivery.onTime, c.onTime) << c.after.value_or(-1) << " menu " << c.menuOpen;
        EXPECT_EQ(delivery.delay.has_value(), c.after.has_value());
    }
}

TEST(TimingRun, DelayLineShowsWholeMillisecondsCutTowardZero)
{
    // The delay is seconds times 1000 cut toward zero: 0.1239 gives 123 and 0.4999 gives 499,
    // never rounded up.
    EXPECT_EQ(TimingRun::delayLine(0.1239), QStringLiteral("delivery delay: 123 ms"));
    EXPECT_EQ(TimingRun::delayLine(0.0009), QStringLiteral("delivery delay: 0 ms"));
    EXPECT_EQ(TimingRun::delayLine(0.4999), QStringLiteral("delivery delay: 499 ms"));
    EXPECT_EQ(TimingRun::delayLine(0.25), QStringLiteral("delivery delay: 250 ms"));
}

TEST(TimingRun, TheRetiredScheduleIsIgnoredWhenTheDocumentIsRead)
{
    LocalState state;
    state.settings.health = false;
    state.reminders << Reminder(QStringLiteral("kept"), Date(600), RepeatRule::daily);
    // The state that comes back must encode exactly as the plain state does, with no affection key
    // in the document.
    const std::optional<LocalState> legacy = TimingRun::withRetiredSchedule(state, Date(812345678.5));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->encode(), state.encode());
    EXPECT_FALSE(QJsonDocument::fromJson(legacy->encode()).object().contains(QStringLiteral("affection")));
}

TEST(TimingRun, RetiredScheduleStaysQuietOnTheDayTheNextDayAndAfterReopening)
{
    StoreFixture fixture;
    PetStore &store = fixture.open();
    // A hint is shown before the checks, and all the quiet checks must still hold.
    store.showHint(QStringLiteral("left over"));
    const TimingRun::RetiredScheduleChecks checks = TimingRun::checkRetiredSchedule(store);
    EXPECT_TRUE(checks.quietOnTheDay);
    EXPECT_TRUE(checks.quietNextDay);
    EXPECT_TRUE(checks.quietAfterReopening);
    EXPECT_TRUE(checks.idleActionsKept);
    // Afterwards idle behavior is on and health off in the store, and the saved state keeps idle
    // behavior on.
    EXPECT_TRUE(store.settings().idleBehavior);
    EXPECT_FALSE(store.settings().health);
    EXPECT_TRUE(fixture.saved().settings.idleBehavior);
}

TEST(TimingRun, ReopeningChecksFailWhenNothingCouldBeSaved)
{
    StoreFixture fixture;
    // The data folder would have to live inside a plain file.
    QFile blocker(fixture.folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With the root inside a plain file nothing can be saved, so the checks made after reopening
    // fail while the checks on the day and the next day still pass.
    fixture.root = fixture.folder.filePath(QStringLiteral("blocker/data"));
    PetStore &store = fixture.open();
    const TimingRun::RetiredScheduleChecks checks = TimingRun::checkRetiredSchedule(store);
    EXPECT_TRUE(checks.quietOnTheDay);
    EXPECT_TRUE(checks.quietNextDay);
    EXPECT_FALSE(checks.quietAfterReopening);
    EXPECT_FALSE(checks.idleActionsKept);
}

} // namespace
} // namespace pebbo
