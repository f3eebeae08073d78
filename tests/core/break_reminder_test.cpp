/*
 * Tests BreakReminderClock, which counts work time from samples taken about once a second and
 * emits started and finished events when work or rest time runs out. It also covers the clock's
 * settings and QuietRest's cycle of sleeping and lying. run drives a clock over a range of times
 * and gathers each event with the time it came. The cases pin how sample gaps are counted, how
 * pausing, suspending and changed settings reset the time base, how remaining rounds, and the
 * settings' valid ranges and JSON form.
 */
#include "core/break_reminder.h"
#include "core/json_coding.h"
#include "core/quiet_rest.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// Samples the clock once a second from `from` through `to` inclusive; returns the clock values at which
// events came, with the events.
QList<std::pair<double, BreakReminderEvent>> run(BreakReminderClock &clock, double from, double to,
                                                 const BreakReminderSettings &settings = {},
                                                 bool paused = false)
{
    QList<std::pair<double, BreakReminderEvent>> events;
    // Inclusive of to, so a run from 0 to 3600 takes 3601 samples.
    for (double t = from; t <= to; t += 1) {
        if (const std::optional<BreakReminderEvent> event = clock.sample(t, settings, paused))
            events.append({t, *event});
    }
    return events;
}

TEST(BreakReminderSettings, DefaultsValidityAndJson)
{
    const BreakReminderSettings defaults;
    EXPECT_TRUE(defaults.enabled);
    EXPECT_EQ(defaults.workMinutes, 60);
    EXPECT_EQ(defaults.restMinutes, 5);
    EXPECT_TRUE(defaults.valid());
    // Work must lie within 15 to 180 minutes and rest within 1 to 30; every case has enabled set
    // to false, so enabled plays no part in validity.
    const std::tuple<qint64, qint64, bool> cases[] = {{15, 1, true},   {180, 30, true}, {14, 5, false},
                                                      {181, 5, false}, {60, 0, false},  {60, 31, false}};
    for (const auto &[work, rest, valid] : cases)
        EXPECT_EQ((BreakReminderSettings{false, work, rest}.valid()), valid) << work << " " << rest;

    // All three fields are written. Decoding with restMinutes missing throws instead of filling in
    // a default.
    EXPECT_EQ(compactJson(defaults.toJson()),
              QByteArray(R"({"enabled":true,"restMinutes":5,"workMinutes":60})"));
    EXPECT_THROW(decodeJson<BreakReminderSettings>(parseJson(R"({"enabled":true,"workMinutes":60})")),
                 JsonDecodingError);
}

TEST(BreakReminderClock, WorkThenRestEvents)
{
    BreakReminderClock clock;
    // The sample at 0 sets the time base; each later second adds 1, so 3600 is reached at t =
    // 3600, giving started. elapsed then resets and remaining shows the 300 seconds of a 5-minute
    // rest.
    const auto first = run(clock, 0, 3600);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].first, 3600);
    EXPECT_EQ(first[0].second, BreakReminderEvent::started);
    EXPECT_TRUE(clock.resting);
    EXPECT_EQ(clock.elapsed, 0);
    EXPECT_EQ(clock.remaining({}), 300);

    // 300 more samples end the rest at 3900 with finished, and remaining goes back to the full
    // 3600 of work.
    const auto second = run(clock, 3601, 3900);
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].first, 3900);
    EXPECT_EQ(second[0].second, BreakReminderEvent::finished);
    EXPECT_FALSE(clock.resting);
    EXPECT_EQ(clock.remaining({}), 3600);
}

TEST(BreakReminderClock, CountsOnlyShortForwardGaps)
{
    // Only gaps that are positive and under 5 seconds count: 4.9 and 0.25 are added, while 5.0,
    // 30, 0 and −2 add nothing.
    const std::pair<double, double> gaps[] = {{4.9, 4.9}, {5.0, 0}, {0, 0}, {-2, 0}, {30, 0}, {0.25, 0.25}};
    for (const auto &[gap, counted] : gaps) {
        BreakReminderClock clock;
        clock.sample(100, {}, false); // settings seen: time base
        clock.sample(101, {}, false); // first counting sample after the base
        const double before = clock.elapsed;
        clock.sample(101 + gap, {}, false);
        EXPECT_NEAR(clock.elapsed - before, counted, 1e-9) << gap;
    }
}

TEST(BreakReminderClock, PauseSkipsItsSamplesAndTheFirstOneAfter)
{
    BreakReminderClock clock;
    run(clock, 0, 10);
    EXPECT_EQ(clock.elapsed, 10);
    // Paused samples are not counted, and the first sample after the pause only sets a new time
    // base.
    run(clock, 11, 20, {}, true);
    EXPECT_EQ(clock.elapsed, 10);
    clock.sample(21, {}, false); // first sample after the pause
    EXPECT_EQ(clock.elapsed, 10);
    clock.sample(22, {}, false);
    EXPECT_EQ(clock.elapsed, 11);

    // After suspend, the sample at 23.5 only sets the base, so the sample at 24 adds 0.5.
    clock.suspend();
    clock.sample(23.5, {}, false);
    EXPECT_EQ(clock.elapsed, 11);
    clock.sample(24, {}, false);
    EXPECT_EQ(clock.elapsed, 11.5);
}

TEST(BreakReminderClock, SettingsChangeRestartsWork)
{
    BreakReminderClock clock;
    run(clock, 0, 2400);
    EXPECT_EQ(clock.elapsed, 2400);
    // The first sample with changed settings resets elapsed, stays in work and returns no event.
    const BreakReminderSettings shorter{true, 30, 5};
    EXPECT_FALSE(clock.sample(2401, shorter, false).has_value());
    EXPECT_EQ(clock.elapsed, 0);
    EXPECT_FALSE(clock.resting);
    // Samples from 2402 to 4201 each add 1, reaching the 1800 seconds of a 30-minute work period
    // at 4201.
    const auto events = run(clock, 2402, 2401 + 1800, shorter);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, 2401 + 1800);

    // A change while resting also returns to work.
    clock.sample(5000, {}, false);
    clock.startRest();
    EXPECT_TRUE(clock.resting);
    clock.sample(5001, shorter, false);
    EXPECT_FALSE(clock.resting);
}

TEST(BreakReminderClock, DisabledOrInvalidCountsNothing)
{
    BreakReminderClock clock;
    const BreakReminderSettings off{false, 60, 5};
    // While disabled, no time is counted and no event comes.
    EXPECT_TRUE(run(clock, 0, 4000, off).isEmpty());
    EXPECT_EQ(clock.elapsed, 0);
    // Enabling is a settings change, so the sample at 4001 only sets the base and started comes
    // 3600 seconds later, at 7601.
    const auto events = run(clock, 4001, 4001 + 3601);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, 4001 + 3600);

    BreakReminderClock invalid;
    // Ten minutes of work is below the 15-minute minimum, so these settings count nothing even
    // though enabled is set.
    EXPECT_TRUE(run(invalid, 0, 1000, BreakReminderSettings{true, 10, 5}).isEmpty());
    EXPECT_EQ(invalid.elapsed, 0);
}

TEST(BreakReminderClock, RemainingRoundsUp)
{
    BreakReminderClock clock;
    // Remaining is rounded up: 3600 − 3599.2 = 0.8 gives 1, and a value past the target gives 0,
    // not a negative number. While resting it uses the rest minutes: 1 minute gives 60.
    clock.elapsed = 3599.2;
    EXPECT_EQ(clock.remaining({}), 1);
    clock.elapsed = 3600.0;
    EXPECT_EQ(clock.remaining({}), 0);
    clock.elapsed = 5000;
    EXPECT_EQ(clock.remaining({}), 0);
    clock.elapsed = 0;
    clock.resting = true;
    EXPECT_EQ(clock.remaining(BreakReminderSettings{true, 60, 1}), 60);
}

TEST(BreakReminderClock, StartRestAndRestartWork)
{
    BreakReminderClock clock;
    run(clock, 0, 100);
    // startRest sets resting, zeroes elapsed and clears last, so the sample at 200 only sets the
    // base and the 300-second rest ends at 500.
    clock.startRest();
    EXPECT_TRUE(clock.resting);
    EXPECT_EQ(clock.elapsed, 0);
    EXPECT_FALSE(clock.last.has_value());
    const auto events = run(clock, 200, 501);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], std::make_pair(500.0, BreakReminderEvent::finished));
    run(clock, 502, 600);
    // restartWork returns to work with the same reset: elapsed 0 and no time base.
    clock.restartWork();
    EXPECT_FALSE(clock.resting);
    EXPECT_EQ(clock.elapsed, 0);
    EXPECT_FALSE(clock.last.has_value());
}

TEST(QuietRest, NapsThenLiesEveryFifteenMinutes)
{
    const Date start(1000);
    // Sleep for the first 720 seconds, lie until 900, then repeat every 900 seconds: 1620 is 900 +
    // 720, so it lies, and at 1800 it sleeps again.
    const std::pair<double, PetAction> cases[] = {
        {0, PetAction::sleep},   {719.9, PetAction::sleep}, {720, PetAction::lie},   {899.9, PetAction::lie},
        {900, PetAction::sleep}, {1620, PetAction::lie},    {1800, PetAction::sleep}};
    QuietRest rest;
    for (const auto &[offset, action] : cases)
        EXPECT_EQ(rest.action(start + offset), action) << offset;
    // The first call to action sets beganAt.
    EXPECT_EQ(rest.beganAt, start);

    // A clock that went back restarts the cycle there.
    EXPECT_EQ(rest.action(start - 100), PetAction::sleep);
    EXPECT_EQ(rest.beganAt, start - 100);
    // Counted from the new start, start + 620 is 720 seconds in, so it lies.
    EXPECT_EQ(rest.action(start + 620), PetAction::lie);

    // reset clears beganAt, and the next call begins a new cycle at its own time.
    rest.reset();
    EXPECT_FALSE(rest.beganAt.has_value());
    EXPECT_EQ(rest.action(start + 750), PetAction::sleep);
    EXPECT_EQ(rest.beganAt, start + 750);
}

} // namespace
} // namespace pebbo
