/*
 * Tests PairLiveLog, which keeps one record per phase of a two-pet outing, in the order phases are
 * first seen, with the time and both pets' actions, and keeps the greatest travel. The verdict
 * from passed(pairPlaying) is checked against whole and partial outings. The cases show a missing
 * rest phase, travel of exactly 50 or an outing still playing each failing it. result gathers the
 * verdict, the auto-wander flag, the greatest travel and the phase records into one JSON object.
 */
#include "checks/local/pair_live_run.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QStringList>

namespace pebbo {
namespace {

// The six phases of a whole outing, used as the passing list and trimmed for the failing cases.
const QStringList outing{QStringLiteral("approach"), QStringLiteral("invite"), QStringLiteral("chase"),
                         QStringLiteral("greet"),    QStringLiteral("rest"),   QStringLiteral("waiting")};

// Feeds each phase a quarter second apart from 0.25 with both pets walking, then records one
// travel value.
PairLiveLog logOf(const QStringList &phases, double travel)
{
    PairLiveLog log;
    double seconds = 0.25;
    for (const QString &phase : phases) {
        log.see(seconds, phase, QStringLiteral("walk"), QStringLiteral("walk"));
        seconds += 0.25;
    }
    log.travel(travel);
    return log;
}

TEST(PairLiveLogTest, RecordsEachPhaseOnceInFirstSeenOrder)
{
    PairLiveLog log;
    // see returns true when the phase is new and a record was added.
    EXPECT_TRUE(log.see(0.25, QStringLiteral("approach"), QStringLiteral("walk"), QStringLiteral("walk")));
    EXPECT_TRUE(log.see(5.5, QStringLiteral("invite"), QStringLiteral("stretch"), QStringLiteral("stretch")));
    // A phase that comes back adds no second record.
    EXPECT_FALSE(log.see(9.0, QStringLiteral("approach"), QStringLiteral("sit"), QStringLiteral("sit")));
    // Only approach and invite are kept; the repeat seen at 9.0 with sit leaves no trace.
    ASSERT_EQ(log.records().size(), 2);
    const QJsonObject second = log.records()[1].toObject();
    EXPECT_EQ(second.value(QStringLiteral("seconds")).toDouble(), 5.5);
    EXPECT_EQ(second.value(QStringLiteral("phase")).toString(), QStringLiteral("invite"));
    // Each record carries the keys seconds, phase, Pebbo and Dusto.
    EXPECT_EQ(second.value(QStringLiteral("Pebbo")).toString(), QStringLiteral("stretch"));
    EXPECT_EQ(second.value(QStringLiteral("Dusto")).toString(), QStringLiteral("stretch"));
    EXPECT_EQ(log.records()[0].toObject().value(QStringLiteral("phase")).toString(),
              QStringLiteral("approach"));
}

TEST(PairLiveLogTest, KeepsTheGreatestTravel)
{
    PairLiveLog log;
    // The later, smaller value 30 must not replace 80.5.
    log.travel(12);
    log.travel(80.5);
    log.travel(30);
    EXPECT_EQ(log.greatestTravel(), 80.5);
}

TEST(PairLiveLogTest, VerdictNeedsEveryPhaseTravelAboveFiftyAndTheOutingOver)
{
    struct Case {
        const char *what;
        QStringList phases;
        double travel;
        bool pairPlaying;
        bool passed;
    };
    QStringList withoutRest = outing;
    withoutRest.removeAll(QStringLiteral("rest"));
    QStringList withoutWaiting = outing;
    withoutWaiting.removeAll(QStringLiteral("waiting"));
    // Against the passing first case: a missing phase, travel at exactly 50, pairPlaying true, or
    // an outing that stopped at waiting with no travel each fail.
    const std::vector<Case> cases{
        {"whole outing", outing, 50.5, false, true},
        {"no rest", withoutRest, 400, false, false},
        {"still resting at the time limit", withoutWaiting, 400, true, false},
        {"travel of exactly 50", outing, 50, false, false},
        {"still playing", outing, 400, true, false},
        {"refused start", {QStringLiteral("waiting")}, 0, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logOf(c.phases, c.travel).passed(c.pairPlaying), c.passed) << c.what;
}

TEST(PairLiveLogTest, ResultHasTheFourKeys)
{
    const PairLiveLog log = logOf(outing, 120);
    // The keys come back in sorted order; with these arguments passed reads true and
    // autoWanderEnabled false.
    const QJsonObject result = log.result(true, false);
    EXPECT_EQ(result.keys(),
              (QStringList{QStringLiteral("autoWanderEnabled"), QStringLiteral("greatestTravel"),
                           QStringLiteral("passed"), QStringLiteral("phases")}));
    EXPECT_TRUE(result.value(QStringLiteral("passed")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("autoWanderEnabled")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("greatestTravel")).toDouble(), 120);
    // The six outing phases give six records.
    EXPECT_EQ(result.value(QStringLiteral("phases")).toArray().size(), 6);
}

} // namespace
} // namespace pebbo
