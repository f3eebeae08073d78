/*
 * Checks the live motion verdicts. liveMotionChecks turns samples (start, turn and end positions
 * for the first pet and for each shown pet, the gait frames seen, and timer intervals) into a map
 * of named pass or fail checks, and liveMotionResult writes the samples and checks into a JSON
 * result. A parameterised table spoils one good sample at a time and expects exactly the named
 * checks to fail. LiveMotionTiming records tick times and signals the turn at three seconds and
 * the finish at six, and percentile95 is checked at stated indices.
 */
#include "checks/local/live_motion_run.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <functional>
#include <numeric>

namespace pebbo {
namespace {

// count consecutive integers from first; range(24, 16) is 24 to 39.
std::set<int> range(int first, int count)
{
    std::set<int> frames;
    for (int i = 0; i < count; ++i)
        frames.insert(first + i);
    return frames;
}

// count equal intervals, one sixtieth of a second by default.
QList<double> steadyIntervals(int count, double seconds = 1.0 / 60)
{
    return QList<double>(count, seconds);
}

// A clean walk of the first pet alone: 226 points right in 3 s, 226 back in 3 s, every phase shown.
LiveMotionSamples goodSingle()
{
    // 870 to 1096 is 226 right, 1096 to 871 is 225 back: one point of imbalance, sixteen gait
    // frames 24 to 39.
    LiveMotionSamples samples;
    samples.display = PetDisplay::pebbo;
    samples.intervals = steadyIntervals(361);
    samples.seconds = 6.01;
    samples.rightSeconds = 3.0;
    samples.firstStartX = 870;
    samples.firstTurnX = 1096;
    samples.firstEndX = 871;
    samples.gaitFrames = range(24, 16);
    samples.pets = {LiveMotionPetSample{PetID::pebbo, 870, 1096, 871, range(24, 16)}};
    return samples;
}

// Both pets running 3 s right and 3 s left at the same speed.
LiveMotionSamples goodFamilyRun()
{
    // 310 to 877 is 567 right and 566 back; running pets show the eight frames 72 to 79.
    LiveMotionSamples samples;
    samples.display = PetDisplay::both;
    samples.running = true;
    samples.intervals = steadyIntervals(361);
    samples.seconds = 6.0;
    samples.rightSeconds = 3.0;
    samples.firstStartX = 310;
    samples.firstTurnX = 877;
    samples.firstEndX = 311;
    samples.gaitFrames = range(24, 16);
    samples.pets = {LiveMotionPetSample{PetID::pebbo, 310, 877, 311, range(72, 8)},
                    LiveMotionPetSample{PetID::dusto, 70, 637, 71, range(72, 8)}};
    return samples;
}

// std::map iterates in key order, so failing names come out sorted, as every expected list in the
// table is written.
std::vector<QString> failed(const std::map<QString, bool> &checks)
{
    std::vector<QString> names;
    for (const auto &[name, passed] : checks)
        if (!passed)
            names.push_back(name);
    return names;
}

TEST(LiveMotionVerdict, CleanRunsPassEveryCheck)
{
    const auto single = liveMotionChecks(goodSingle());
    // A single pet gives five checks, a family run seven, with per-pet names and no plain
    // moves-right.
    EXPECT_EQ(single.size(), 5u);
    EXPECT_TRUE(failed(single).empty());

    const auto family = liveMotionChecks(goodFamilyRun());
    EXPECT_EQ(family.size(), 7u);
    EXPECT_TRUE(failed(family).empty());
    EXPECT_TRUE(family.count(QStringLiteral("dusto-balanced-speed")));
    EXPECT_FALSE(family.count(QStringLiteral("moves-right")));
}

struct BadSample {
    const char *what;
    std::function<LiveMotionSamples()> base;
    std::function<void(LiveMotionSamples &)> spoil;
    std::vector<QString> failing;
};

class LiveMotionBadSamples : public ::testing::TestWithParam<BadSample> {};

TEST_P(LiveMotionBadSamples, FailExactlyTheirChecks)
{
    LiveMotionSamples samples = GetParam().base();
    GetParam().spoil(samples);
    EXPECT_EQ(failed(liveMotionChecks(samples)), GetParam().failing) << GetParam().what;
}

const auto single = goodSingle;
const auto familyRun = goodFamilyRun;

// Each row's failing list must match exactly, sorted as failed() returns it.
INSTANTIATE_TEST_SUITE_P(
    Table, LiveMotionBadSamples,
    ::testing::Values(
        BadSample{"exactly 90 points right",
                  single,
                  [](LiveMotionSamples &s) {
                      // Exactly 90 right fails moves-right, so more than 90 is needed; 91 back
                      // leaves only one point of imbalance.
                      s.firstTurnX = s.firstStartX + 90;
                      s.firstEndX = s.firstTurnX - 91;
                  },
                  {QStringLiteral("moves-right")}},
        BadSample{"exactly -90 points left",
                  single,
                  [](LiveMotionSamples &s) {
                      // 90 back fails moves-left, while the two-point imbalance still passes.
                      s.firstTurnX = s.firstStartX + 92;
                      s.firstEndX = s.firstTurnX - 90;
                  },
                  {QStringLiteral("moves-left")}},
        BadSample{"exactly 5 points of imbalance",
                  single,
                  [](LiveMotionSamples &s) { s.firstEndX = s.firstStartX + 5; },
                  {QStringLiteral("balanced-distance")}},
        BadSample{"a pet that never moved",
                  single,
                  [](LiveMotionSamples &s) { s.firstTurnX = s.firstEndX = s.firstStartX; },
                  {QStringLiteral("moves-left"), QStringLiteral("moves-right")}},
        BadSample{"seventeen gait frames",
                  single,
                  [](LiveMotionSamples &s) { s.gaitFrames = range(23, 17); },
                  {QStringLiteral("all-sixteen-gait-phases-reached")}},
        BadSample{"fifteen gait frames",
                  single,
                  [](LiveMotionSamples &s) { s.gaitFrames = range(24, 15); },
                  {QStringLiteral("all-sixteen-gait-phases-reached")}},
        BadSample{"95th percentile of exactly 50 ms",
                  single,
                  [](LiveMotionSamples &s) { s.intervals = steadyIntervals(20, 0.05); },
                  {QStringLiteral("timer-p95-under-50ms")}},
        BadSample{"travel positions that are not numbers",
                  single,
                  [](LiveMotionSamples &s) { s.firstEndX = std::nan(""); },
                  {QStringLiteral("balanced-distance"), QStringLiteral("moves-left")}},
        BadSample{"second pet stuck after the turn",
                  familyRun,
                  [](LiveMotionSamples &s) { s.pets[1].endX = s.pets[1].turnX - 90; },
                  {QStringLiteral("dusto-balanced-speed"), QStringLiteral("dusto-moves-both-directions")}},
        BadSample{"first pet faster on the way back",
                  familyRun,
                  [](LiveMotionSamples &s) { s.pets[0].endX = s.pets[0].turnX - 567 - 6.1; },
                  {QStringLiteral("pebbo-balanced-speed")}},
        BadSample{"walking frames in a run",
                  familyRun,
                  [](LiveMotionSamples &s) { s.pets[0].frames = range(24, 16); },
                  {QStringLiteral("pebbo-all-gait-phases")}},
        BadSample{"running frames counted in a walk",
                  familyRun,
                  [](LiveMotionSamples &s) {
                      // With running off, frames 24 to 39 are a walk's; the second pet's walking
                      // frames pass, leaving the first pet's running frames as the failure.
                      s.running = false;
                      s.pets[1].frames = range(24, 16);
                  },
                  {QStringLiteral("pebbo-all-gait-phases")}},
        BadSample{"a stalled timer",
                  familyRun,
                  [](LiveMotionSamples &s) {
                      // Five 0.2 s stalls among 100 intervals: sorted, they fill indices 95 to 99,
                      // so the 95th percentile picks a stall.
                      s.intervals = steadyIntervals(100);
                      for (int i = 0; i < 5; ++i)
                          s.intervals[i * 20] = 0.2;
                  },
                  {QStringLiteral("timer-p95-under-50ms")}},
        BadSample{"the second pet's run ignores the unmoved first pet",
                  [] {
                      // The second pet shown alone: the first pet's unmoved positions and single
                      // gait frame must raise no failure.
                      LiveMotionSamples s = goodFamilyRun();
                      s.display = PetDisplay::dusto;
                      s.running = false;
                      s.firstTurnX = s.firstEndX = s.firstStartX;
                      s.gaitFrames = {24};
                      s.pets = {LiveMotionPetSample{PetID::dusto, 630, 856, 631, range(24, 16)}};
                      return s;
                  },
                  [](LiveMotionSamples &) {},
                  {}}));

TEST(LiveMotionVerdict, SpeedCheckDividesByATenthWhenTheTurnCameAtOnce)
{
    LiveMotionSamples samples = goodFamilyRun();
    // With no time before the turn, the right speed divides by a tenth of a second.
    samples.rightSeconds = 0;
    samples.seconds = 6.5;
    // 100 points "right" in no time counts as 1000 points per second.
    samples.pets[0].turnX = samples.pets[0].startX + 100;
    // 100 points in 0.1 s is 1000 per second; 6499 points over the 6.5 s left leg is about 999.8
    // per second, which passes, while 20 more points make about 1002.9 and fail.
    samples.pets[0].endX = samples.pets[0].turnX - 6500 + 1;
    const auto checks = liveMotionChecks(samples);
    EXPECT_TRUE(checks.at(QStringLiteral("pebbo-balanced-speed")));
    samples.pets[0].endX -= 20;
    EXPECT_FALSE(liveMotionChecks(samples).at(QStringLiteral("pebbo-balanced-speed")));
}

TEST(LiveMotionVerdict, Percentile95PicksTheStatedIndex)
{
    QList<double> twenty(20);
    std::iota(twenty.begin(), twenty.end(), 1.0);
    std::reverse(twenty.begin(), twenty.end());
    // Twenty values give index 19, the largest value 20; a hundred values 0 to 99 give index 95,
    // value 95.
    EXPECT_EQ(percentile95(twenty), 20.0);

    QList<double> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 0.0);
    std::reverse(hundred.begin(), hundred.end());
    EXPECT_EQ(percentile95(hundred), 95.0);

    EXPECT_EQ(percentile95({0.03}), 0.03);
    EXPECT_EQ(percentile95({}), 0.0);
}

TEST(LiveMotionTiming, TurnsOnceAfterThreeSecondsAndFinishesAtSix)
{
    // Timing starts at 100, and each tick below is a quarter second later.
    LiveMotionTiming timing(100);
    int turns = 0;
    double turnedAt = 0;
    double now = 100;
    LiveMotionTiming::Step step;
    do {
        now += 0.25;
        step = timing.record(now);
        if (step.turn) {
            ++turns;
            turnedAt = step.elapsed;
        }
    } while (!step.finish);
    EXPECT_EQ(turns, 1);
    EXPECT_DOUBLE_EQ(turnedAt, 3.0);
    // The last tick before the turn was at 2.75 s, so that is the time spent going right; 24
    // quarter-second intervals reach 6 s.
    EXPECT_DOUBLE_EQ(timing.rightSeconds(), 2.75);
    EXPECT_DOUBLE_EQ(step.elapsed, 6.0);
    EXPECT_EQ(timing.intervals().size(), 24);
    EXPECT_TRUE(timing.turned());
}

TEST(LiveMotionTiming, ALateFirstTickTurnsAndFinishesAtOnce)
{
    LiveMotionTiming timing(50);
    // A single tick 6.5 s late both turns and finishes, with no time going right and one interval
    // of 6.5.
    const LiveMotionTiming::Step step = timing.record(56.5);
    EXPECT_TRUE(step.turn);
    EXPECT_TRUE(step.finish);
    EXPECT_EQ(timing.rightSeconds(), 0.0);
    EXPECT_EQ(timing.intervals(), QList<double>{6.5});
}

TEST(LiveMotionResult, HoldsFifteenKeysAndRecordsGapsAbove50ms)
{
    LiveMotionSamples samples = goodFamilyRun();
    // Sorted, the four intervals put 0.0501 at index 3, so the 95th percentile is 50.1 ms; only
    // intervals strictly above 50 ms count as gaps, so 0.05 does not.
    samples.intervals = {0.016, 0.05, 0.0501, 0.017};
    const auto checks = liveMotionChecks(samples);
    const QJsonObject result = liveMotionResult(samples, checks);
    EXPECT_EQ(result.size(), 15);
    EXPECT_FALSE(result.value(QStringLiteral("passed")).toBool()); // p95 is 0.0501
    EXPECT_EQ(result.value(QStringLiteral("samples")).toInteger(), 4);
    EXPECT_NEAR(result.value(QStringLiteral("maxMilliseconds")).toDouble(), 50.1, 1e-9);
    EXPECT_NEAR(result.value(QStringLiteral("p95Milliseconds")).toDouble(), 50.1, 1e-9);
    const QJsonArray gaps = result.value(QStringLiteral("gapsOver50ms")).toArray();
    ASSERT_EQ(gaps.size(), 1);
    EXPECT_EQ(gaps[0][QStringLiteral("sample")].toDouble(), 2.0);
    EXPECT_NEAR(gaps[0][QStringLiteral("milliseconds")].toDouble(), 50.1, 1e-9);
    EXPECT_EQ(result.value(QStringLiteral("action")).toString(), QStringLiteral("run"));
    EXPECT_EQ(result.value(QStringLiteral("display")).toString(), QStringLiteral("both"));
    // Right points are 877 minus 310 and left points 311 minus 877; left seconds are 6.0 less the
    // 3.0 right.
    EXPECT_DOUBLE_EQ(result.value(QStringLiteral("rightPoints")).toDouble(), 567);
    EXPECT_DOUBLE_EQ(result.value(QStringLiteral("leftPoints")).toDouble(), -566);
    EXPECT_DOUBLE_EQ(result.value(QStringLiteral("leftSeconds")).toDouble(), 3.0);
    const QJsonArray dogs = result.value(QStringLiteral("dogs")).toArray();
    ASSERT_EQ(dogs.size(), 2);
    EXPECT_EQ(dogs[1][QStringLiteral("name")].toString(), QStringLiteral("Dusto"));
    EXPECT_EQ(dogs[1][QStringLiteral("right")].toDouble(), 567);
    EXPECT_EQ(dogs[1][QStringLiteral("frames")].toArray().first().toInt(), 72);
    EXPECT_EQ(result.value(QStringLiteral("checks")).toObject().size(), 7);

    // Thirty steady intervals give a passing result with no gaps.
    samples.intervals = steadyIntervals(30);
    const QJsonObject clean = liveMotionResult(samples, liveMotionChecks(samples));
    EXPECT_TRUE(clean.value(QStringLiteral("passed")).toBool());
    EXPECT_TRUE(clean.value(QStringLiteral("gapsOver50ms")).toArray().isEmpty());

    samples.intervals.clear();
    // With no intervals the maximum reads 0.
    EXPECT_EQ(liveMotionResult(samples, {}).value(QStringLiteral("maxMilliseconds")).toDouble(), 0.0);
}

} // namespace
} // namespace pebbo
