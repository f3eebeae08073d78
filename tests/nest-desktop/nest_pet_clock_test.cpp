/*
 * Tests the one shared NestPetClock that every pet made through the fixture joins. The tests
 * expect the fixture's frame clock to be armed only while some pet needs a frame. runClock
 * advances simulated time, optionally calls a hook, and returns how many frames woke. measure
 * turns frame counts into rates for four pet states, and scriptedTenMinutes replays one scripted
 * session with wake-on-demand on or off so the two logs can be compared. Because the clock is
 * shared, tests that switch wake-on-demand off switch it back on before returning.
 */
#include "nest_desktop_fixture.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

class NestPetClockTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test starts with its own pets and frame
    // clock.
    NestDesktopFixture nest;
};

TEST_F(NestPetClockTest, TwoPetsShareOneClockThatStopsWithTheLast)
{
    NestPetClock &clock = NestPetClock::shared();
    // The clock is shared, so this relies on earlier tests having closed or freed all their pets.
    EXPECT_FALSE(clock.isValid());
    auto first = nest.makePet(makeTestPack());
    auto second = nest.makePet(makeTestPack());
    // Both pets hand out the same timer object, which is what "one clock" means here.
    EXPECT_EQ(first->timer(), second->timer());
    EXPECT_TRUE(clock.isValid());
    EXPECT_EQ(clock.members().size(), 2);
    // With one of the two pets still open, the clock keeps running.
    first->close();
    EXPECT_TRUE(clock.isValid());
    second->close();
    EXPECT_FALSE(clock.isValid());
    EXPECT_FALSE(nest.frameClock.isArmed());
    // Once the clock stops, even a closed pet's timer reads null.
    EXPECT_EQ(first->timer(), nullptr);
}

TEST_F(NestPetClockTest, APetFreedWithoutClosingStopsTheClockAtTheNextFrame)
{
    auto pet = nest.makePet(makeTestPack());
    nest.runClock(1);
    // Freeing a pet without close does not stop the clock at once. The next frame finds no pet and
    // stops it, so one second of running counts exactly one frame.
    pet.reset();
    EXPECT_TRUE(NestPetClock::shared().isValid());
    EXPECT_EQ(nest.runClock(1), 1);
    EXPECT_FALSE(NestPetClock::shared().isValid());
}

TEST_F(NestPetClockTest, AScreenChangeGivesThePetsAFrame)
{
    auto pet = nest.makePet(makeTestPack());
    nest.runClock(1);
    // After a second, the single-picture test pack has nothing left to draw, so the frame clock is
    // disarmed.
    ASSERT_FALSE(nest.frameClock.isArmed());
    // A screen change revalidates the clock and schedules one frame, counted below.
    NestPetClock::shared().screenChanged();
    EXPECT_TRUE(NestPetClock::shared().isValid());
    EXPECT_EQ(nest.runClock(1), 1);
    pet->close();
    // Without pets a screen change leaves the clock stopped.
    NestPetClock::shared().screenChanged();
    EXPECT_FALSE(NestPetClock::shared().isValid());
    EXPECT_FALSE(nest.frameClock.isArmed());
}

// Frames a second over 60 s for the cases of the wake-up table.
struct WakeTable {
    // Rates for the dev pack, a one-frame sit, a walking pet and a pet with a frame callback.
    double servicePetSitting = 0;
    double oneFrameSit = 0;
    double walker = 0;
    double probed = 0;

    // About 6 for the service pet's 6 fps sit, none for a still picture, 60 while walking or probed.
    bool met() const
    {
        // These are the same bounds the test checks one by one: 6 ± 0.5, exactly 0, and 60 ± 1
        // twice.
        return servicePetSitting > 5.5 && servicePetSitting < 6.5 && oneFrameSit == 0 && walker > 59 &&
               walker < 61 && probed > 59 && probed < 61;
    }
};

WakeTable measure(NestDesktopFixture &nest)
{
    WakeTable table;
    // Each rate runs 0.5 s first, so start-up frames are left out, then counts frames over the
    // given seconds. For example, 360 frames over 60 s gives 6. The pet is then closed and another
    // 0.1 s runs, so the clock has stopped before the next case.
    const auto rate = [&nest](std::unique_ptr<NestDesktopPet> pet, double seconds,
                              const std::function<void(NestDesktopPet &)> &setUp) {
        setUp(*pet);
        nest.runClock(0.5);
        const double rate = nest.runClock(seconds) / seconds;
        pet->close();
        nest.runClock(0.1);
        return rate;
    };
    table.servicePetSitting = rate(nest.makePet(devPack(QStringLiteral("pebbo"))), 60, [](NestDesktopPet &) {});
    table.oneFrameSit = rate(nest.makePet(makeTestPack()), 60, [](NestDesktopPet &) {});
    // A walk lasts at most 14 s.
    table.walker = rate(nest.makePet(makeTestPack(), QPointF(1100, 8)), 10, [](NestDesktopPet &pet) {
        pet.perform(QStringLiteral("walk"), false);
        pet.chooseDestination(QPointF(0, 8));
    });
    table.probed = rate(nest.makePet(makeTestPack()), 60, [](NestDesktopPet &pet) {
        // A frame-prepared callback, even an empty one, is expected to make a still pet take every
        // frame.
        pet.setOnFramePrepared([](double, qint64) {});
    });
    return table;
}

TEST_F(NestPetClockTest, TheClockWakesOnlyWhenAPetNeedsAFrame)
{
    const WakeTable table = measure(nest);
    EXPECT_NEAR(table.servicePetSitting, 6, 0.5);
    EXPECT_EQ(table.oneFrameSit, 0);
    EXPECT_NEAR(table.walker, 60, 1) << "walker";
    EXPECT_NEAR(table.probed, 60, 1);
    EXPECT_TRUE(table.met());
}

TEST_F(NestPetClockTest, AClockForcedToEveryFrameFailsTheWakeTable)
{
    // With wake-on-demand off, even the still picture ticks at 60. EXPECT does not return early,
    // so the reset at the end always runs.
    NestPetClock::shared().setWakeOnDemand(false);
    const WakeTable table = measure(nest);
    EXPECT_NEAR(table.oneFrameSit, 60, 1);
    EXPECT_FALSE(table.met());
    NestPetClock::shared().setWakeOnDemand(true);
}

TEST_F(NestPetClockTest, ASixFramesASecondSitKeepsItsPace)
{
    auto pet = nest.makePet(devPack(QStringLiteral("pebbo")));
    nest.runClock(0.2);
    // The list starts with the picture on screen, so each later entry is a change.
    QList<qint64> shown{pet->canvas()->frameIndex()};
    // The hook runs on each frame and records only changes of picture.
    const int frames = nest.runClock(4, [&] {
        if (pet->canvas()->frameIndex() != shown.last())
            shown.append(pet->canvas()->frameIndex());
    });
    // Four pictures at 6 fps, each in turn, one wake-up for each.
    EXPECT_NEAR(shown.size() - 1, 24, 1);
    // 24 picture changes in 4 s plus one frame of slack: the clock may wake only for picture
    // changes.
    EXPECT_LE(frames, 25);
    // Each picture follows the previous one, wrapping modulo 4, so 3 is followed by 0.
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown.at(i), (shown.at(i - 1) + 1) % 4) << i;
}

// What a scripted run of ten minutes did, action by action: (uptime offset, what).
using Log = QList<std::pair<double, QString>>;

// Runs the same script in either clock mode. Frames woken are added to *frames, and the log of
// changes is returned.
Log scriptedTenMinutes(NestDesktopFixture &nest, bool onDemand, qint64 *frames)
{
    NestPetClock::shared().setWakeOnDemand(onDemand);
    TestPackOptions options;
    NestAnimation walk = animationOf(0, 8, 8, true);
    walk.strideLength = 0.02;
    walk.useAuthoredSpeed = true;
    options.animations.insert(QStringLiteral("walk"), walk);
    // Wandering and idle behaviour let the pet act on its own between the scripted steps.
    nest.updateSettings([](PetSettings &s) {
        s.wander = true;
        s.idleBehavior = true;
        s.running = false;
    });
    // Both runs start a new frame grid with the pet.
    nest.frameClock.reset();
    // The pet is placed after the frame grid is reset, so both runs place their frames alike.
    auto pet = nest.makePet(makeTestPack(options), QPointF(700, 8), 200, 21);
    const double start = nest.uptime();
    Log log;
    QString action = pet->action();
    bool speaking = false;
    bool notice = false;
    const auto note = [&](const QString &what) { log.append({nest.uptime() - start, what}); };
    pet->onMove = [&](QPointF) { note(QStringLiteral("move")); };
    pet->onExpired = [&] { note(QStringLiteral("expired")); };
    // Logs only changes since the last call. It runs on each frame and after each scripted action,
    // so a change made by a script step is logged at that step's offset.
    const auto watch = [&] {
        if (pet->action() != action) {
            action = pet->action();
            note(action);
        }
        if (bool(pet->spokenLine()) != speaking) {
            speaking = bool(pet->spokenLine());
            note(speaking ? QStringLiteral("speaks") : QStringLiteral("speech over"));
        }
        if (bool(pet->releaseHintLine()) != notice) {
            notice = bool(pet->releaseHintLine());
            note(notice ? QStringLiteral("notice") : QStringLiteral("notice over"));
        }
    };
    // The target is an absolute offset from start, so every step lands at the same uptime whatever
    // came before it.
    const auto until = [&](double offset) {
        *frames += nest.runClock(start + offset - nest.uptime(), watch);
    };
    until(100);
    pet->saySomething();
    watch();
    until(150);
    pet->showReleaseHint(QStringLiteral("我有新本领啦，点这里看看。"), nest.uptime() + 20, [] {});
    watch();
    until(200);
    // The guest deadline is on the wall clock. It is set at uptime 200 for now + 1000, and the 700
    // s jump at 310 brings it to uptime 200 + 1000 − 700 = 500.
    pet->setGuestUntil(nest.now() + 1000);
    until(300);
    nest.updateSettings([](PetSettings &s) { s.dnd = true; });
    until(310);
    // The computer sleeps for 700 s: the wall clock jumps, the uptime does not.
    nest.store->sleeping();
    // The wall clock moves only between sleeping and waking, as a real sleep would.
    nest.clock->setNow(nest.now() + 700);
    nest.store->waking();
    until(450);
    nest.updateSettings([](PetSettings &s) { s.dnd = false; });
    until(600);
    // Restored here so the shared clock leaves this helper in its usual mode.
    NestPetClock::shared().setWakeOnDemand(true);
    return log;
}

TEST_F(NestPetClockTest, TheSleepingClockActsLikeOneThatTicksEveryFrame)
{
    qint64 sleepingFrames = 0;
    const Log sleeping = scriptedTenMinutes(nest, true, &sleepingFrames);
    qint64 everyFrame = 0;
    const Log ticking = scriptedTenMinutes(nest, false, &everyFrame);

    // Both modes must log the same events in the same order, each within one 60 fps frame of the
    // other.
    ASSERT_EQ(sleeping.size(), ticking.size());
    for (qsizetype i = 0; i < sleeping.size(); ++i) {
        EXPECT_EQ(sleeping.at(i).second, ticking.at(i).second) << i;
        EXPECT_NEAR(sleeping.at(i).first, ticking.at(i).first, 1.0 / 60) << i << " " << sleeping.at(i).second.toStdString();
    }
    const auto has = [&sleeping](const QString &what) {
        return std::any_of(sleeping.begin(), sleeping.end(), [&what](const auto &entry) { return entry.second == what; });
    };
    // Checks that the script really exercised walking, speech, the notice, sleep and the guest's
    // expiry.
    for (const QString &what : {QStringLiteral("walk"), QStringLiteral("move"), QStringLiteral("speaks"),
                               QStringLiteral("speech over"), QStringLiteral("notice"), QStringLiteral("notice over"),
                               QStringLiteral("sleep"), QStringLiteral("lie"), QStringLiteral("expired")})
        EXPECT_TRUE(has(what)) << what.toStdString();
    // Until the guest leaves at 500 s.
    EXPECT_GT(everyFrame, 29900);
    // The sleeping clock must use under a tenth of the frames of one that ticks every frame.
    EXPECT_LT(sleepingFrames, everyFrame / 10);
}

} // namespace
} // namespace pebbo::testing
