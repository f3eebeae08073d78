/*
 * Tests PetRuntime, which tracks one pet's action, its end time, its next idle pick, its movement
 * serial and its animation counters. Time is never read from a clock here: each test builds a
 * runtime at a fixed Date and starts actions with perform. It then moves time with step(now,
 * quiet, idle) and checks the results. stepThrough covers long spans at four steps a second, and
 * the Date values are exact so every expected time is a plain offset from start.
 */
#include "store/pet_runtime.h"

#include <gtest/gtest.h>

using namespace pebbo;

namespace {

// A fixed reference time in seconds, so every expected Date below is an exact offset from it.
constexpr Date start(800000000);

// Steps the runtime four times a second from `from` up to and including `until`.
void stepThrough(PetRuntime &runtime, Date from, Date until, bool dnd = false, bool idle = true)
{
    // Steps of 0.25 are exact in binary floating point, so the sum lands on until exactly and that
    // last step runs; from start to start + 200 that makes 801 steps.
    for (Date now = from; now <= until; now = now + 0.25)
        runtime.step(now, dnd, idle);
}

} // namespace

TEST(PetRuntime, StartsLyingAndPicksFirstIdleActionAfterItsDelay)
{
    struct Case {
        PetID id;
        double delay;
    };
    // Pebbo's first idle pick comes 30 s after creation and Dusto's after 47 s. The step 0.25 s
    // earlier must not pick, the step at the delay raises the serial to 1 and resets the tick, and
    // the following pick is due 40 to 85 s later.
    for (const Case &c : {Case{PetID::pebbo, 30}, Case{PetID::dusto, 47}}) {
        PetRuntime runtime(c.id, start);
        EXPECT_EQ(runtime.action(), PetAction::lie);
        EXPECT_EQ(runtime.nextIdle(), start + c.delay);
        runtime.step(start + c.delay - 0.25, false, true);
        EXPECT_EQ(runtime.movementSerial(), 0);
        runtime.step(start + c.delay, false, true);
        EXPECT_EQ(runtime.movementSerial(), 1);
        EXPECT_TRUE(PetRuntime::idlePicks(c.id).contains(runtime.action()));
        EXPECT_GE(runtime.nextIdle(), start + c.delay + 40);
        EXPECT_LE(runtime.nextIdle(), start + c.delay + 85);
        EXPECT_EQ(runtime.animation().tick(), 0);
    }
}

TEST(PetRuntime, TimedActionsEndInTheirPose)
{
    struct Case {
        PetAction action;
        double seconds;
        PetAction next;
    };
    // Each timed action ends on the first step at or after its end: 0.01 s before, it still runs,
    // and at the end it turns into the listed pose and actionUntil clears. Idle is off so no idle
    // pick can change the action in between.
    const Case cases[] = {
        {PetAction::lick, 4.8, PetAction::lie},
        {PetAction::glass, 5, PetAction::sit},
        {PetAction::wave, 5, PetAction::sit},
        {PetAction::bark, 5, PetAction::sit},
    };
    for (const Case &c : cases) {
        PetRuntime runtime(PetID::pebbo, start);
        runtime.perform(c.action, false, start);
        ASSERT_EQ(runtime.actionUntil(), start + c.seconds);
        runtime.step(start + c.seconds - 0.01, false, false);
        EXPECT_EQ(runtime.action(), c.action);
        runtime.step(start + c.seconds, false, false);
        EXPECT_EQ(runtime.action(), c.next) << rawValue(c.action).toStdString();
        EXPECT_FALSE(runtime.actionUntil());
    }
}

TEST(PetRuntime, PerformSetsCountersSerialAndIdleTime)
{
    PetRuntime runtime(PetID::dusto, start);
    int changes = 0;
    QObject::connect(&runtime, &PetRuntime::actionChanged, &runtime, [&] { ++changes; });
    runtime.animation().setTick(12);
    runtime.animation().setPoseTime(3);
    // Lie has no end time. The expected next idle time, start + 47, is 2 + 45 s after start, in
    // line with the walk below: it is performed at 10 and expects 10 + 45.
    runtime.perform(PetAction::lie, false, start + 2);
    EXPECT_EQ(changes, 1) << "the same action is announced again";
    EXPECT_EQ(runtime.animation().tick(), 0);
    EXPECT_EQ(runtime.animation().poseTime(), 0);
    EXPECT_EQ(runtime.movementSerial(), 1);
    EXPECT_FALSE(runtime.actionUntil());
    EXPECT_EQ(runtime.nextIdle(), start + 47);

    // A user walk lasts 8 s (10 to 18) and counts as manual movement. The same walk without the
    // user flag does not, and neither does a wave with the flag.
    runtime.perform(PetAction::walk, true, start + 10);
    EXPECT_TRUE(runtime.manualMovement());
    EXPECT_EQ(runtime.actionUntil(), start + 18);
    EXPECT_EQ(runtime.nextIdle(), start + 55);
    runtime.perform(PetAction::walk, false, start + 10);
    EXPECT_FALSE(runtime.manualMovement()) << "a walk the pet picked itself";
    runtime.perform(PetAction::wave, true, start + 10);
    EXPECT_FALSE(runtime.manualMovement()) << "only walks and runs are movements";
}

TEST(PetRuntime, WithoutIdleBehaviourKeepsItsPoseButTimedActionsStillEnd)
{
    PetRuntime runtime(PetID::pebbo, start);
    runtime.perform(PetAction::sit, false, start);
    // With idle behaviour off, ten minutes of steps keep sit and the serial stays at the 1 from
    // perform. A shake afterwards still ends, back in sit.
    stepThrough(runtime, start, start + 600, false, false);
    EXPECT_EQ(runtime.action(), PetAction::sit);
    EXPECT_EQ(runtime.movementSerial(), 1);

    runtime.perform(PetAction::shake, false, start + 600);
    stepThrough(runtime, start + 600, start + 602, false, false);
    EXPECT_EQ(runtime.action(), PetAction::sit);
}

TEST(PetRuntime, QuietModeFollowsTheRestCycleWithoutNewSerials)
{
    PetRuntime runtime(PetID::pebbo, start);
    runtime.perform(PetAction::sleep, false, start);
    // The first quiet step begins the rest cycle. 720 s later sleep turns to lie and the tick
    // resets from 40 to 0, with no new serial and no end time.
    runtime.step(start, true, true);
    EXPECT_EQ(runtime.action(), PetAction::sleep);
    runtime.animation().setTick(40);
    runtime.step(start + 719.75, true, true);
    EXPECT_EQ(runtime.action(), PetAction::sleep);
    runtime.step(start + 720, true, true);
    EXPECT_EQ(runtime.action(), PetAction::lie);
    EXPECT_EQ(runtime.animation().tick(), 0);
    EXPECT_EQ(runtime.movementSerial(), 1);
    EXPECT_FALSE(runtime.actionUntil());
    // No idle pick in quiet mode, however long it lasts.
    stepThrough(runtime, start + 720.25, start + 1000, true, true);
    EXPECT_EQ(runtime.movementSerial(), 1);
}

TEST(PetRuntime, TimedActionInQuietModeEndsInTheQuietPose)
{
    PetRuntime runtime(PetID::dusto, start);
    // A user belly runs through a quiet step at +1 and is over by +8, ending in sleep, the quiet
    // pose, with the serial at 2.
    runtime.perform(PetAction::belly, true, start);
    runtime.step(start + 1, true, true);
    EXPECT_EQ(runtime.action(), PetAction::belly);
    runtime.step(start + 8, true, true);
    EXPECT_EQ(runtime.action(), PetAction::sleep);
    EXPECT_EQ(runtime.movementSerial(), 2);
}

TEST(PetRuntime, LeavingQuietModeClearsTheRestCycle)
{
    PetRuntime runtime(PetID::pebbo, start);
    // quietRest records when quiet mode began on the first quiet step and forgets it on the first
    // step outside quiet mode.
    runtime.step(start, true, false);
    EXPECT_TRUE(runtime.quietRest().beganAt);
    runtime.step(start + 1, false, false);
    EXPECT_FALSE(runtime.quietRest().beganAt);
}

TEST(PetRuntime, CoordinatedPetOnlyCountsTicks)
{
    PetRuntime runtime(PetID::pebbo, start);
    runtime.perform(PetAction::walk, false, start);
    // Once coordinated, the runtime keeps its walk with no idle picks for 200 s. Only the tick
    // advances, one per step: 801 steps from start to start + 200 inclusive.
    runtime.setCoordinated(true);
    stepThrough(runtime, start, start + 200);
    EXPECT_EQ(runtime.action(), PetAction::walk);
    EXPECT_EQ(runtime.movementSerial(), 1);
    EXPECT_EQ(runtime.animation().tick(), 801);
}

TEST(PetRuntime, DrawsOnlyFromItsOwnTables)
{
    PetRuntime pebbo(PetID::pebbo, start);
    PetRuntime dusto(PetID::dusto, start);
    // Both runtimes get the same seed. Each of 200 draws must stay inside that pet's own click
    // table, and Pebbo's draws together reach exactly three actions.
    pebbo.seedRandom(7);
    dusto.seedRandom(7);
    QSet<PetAction> seen;
    for (int i = 0; i < 200; ++i) {
        const PetAction first = pebbo.drawClickReaction();
        EXPECT_TRUE(PetRuntime::clickReactions(PetID::pebbo).contains(first));
        seen.insert(first);
        EXPECT_TRUE(PetRuntime::clickReactions(PetID::dusto).contains(dusto.drawClickReaction()));
    }
    EXPECT_EQ(seen.size(), 3);
    // The idle tables are checked directly: Pebbo's has no toy, and Dusto's lists belly twice.
    EXPECT_FALSE(PetRuntime::idlePicks(PetID::pebbo).contains(PetAction::toy));
    EXPECT_EQ(PetRuntime::idlePicks(PetID::dusto).count(PetAction::belly), 2);
}
