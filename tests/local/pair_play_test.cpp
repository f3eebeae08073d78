/*
 * Checks PairPlay, which moves two DesktopPets that share one store through the phases waiting,
 * approach, invite, chase, greet and rest, then back to waiting. The fixture shows both pets,
 * creates both and builds a PairPlay with seed 11. run() mirrors the program: 60 Hz frames from
 * LocalFixture, with a pair-play step every quarter second. The tests cover the reasons a start is
 * refused, the timing of a full playtime, cancelling it by a click, automatic starts and the
 * bottom-only line.
 */
#include "local/pair_play.h"

#include "local_fixture.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

// The pets are owned by local through makePet, so these raw pointers stay valid while local lives.
// play is declared last and so is destroyed first, while both pets still exist.
class PairPlayTest : public ::testing::Test {
protected:
    testing::LocalFixture local;
    PetStore &store = *local.store;
    DesktopPet *pebbo = nullptr;
    DesktopPet *dusto = nullptr;
    std::unique_ptr<PairPlay> play;

    void SetUp() override
    {
        store.chooseDisplay(PetDisplay::both);
        pebbo = &local.makePet(PetID::pebbo);
        dusto = &local.makePet(PetID::dusto);
        play = std::make_unique<PairPlay>(&store, pebbo, dusto, 11);
    }

    // Frames at 60 Hz with a pair-play step every 0.25 s, as the program runs them.
    void run(double seconds)
    {
        // The count is rounded to whole quarters, so run(0.25) is one step and run(89) is 356
        // steps; the +0.5 keeps floating error from dropping a step.
        for (int i = 0; i < int(seconds * 4 + 0.5); ++i) {
            local.frames(0.25);
            play->step(local.now());
        }
    }
};

// With no timer of its own, PairPlay waits, and its first playtime is due 90 s after the start
// time.
TEST_F(PairPlayTest, CheckRunsStepItThemselves)
{
    EXPECT_FALSE(play->hasTimer()); // the fixture's store is a check-run store
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(play->next(), local.now() + 90);
}

// Each cause is cleared before the next is set, so every expectation sees exactly one cause. A
// refused start stays waiting and publishes its reason as the status, and 100 s of steps do not
// start it either. Hiding counts as not showing both pets; do-not-disturb and sleep both give the
// quiet reason. A 50 px drag gives the dragging reason. An overdue reminder blocks play only after
// recalculateDue has marked it due.
TEST_F(PairPlayTest, RefusalReasons)
{
    store.chooseDisplay(PetDisplay::pebbo);
    EXPECT_EQ(play->unavailableReason(), PairPlay::needBothReason);
    play->start(local.now(), false);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::needBothReason);
    run(100);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::needBothReason);

    store.chooseDisplay(PetDisplay::both);
    store.setHidden(true);
    EXPECT_EQ(play->unavailableReason(), PairPlay::needBothReason);
    store.setHidden(false);
    store.updateSettings([](PetSettings &s) { s.dnd = true; });
    EXPECT_EQ(play->unavailableReason(), PairPlay::quietReason);
    store.updateSettings([](PetSettings &s) { s.dnd = false; });
    store.sleeping();
    EXPECT_EQ(play->unavailableReason(), PairPlay::quietReason);
    store.waking();
    pebbo->canvas()->pressAt({0, 0});
    pebbo->canvas()->dragTo({50, 0});
    EXPECT_EQ(play->unavailableReason(), PairPlay::draggingReason);
    pebbo->canvas()->releaseAt({0, 0});
    store.addReminder(QStringLiteral("喝水"), local.now() - 5, RepeatRule{});
    store.recalculateDue(local.now());
    EXPECT_EQ(play->unavailableReason(), PairPlay::reminderReason);
}

// For sizes 260 and 110 the span is 234. A bottom-only range 200 wide is narrower than that, so
// the start is refused with narrowStatus and retried 90 s later.
TEST_F(PairPlayTest, TooNarrowARangeIsRefusedAndRetriedLater)
{
    store.setSize(260, PetID::pebbo);
    store.setSize(110, PetID::dusto);
    EXPECT_DOUBLE_EQ(play->span(), 234);
    store.updateSettings([](PetSettings &s) {
        s.bottomOnly = true;
        s.wanderWidth = 200;
    });
    local.frames(1.0 / 60);
    play->start(local.now(), false);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::narrowStatus);
    EXPECT_EQ(play->next(), local.now() + 90);
}

// A start with no refusal moves straight to approach, marks the store as pair playing and gives
// the pets destinations one span apart. The loop runs up to 240 steps (60 s) and records every
// phase change with its elapsed time. The 0.26 tolerances allow for one quarter-second step. The
// chase begins about 4.5 s after the invite, the rest lasts about 4 s, and everything ends by
// 49.75 s. Afterwards both pets are released, Pebbo lies down, and the next playtime falls 180 to
// 360 s ahead.
TEST_F(PairPlayTest, AFullPlaytime)
{
    const Date begin = local.now();
    play->start(begin, false);
    ASSERT_EQ(play->phase(), PairPlay::Phase::approach);
    EXPECT_TRUE(store.pairPlaying());
    EXPECT_TRUE(pebbo->dog().coordinated());
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::approachStatus);
    ASSERT_TRUE(pebbo->destination() && dusto->destination());
    // Dusto starts further left, so it walks to the left meeting point.
    EXPECT_NEAR(pebbo->destination()->x() - dusto->destination()->x(), play->span(), 1e-6);

    // The pets meet well before 28 s; the invitation follows within one step.
    std::vector<std::pair<PairPlay::Phase, double>> seen;
    PairPlay::Phase last = play->phase();
    for (int i = 0; i < 4 * 60 && play->phase() != PairPlay::Phase::waiting; ++i) {
        run(0.25);
        if (play->phase() != last) {
            last = play->phase();
            seen.emplace_back(last, local.now() - begin);
        }
    }
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, PairPlay::Phase::invite);
    EXPECT_LT(seen[0].second, 28);
    EXPECT_EQ(seen[1].first, PairPlay::Phase::chase);
    EXPECT_NEAR(seen[1].second - seen[0].second, 4.5, 0.26);
    EXPECT_EQ(seen[2].first, PairPlay::Phase::greet);
    EXPECT_EQ(seen[3].first, PairPlay::Phase::rest);
    EXPECT_NEAR(seen[3].second - seen[2].second, 4, 0.26);
    EXPECT_EQ(seen[4].first, PairPlay::Phase::waiting);
    EXPECT_LE(seen[4].second, 49.5 + 0.25);

    EXPECT_FALSE(store.pairPlaying());
    EXPECT_FALSE(pebbo->dog().coordinated());
    EXPECT_EQ(pebbo->dog().action(), PetAction::lie);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::doneStatus);
    EXPECT_GE(play->next() - local.now(), 180);
    EXPECT_LE(play->next() - local.now(), 360);
}

// The pet further right faces left (-1) and the other faces right (+1), whichever pet that is.
TEST_F(PairPlayTest, TheyFaceEachOtherWhenInviting)
{
    play->start(local.now(), false);
    while (play->phase() == PairPlay::Phase::approach)
        run(0.25);
    ASSERT_EQ(play->phase(), PairPlay::Phase::invite);
    EXPECT_EQ(pebbo->dog().action(), PetAction::stretch);
    const bool pebboRight = pebbo->origin().x() > dusto->origin().x();
    EXPECT_EQ(pebbo->interactionFacing(), pebboRight ? -1.0 : 1.0);
    EXPECT_EQ(dusto->interactionFacing(), pebboRight ? 1.0 : -1.0);
}

// onStopPairPlay is wired to cancel, so touching a pet ends the chase at once. Dusto lies down
// while Pebbo keeps its click reaction, and Dusto's next walk and next idle are both pushed 45 s
// out.
TEST_F(PairPlayTest, AClickDuringTheChaseEndsIt)
{
    store.onStopPairPlay = [this] { play->cancel(local.now()); };
    play->start(local.now(), false);
    while (play->phase() != PairPlay::Phase::chase)
        run(0.25);
    store.touch(PetID::pebbo);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(dusto->dog().action(), PetAction::lie);
    EXPECT_NE(pebbo->dog().action(), PetAction::lie); // the click reaction
    EXPECT_FALSE(pebbo->destination());
    EXPECT_EQ(dusto->nextWalk(), local.now() + 45);
    EXPECT_EQ(dusto->dog().nextIdle(), local.now() + 45);
}

// The first playtime is due at 90 s: 89 s of steps stays ready, and 1.5 s more crosses it. An
// automatic playtime ends within one step once idle behaviour is switched off.
TEST_F(PairPlayTest, AnAutomaticPlaytimeStartsWhenIdleAndStopsWhenIdleBehaviourGoesOff)
{
    run(89);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::readyStatus);
    run(1.5);
    ASSERT_EQ(play->phase(), PairPlay::Phase::approach);
    EXPECT_TRUE(play->automatic());
    store.updateSettings([](PetSettings &s) { s.idleBehavior = false; });
    run(0.25);
    EXPECT_EQ(play->phase(), PairPlay::Phase::waiting);
}

TEST_F(PairPlayTest, AUserPlaytimeIgnoresIdleBehaviour)
{
    play->start(local.now(), false);
    store.updateSettings([](PetSettings &s) { s.idleBehavior = false; });
    run(0.25);
    EXPECT_NE(play->phase(), PairPlay::Phase::waiting);
}

// A refused start does not reschedule; the next time stays where it was.
TEST_F(PairPlayTest, ARefusedStartKeepsTheNextTime)
{
    const Date next = play->next();
    store.updateSettings([](PetSettings &s) { s.dnd = true; });
    play->start(local.now(), false);
    EXPECT_EQ(play->next(), next);
    EXPECT_EQ(store.pairPlayStatus(), PairPlay::quietReason);
}

// Both pets stand at y = 10, so the shared bounds collapse to a line of zero height, and the chase
// destinations keep y = 10.
TEST_F(PairPlayTest, BottomOnlyChaseStaysOnTheBottomLine)
{
    store.updateSettings([](PetSettings &s) {
        s.bottomOnly = true;
        s.wanderWidth = 1200;
    });
    pebbo->setOrigin(QPointF(900, 10));
    dusto->setOrigin(QPointF(600, 10));
    local.frames(1.0 / 60);
    const auto bounds = play->sharedBounds();
    ASSERT_TRUE(bounds);
    EXPECT_DOUBLE_EQ(bounds->height(), 0);
    play->start(local.now(), false);
    while (play->phase() != PairPlay::Phase::chase && play->phase() != PairPlay::Phase::waiting)
        run(0.25);
    ASSERT_EQ(play->phase(), PairPlay::Phase::chase);
    ASSERT_TRUE(pebbo->destination());
    EXPECT_DOUBLE_EQ(pebbo->destination()->y(), 10);
    EXPECT_DOUBLE_EQ(dusto->destination()->y(), 10);
}

// Pins the raw names in the order allCases yields them.
TEST(PairPlayPhase, RawValues)
{
    QStringList names;
    for (PairPlay::Phase phase : allCases<PairPlay::Phase>())
        names << rawValue(phase);
    EXPECT_EQ(names, (QStringList{"waiting", "approach", "invite", "chase", "greet", "rest"}));
}

} // namespace
} // namespace pebbo
