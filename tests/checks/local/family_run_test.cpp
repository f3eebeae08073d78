/*
 * Checks the FamilyRunRules helpers: restPattern counts sleep samples and the changes between
 * neighbouring samples, sampleQuietRest drives a PetRuntime through quiet rest and returns that
 * pattern, movedTowards demands progress on both axes, and frameReviewCapture builds capture file
 * names.
 */
#include "checks/local/family_run.h"

#include "store/pet_runtime.h"

#include <gtest/gtest.h>

namespace pebbo {
namespace {

using namespace FamilyRunRules;
using A = PetAction;

TEST(FamilyRunRules, CountsSleepSamplesAndChanges)
{
    struct Case {
        QList<PetAction> samples;
        RestPattern expected;
    };
    // Changes count each neighbouring pair that differs: lie, sleep, lie, sleep has three; sleep,
    // sleep, lie, lie has one; a single sample has none.
    const QList<Case> cases{
        {{}, {0, 0}},
        {{A::sleep}, {1, 0}},
        {{A::lie}, {0, 0}},
        {{A::sleep, A::sleep, A::lie, A::lie}, {2, 1}},
        {{A::lie, A::sleep, A::lie, A::sleep}, {2, 3}},
        {{A::sit, A::sit, A::sit}, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(restPattern(c.samples), c.expected) << c.samples.size();
}

TEST(FamilyRunRules, QuietRestSleepsInOneLongBlockThenLies)
{
    for (const PetID id : allCases<PetID>()) {
        const Date start(800000000);
        PetRuntime runtime(id, start);
        // A timed action still running and an old rest cycle must not leak into the samples.
        runtime.perform(A::wave, true, start);
        // Sets the quiet rest's cycle to have begun 5000 before start, an old cycle that must not
        // carry into sampling.
        runtime.quietRest().action(start - 5000.0);
        // 900 samples split into 720 sleep then 180 lie with one change, for every pet, ending
        // with the pet lying.
        EXPECT_EQ(sampleQuietRest(runtime, start, 900), (RestPattern{720, 1})) << rawValue(id).toStdString();
        EXPECT_EQ(runtime.action(), A::lie);
    }
}

TEST(FamilyRunRules, QuietRestCycleStartsOverAfterFifteenMinutes)
{
    // One more second begins the next cycle: sleep again, a second change.
    PetRuntime runtime(PetID::dusto, Date(1000));
    // The 901st sample starts a new cycle asleep: 721 sleeps and a second change.
    EXPECT_EQ(sampleQuietRest(runtime, Date(1000), 901), (RestPattern{721, 2}));
}

TEST(FamilyRunRules, MovedTowardsNeedsProgressOnBothAxes)
{
    struct Case {
        QPointF offset;
        QPointF end;
        bool expected;
    };
    const QPointF start(500, 400);
    // Each end must move strictly in the offset's direction on both axes: (510, 400) fails on an
    // unchanged y, (490, 392) fails against a positive offset, and (510, 392) fails on x for a
    // negative one.
    const QList<Case> cases{
        {{100, 80}, {510, 408}, true},    {{100, 80}, {510, 400}, false},  {{100, 80}, {500, 408}, false},
        {{100, 80}, {490, 392}, false},   {{-100, -80}, {490, 392}, true}, {{-100, -80}, {510, 392}, false},
        {{-100, -80}, {500, 400}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(movedTowards(c.offset, start, c.end), c.expected) << c.end.x() << "," << c.end.y();
}

TEST(FamilyRunRules, FrameReviewCaptureNames)
{
    // Names are "dusto-", the outfit, "-", the action and ".png".
    EXPECT_EQ(frameReviewCapture(QStringLiteral("bluebow"), A::paw), QStringLiteral("dusto-bluebow-paw.png"));
    EXPECT_EQ(frameReviewCapture(QStringLiteral("natural"), A::sit), QStringLiteral("dusto-natural-sit.png"));
}

} // namespace
} // namespace pebbo
