#include "local/desktop_pet_clock.h"

#include "local/desktop_pet.h"
#include "platform/frame_clock.h"

#include "local_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pebbo {
namespace {

using testing::LocalFixture;

struct ActionStart {
    long long slot = 0;
    PetID pet = PetID::pebbo;
    PetAction action = PetAction::sit;
};

struct Stretch {
    QList<ActionStart> starts;
    QList<QPointF> origins; // where each pet stands at the end
    long long frames = 0;   // frames the clock delivered
    long long gridFrames = 0;
};

// Two pets on their own clock, stepped slot by slot on the 1/60 s grid with the store's 4 Hz step, for
// three minutes of wandering and idling with a quiet spell in the middle. Every pet frame is one the clock
// asked for.
Stretch runStretch(bool onDemand)
{
    LocalFixture local;
    local.store->chooseDisplay(PetDisplay::both);
    local.store->updateSettings([](PetSettings &s) { s.wander = true; });
    DesktopPetClock clock;
    FrameClock &frames = clock.frameClock();
    frames.setManualStepping(true);
    clock.setUptimeSource([&local] { return local.clock->uptime(); });
    clock.setWakeOnDemand(onDemand);

    Stretch result;
    long long slot = 0;
    std::unique_ptr<DesktopPet> pets[2];
    for (PetID id : {PetID::pebbo, PetID::dusto}) {
        DesktopPet::Options options = local.petOptions(id == PetID::pebbo ? 3 : 4);
        options.startTimer = true;
        options.clock = &clock;
        auto pet = std::make_unique<DesktopPet>(local.store.get(), id, options);
        QObject::connect(&pet->dog(), &PetRuntime::actionChanged, pet.get(), [&result, &slot, id, &local] {
            result.starts.append({slot, id, local.store->runtime(id).action()});
        });
        pets[id == PetID::pebbo ? 0 : 1] = std::move(pet);
    }
    constexpr long long total = 180 * 60;
    for (slot = 0; slot < total; ++slot) {
        local.clock->advance(FrameClock::frameInterval);
        if (slot % 15 == 0)
            local.store->step(local.now());
        if (slot == 90 * 60 || slot == 110 * 60) {
            const bool quiet = slot == 90 * 60;
            local.store->updateSettings([quiet](PetSettings &s) { s.dnd = quiet; });
        }
        const double uptime = local.clock->uptime();
        if (frames.isArmed() && frames.dueAt() <= uptime + 1e-9)
            frames.step(uptime);
    }
    result.frames = frames.framesDelivered();
    result.gridFrames = total;
    for (const auto &pet : pets)
        result.origins.append(pet->origin());
    return result;
}

TEST(DesktopPetClock, SleepingBetweenChangesGivesTheSameActionsAsEveryFrame)
{
    const Stretch everyFrame = runStretch(false);
    const Stretch onDemand = runStretch(true);

    ASSERT_GT(everyFrame.starts.size(), 6); // idles, walks and the quiet spell's sleep
    bool walked = false;
    for (const ActionStart &start : everyFrame.starts)
        walked = walked || isLocomotion(start.action);
    EXPECT_TRUE(walked);
    ASSERT_EQ(onDemand.starts.size(), everyFrame.starts.size());
    for (qsizetype i = 0; i < everyFrame.starts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(onDemand.starts[i].pet, everyFrame.starts[i].pet);
        EXPECT_EQ(onDemand.starts[i].action, everyFrame.starts[i].action);
        // A decision due exactly on a frame may land on the next one.
        EXPECT_LE(std::abs(onDemand.starts[i].slot - everyFrame.starts[i].slot), 1);
    }
    for (qsizetype i = 0; i < 2; ++i) {
        EXPECT_NEAR(onDemand.origins[i].x(), everyFrame.origins[i].x(), 2.0);
        EXPECT_NEAR(onDemand.origins[i].y(), everyFrame.origins[i].y(), 2.0);
    }
    EXPECT_EQ(everyFrame.frames, everyFrame.gridFrames);
    // Resting pets wake with the store's step, not at every frame.
    EXPECT_LT(onDemand.frames, everyFrame.frames / 2);
}

TEST(DesktopPetClock, ARestingPetSleepsUntilTheStoreStepsOrSomethingChanges)
{
    LocalFixture local;
    DesktopPetClock clock;
    FrameClock &frames = clock.frameClock();
    frames.setManualStepping(true);
    clock.setUptimeSource([&local] { return local.clock->uptime(); });
    DesktopPet::Options options = local.petOptions();
    options.startTimer = true;
    options.clock = &clock;
    DesktopPet pet(local.store.get(), PetID::pebbo, options);
    pet.dog().perform(PetAction::sit, false, local.now());
    frames.step(local.clock->uptime());
    EXPECT_FALSE(frames.isArmed() && frames.dueAt() < local.clock->uptime() + 1);

    local.store->step(local.now());
    ASSERT_TRUE(frames.isArmed());
    frames.step(local.clock->uptime());
    EXPECT_FALSE(frames.isArmed() && frames.dueAt() < local.clock->uptime() + 1);

    // A walk needs every frame until it ends.
    pet.dog().perform(PetAction::walk, true, local.now());
    pet.beginMovement(QPointF(100, 15));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(frames.isArmed());
        local.clock->advance(FrameClock::frameInterval);
        EXPECT_NEAR(frames.dueAt(), local.clock->uptime(), 1e-6);
        frames.step(local.clock->uptime());
    }
    pet.stopTimer();
    EXPECT_FALSE(pet.hasTimer());
}

} // namespace
} // namespace pebbo
