/*
 * Pins the table of NestRunRow entries, one per check run: flag, guard order, fixture limit,
 * marker key, quieting steps, waits, result file, early-stop check and error placement, and last
 * steps. The quieting helper flattens a row's quieting flags into ordered words, so that a whole
 * row can be compared with one string. A second test covers the integration run's fallback text,
 * the fetch run's emptied key and the probe run, which has no row.
 */
#include "checks/nest/nest_run_row.h"

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

using Guard = NestRunRow::GuardCondition;
using Place = NestRunRow::ErrorPlace;
using Last = NestRunRow::LastSteps;

// The quieting steps a row asks for, in one word each, in the frame's order.
QString quieting(const NestRunRow::Quieting &q)
{
    QStringList steps;
    // pageFirst moves loading and handler ahead of poll and pair; fetch's "poll pair loading
    // handler" means it is false, and update's "loading handler poll pair window" means it is
    // true.
    if (q.pageFirst && q.stopLoading)
        steps << "loading";
    if (q.pageFirst && q.removeHandler)
        steps << "handler";
    if (q.stopPoll)
        steps << "poll";
    if (q.stopPairTimer)
        steps << "pair";
    if (!q.pageFirst && q.stopLoading)
        steps << "loading";
    if (!q.pageFirst && q.removeHandler)
        steps << "handler";
    if (q.cancelRefresh)
        steps << "refresh";
    if (q.hideWindow)
        steps << "window";
    return steps.join(' ');
}

TEST(NestRunRows, TheControlsFetchUpdateIntegrationLoadingAndVisitRuns)
{
    // The two guard orders shared by most rows: results folder first, or check mode first.
    const QList<Guard> folderFirst{Guard::resultFolder, Guard::development, Guard::flagArgument};
    const QList<Guard> checkModeFirst{Guard::checkMode, Guard::development, Guard::resultFolder,
                                      Guard::flagArgument};
    // One field per row member; nullopt means the row sets no fixture limit, first wait or poll
    // step.
    struct Expected {
        NestCheckRun run;
        const char *flag;
        QList<Guard> guard;
        std::optional<qint64> limit;
        const char *marker;
        const char *quieting;
        std::optional<double> firstWait;
        std::optional<double> pollStep;
        const char *result;
        const char *earlyStop;
        Place place;
        const char *container;
        const char *key;
        NestRunRow::ErrorText text;
        Last last;
    };
    // The loading row alone adds loopbackOrigin to its guard, placed before the flag argument.
    const Expected rows[] = {
        {NestCheckRun::control, "--nest-control-fixture", folderFirst, 65535, "pebboTestFixture", "", 2.0,
         0.1, "control-checks.json", "completed", Place::none, "", "", NestRunRow::ErrorText::plain,
         Last::logoutBeforeWriting},
        {NestCheckRun::fetch, "--nest-fetch-fixture", checkModeFirst, std::nullopt, "pebboTestFixtureOnly",
         "poll pair loading handler", std::nullopt, 0.016, "fetch-integration.json", "fixture-loaded",
         Place::printedLine, "", "Fetch integration failure: ", NestRunRow::ErrorText::plain,
         Last::clearPetsAndFinishStoreAfterWriting},
        {NestCheckRun::update, "--nest-update-fixture", checkModeFirst, std::nullopt, "pebboTestFixtureOnly",
         "loading handler poll pair window", std::nullopt, std::nullopt, "update-checks.json", "completed",
         Place::objectEntry, "metrics", "error", NestRunRow::ErrorText::plain, Last::closePetBeforeWriting},
        {NestCheckRun::fixture, "--nest-fixture", folderFirst, 65535, "pebboTestFixture", "", 2.0, 0.1,
         "integration.json", "completed", Place::rootEntry, "", "failure", NestRunRow::ErrorText::userText,
         Last::logoutBeforeWriting},
        {NestCheckRun::loading,
         "--nest-loading-fixture",
         {Guard::resultFolder, Guard::development, Guard::loopbackOrigin, Guard::flagArgument},
         std::nullopt,
         "pebboTestFixture",
         "poll refresh",
         2.0,
         0.05,
         "loading-checks.json",
         "completed",
         Place::objectEntry,
         "diagnostics",
         "error",
         NestRunRow::ErrorText::plain,
         Last::clearPetsBeforeWriting},
        {NestCheckRun::visit, "--nest-visit-fixture", folderFirst, std::nullopt, "pebboTestFixture", "",
         std::nullopt, 0.1, "visit-checks.json", "completed", Place::none, "", "",
         NestRunRow::ErrorText::plain, Last::logoutBeforeWriting},
    };
    for (const Expected &expected : rows) {
        SCOPED_TRACE(expected.flag);
        // of returns an optional, empty for a run without a row.
        const std::optional<NestRunRow> row = NestRunRow::of(expected.run);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->flag(), QLatin1String(expected.flag));
        EXPECT_EQ(row->guard, expected.guard);
        // Every row listed terminates on guard failure and writes through a private file, so these
        // are checked against constants.
        EXPECT_EQ(row->guardFailure, NestRunRow::GuardFailure::terminate);
        EXPECT_EQ(row->fixtureLimit, expected.limit);
        EXPECT_EQ(row->markerKey, QLatin1String(expected.marker));
        // An empty quieting string means the row asks for no quieting step.
        EXPECT_EQ(quieting(row->quieting), QLatin1String(expected.quieting));
        EXPECT_EQ(row->firstWait, expected.firstWait);
        EXPECT_EQ(row->pollStep, expected.pollStep);
        EXPECT_EQ(row->resultFile, QLatin1String(expected.result));
        EXPECT_EQ(row->writer, NestRunRow::Writer::privateFile);
        EXPECT_EQ(row->earlyStopCheck, QLatin1String(expected.earlyStop));
        EXPECT_EQ(row->errorPlace, expected.place);
        EXPECT_EQ(row->errorContainer, QLatin1String(expected.container));
        EXPECT_EQ(row->errorKey, QLatin1String(expected.key));
        EXPECT_EQ(row->errorText, expected.text);
        EXPECT_EQ(row->lastSteps, expected.last);
    }
}

TEST(NestRunRows, OnlyTheIntegrationRunFallsBackToItsOwnFailureText)
{
    // Only the fixture row has a fallback text and only the fetch row empties a key on early stop;
    // the other four rows leave emptyOnEarlyStop empty.
    EXPECT_EQ(NestRunRow::of(NestCheckRun::fixture)->errorFallback, QStringLiteral("隔离验证未完成"));
    EXPECT_EQ(NestRunRow::of(NestCheckRun::fetch)->emptyOnEarlyStop, QStringLiteral("round"));
    for (const NestCheckRun run :
         {NestCheckRun::control, NestCheckRun::update, NestCheckRun::loading, NestCheckRun::visit})
        EXPECT_TRUE(NestRunRow::of(run)->emptyOnEarlyStop.isEmpty());
    // The probe run has no row, so of returns an empty optional.
    EXPECT_FALSE(NestRunRow::of(NestCheckRun::probe));
}

} // namespace
} // namespace pebbo::testing
