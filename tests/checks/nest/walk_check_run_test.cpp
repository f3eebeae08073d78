/*
 * Tests the timing statistics of a walk leg and how the walk check picks its pet from a nest
 * fixture. WalkLeg collects draw times with their frame and tick times, and report turns them into
 * intervals, a 95th percentile, late-tick counts and sorted phases. WalkCheckRun::petID reads a
 * fixture parsed from JSON built here, and must throw an invalid NestHTTPError when no usable pet
 * is found.
 */
#include "checks/nest/nest_fixture.h"
#include "checks/nest/walk_check_run.h"
#include "checks/nest/walk_leg.h"
#include "core/test_fixture_marker.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace pebbo {
namespace {

// Because 13 shares no factor with any n used below, (i * 13) % n visits every residue once,
// giving each millisecond from 1 to n exactly once; the ASSERT in the test guards that.
QList<double> intervals(int n)
{
    // 1, 2, ..., n milliseconds in a shuffled order.
    QList<double> list;
    for (int i = 0; i < n; ++i)
        list.append(double((i * 13) % n + 1) / 1000);
    return list;
}

TEST(WalkLeg, Percentile95TakesTheStatedIndexOfTheSortedIntervals)
{
    const struct {
        int n;
        double expected;
    } cases[] = {{0, 0}, {1, 0.001}, {19, 0.019}, {20, 0.020}, {21, 0.020}, {100, 0.096}};
    for (const auto &c : cases) {
        const QList<double> list = intervals(c.n);
        if (c.n > 0) {
            ASSERT_EQ(QSet<double>(list.begin(), list.end()).size(), c.n);
        }
        EXPECT_DOUBLE_EQ(WalkLeg::percentile95(list), c.expected) << c.n;
    }
}

TEST(WalkLeg, OnlyTicksLongerThan50msAreLate)
{
    const struct {
        QList<double> ticks;
        qsizetype late;
    } cases[] = {
        {{}, 0}, {{0.05}, 0}, {{0.0501}, 1}, {{0.016, 0.05, 0.0501, 0.2}, 2}, {{0.049999, 0.017}, 0},
    };
    // The limit is strict: exactly 0.05 s is on time, while 0.0501 s is late.
    for (const auto &c : cases)
        EXPECT_EQ(WalkLeg::countOver(c.ticks, WalkLeg::lateTick), c.late);
}

TEST(WalkLeg, ALegWithoutDrawsReportsZeros)
{
    WalkLeg leg;
    leg.direction = -1;
    leg.start = 10;
    leg.awakeAtStart = true;
    // The report's seconds are end minus start, 16.5 - 10 = 6.5, and the second argument becomes
    // displayAwakeAtEnd.
    const QJsonObject report = leg.report(16.5, false);
    EXPECT_EQ(report.keys(), (QStringList{"direction", "displayAwakeAtEnd", "displayAwakeAtStart",
                                          "drawCount", "maxDrawInterval", "maxTickInterval",
                                          "p95DrawInterval", "phases", "seconds", "ticksOver50ms"}));
    EXPECT_EQ(report.value("direction").toDouble(), -1);
    EXPECT_DOUBLE_EQ(report.value("seconds").toDouble(), 6.5);
    EXPECT_EQ(report.value("drawCount").toInteger(-1), 0);
    EXPECT_EQ(report.value("phases").toArray(), QJsonArray());
    EXPECT_EQ(report.value("maxDrawInterval").toDouble(-1), 0);
    EXPECT_EQ(report.value("p95DrawInterval").toDouble(-1), 0);
    EXPECT_EQ(report.value("maxTickInterval").toDouble(-1), 0);
    EXPECT_EQ(report.value("ticksOver50ms").toInteger(-1), 0);
    EXPECT_TRUE(report.value("displayAwakeAtStart").toBool());
    EXPECT_FALSE(report.value("displayAwakeAtEnd").toBool(true));
}

TEST(WalkLeg, DrawsAndTicksBecomeIntervalsAndSortedPhases)
{
    WalkLeg one;
    one.drew(5.0, 24);
    QJsonObject report = one.report(6, true);
    // A single draw has no interval, so drawCount stays 0, while its frame still appears among the
    // phases.
    EXPECT_EQ(report.value("drawCount").toInteger(-1), 0);
    EXPECT_EQ(report.value("phases").toArray(), QJsonArray{24});

    WalkLeg leg;
    const struct {
        double time;
        qint64 frame;
    } draws[] = {{1.0, 22}, {1.016, 20}, {1.033, 22}, {1.1, 21}};
    for (const auto &draw : draws)
        leg.drew(draw.time, draw.frame);
    for (const double time : {0.5, 0.546875, 0.609375, 0.625})
        leg.ticked(time);
    report = leg.report(2, true);
    // Four draws give three intervals of 0.016, 0.017 and 0.067 s, and with three intervals the
    // percentile index is 2, the largest. The phases are the distinct frames 20, 21 and 22 in
    // ascending order.
    EXPECT_EQ(report.value("drawCount").toInteger(-1), 3);
    EXPECT_EQ(report.value("phases").toArray(), (QJsonArray{20, 21, 22}));
    EXPECT_NEAR(report.value("maxDrawInterval").toDouble(), 0.067, 1e-9);
    EXPECT_NEAR(report.value("p95DrawInterval").toDouble(), 0.067, 1e-9);
    // The tick times are exact binary fractions, so their intervals of 0.046875, 0.0625 and
    // 0.015625 compare exactly; only 0.0625 is over 50 ms.
    EXPECT_EQ(report.value("maxTickInterval").toDouble(), 0.0625);
    EXPECT_EQ(report.value("ticksOver50ms").toInteger(-1), 1);
}

// Wraps the pets in a fixture object carrying the test marker key and a 32-byte base64 public key,
// and parses it with rules that expect that marker.
NestFixture fixtureWith(const QJsonArray &pets)
{
    NestFixtureRules rules;
    rules.markerKey = QLatin1String(testFixtureMarkerKey);
    const QJsonObject object{
        {QLatin1String(testFixtureMarkerKey), true},
        {QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
        {QStringLiteral("pets"), pets}};
    return NestFixture::parse(QJsonDocument(object).toJson(), rules);
}

// A null argument leaves that key out, so incomplete entries can be built.
QJsonObject entry(const char *id, const char *directory)
{
    QJsonObject object;
    if (id)
        object.insert(QStringLiteral("id"), QLatin1String(id));
    if (directory)
        object.insert(QStringLiteral("directory"), QLatin1String(directory));
    return object;
}

TEST(WalkCheckRun, TakesTheFirstPetInThePebboFolder)
{
    // The first entry whose directory is pebbo wins, so b is chosen over c.
    EXPECT_EQ(
        WalkCheckRun::petID(fixtureWith({entry("a", "zell"), entry("b", "pebbo"), entry("c", "pebbo")})),
        QStringLiteral("b"));
    const QJsonArray refused[] = {
        {}, {entry("a", "zell")}, {entry(nullptr, "pebbo"), entry("c", "pebbo")}, {entry("a", nullptr)}};
    // Refused are no pets, no pebbo pet, a first pebbo entry without an id even though a later one
    // has one, and an entry without a directory. Each must throw NestHTTPError of kind invalid,
    // and returning normally counts as a failure.
    for (const QJsonArray &pets : refused) {
        try {
            WalkCheckRun::petID(fixtureWith(pets));
            ADD_FAILURE() << QJsonDocument(pets).toJson().toStdString();
        } catch (const NestHTTPError &error) {
            EXPECT_EQ(error.kind(), NestHTTPError::Kind::invalid);
        }
    }
}

} // namespace
} // namespace pebbo
