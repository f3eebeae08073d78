/*
 * Builds the configuration row for each check run. Each builder starts from NestRunRow's defaults
 * and sets only what differs: the guard, the quieting, the fixture marker and limit, the store
 * folder, the result file, the writer, where an early-stop error goes, and the last steps. of maps
 * a run to its builder. Each call returns a fresh copy, so a caller may change its row freely.
 */
#include "checks/nest/nest_run_row.h"

#include "core/test_fixture_marker.h"

namespace pebbo {

namespace {

// Art and overlay share this marker key.
const QString operatorArtReview = QStringLiteral("operatorArtReview");

NestRunRow artRow()
{
    NestRunRow row;
    row.run = NestCheckRun::art;
    row.quieting.removeHandler = true;
    row.markerKey = operatorArtReview;
    // Fixtures for this run are refused above 65535 bytes, well under the hard limit.
    row.fixtureLimit = 65535;
    row.storeFolder = QStringLiteral("art-store");
    row.resultFile = QStringLiteral("art-integration.json");
    row.errorContainer = QStringLiteral("metrics");
    row.errorKey = QStringLiteral("failure");
    return row;
}

NestRunRow desktopGaitRow()
{
    NestRunRow row;
    row.run = NestCheckRun::desktopGait;
    // A failed guard leaves the application running rather than ending it.
    row.guardFailure = NestRunRow::GuardFailure::keepRunning;
    row.quieting.cancelRefresh = true;
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    // The session file's token becomes a request header: read it capped like the start-up reader does.
    row.fixtureLimit = 65535;
    row.resultFile = QStringLiteral("desktop-gait.json");
    // The plain writer ignores open and write failures silently.
    row.writer = NestRunRow::Writer::plain;
    // Each early stop appends an {"error": text} object to "reports".
    row.errorPlace = NestRunRow::ErrorPlace::listEntry;
    row.errorContainer = QStringLiteral("reports");
    row.errorKey = QStringLiteral("error");
    return row;
}

NestRunRow overlayRow()
{
    NestRunRow row;
    row.run = NestCheckRun::overlay;
    row.quieting.removeHandler = true;
    row.quieting.hideWindow = true;
    row.markerKey = operatorArtReview;
    row.storeFolder = QStringLiteral("overlay-store");
    row.resultFile = QStringLiteral("overlay-checks.json");
    row.errorContainer = QStringLiteral("metrics");
    row.errorKey = QStringLiteral("error");
    return row;
}

NestRunRow walkRow()
{
    NestRunRow row;
    row.run = NestCheckRun::walk;
    row.guardFailure = NestRunRow::GuardFailure::keepRunning;
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    row.storeFolder = QStringLiteral("records");
    row.resultFile = QStringLiteral("walk-timing.json");
    row.writer = NestRunRow::Writer::plain;
    // The error text goes to its own file, named by errorKey, in the result folder. No early-stop
    // check is recorded for this run.
    row.errorPlace = NestRunRow::ErrorPlace::textFile;
    row.errorKey = QStringLiteral("walk-error.txt");
    return row;
}

// ---- The runs of the controls, fetch, update-hint, integration, loading and visit checks ----

using Guard = NestRunRow::GuardCondition;

// Turns off only these three; the handler, refresh, window and page-order flags stay as the row
// has them.
NestRunRow noQuieting(NestRunRow row)
{
    row.quieting.stopPoll = false;
    row.quieting.stopPairTimer = false;
    row.quieting.stopLoading = false;
    return row;
}

NestRunRow controlRow()
{
    NestRunRow row;
    row.run = NestCheckRun::control;
    // There is no check-mode condition. flagArgument comes last, so the fixture path is looked up
    // only after the other conditions pass.
    row.guard = {Guard::resultFolder, Guard::development, Guard::flagArgument};
    row = noQuieting(row);
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    row.fixtureLimit = 65535;
    row.firstWait = 2;
    row.pollStep = 0.1;
    row.resultFile = QStringLiteral("control-checks.json");
    row.errorPlace = NestRunRow::ErrorPlace::none;
    row.lastSteps = NestRunRow::LastSteps::logoutBeforeWriting;
    return row;
}

NestRunRow fetchRow()
{
    NestRunRow row;
    row.run = NestCheckRun::fetch;
    row.quieting.removeHandler = true;
    // The shared marker key with "Only" appended, as in the update row.
    row.markerKey = QLatin1String(testFixtureMarkerKey) + QStringLiteral("Only");
    row.pollStep = 0.016;
    row.resultFile = QStringLiteral("fetch-integration.json");
    // An early stop records this check as false.
    row.earlyStopCheck = QStringLiteral("fixture-loaded");
    row.errorPlace = NestRunRow::ErrorPlace::printedLine;
    row.errorKey = QStringLiteral("Fetch integration failure: ");
    row.emptyOnEarlyStop = QStringLiteral("round");
    // Unlike the other rows, its cleanup runs after the result is written.
    row.lastSteps = NestRunRow::LastSteps::clearPetsAndFinishStoreAfterWriting;
    return row;
}

NestRunRow updateRow()
{
    NestRunRow row;
    row.run = NestCheckRun::update;
    row.quieting.removeHandler = true;
    row.quieting.hideWindow = true;
    // The hub page stops and loses its bridge before the poll and pair timer stop.
    row.quieting.pageFirst = true;
    row.markerKey = QLatin1String(testFixtureMarkerKey) + QStringLiteral("Only");
    row.storeFolder = QStringLiteral("personal");
    row.resultFile = QStringLiteral("update-checks.json");
    row.errorContainer = QStringLiteral("metrics");
    row.errorKey = QStringLiteral("error");
    row.lastSteps = NestRunRow::LastSteps::closePetBeforeWriting;
    return row;
}

NestRunRow integrationRow()
{
    NestRunRow row;
    row.run = NestCheckRun::fixture;
    row.guard = {Guard::resultFolder, Guard::development, Guard::flagArgument};
    row = noQuieting(row);
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    row.fixtureLimit = 65535;
    row.firstWait = 2;
    row.pollStep = 0.1;
    row.resultFile = QStringLiteral("integration.json");
    row.errorPlace = NestRunRow::ErrorPlace::rootEntry;
    row.errorKey = QStringLiteral("failure");
    // The error's user text is stored, or this fallback when there is none.
    row.errorText = NestRunRow::ErrorText::userText;
    row.errorFallback = QStringLiteral("隔离验证未完成");
    row.lastSteps = NestRunRow::LastSteps::logoutBeforeWriting;
    return row;
}

NestRunRow loadingRow()
{
    NestRunRow row;
    row.run = NestCheckRun::loading;
    // loopbackOrigin runs before flagArgument, so a fixture path is never read for a non-loopback
    // origin.
    row.guard = {Guard::resultFolder, Guard::development, Guard::loopbackOrigin, Guard::flagArgument};
    // Unlike noQuieting, stopPoll keeps its default here.
    row.quieting.stopPairTimer = false;
    row.quieting.stopLoading = false;
    row.quieting.cancelRefresh = true;
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    row.firstWait = 2;
    row.pollStep = 0.05;
    row.resultFile = QStringLiteral("loading-checks.json");
    row.errorContainer = QStringLiteral("diagnostics");
    row.errorKey = QStringLiteral("error");
    row.lastSteps = NestRunRow::LastSteps::clearPetsBeforeWriting;
    return row;
}

NestRunRow visitRow()
{
    NestRunRow row;
    row.run = NestCheckRun::visit;
    row.guard = {Guard::resultFolder, Guard::development, Guard::flagArgument};
    row = noQuieting(row);
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    row.pollStep = 0.1;
    row.resultFile = QStringLiteral("visit-checks.json");
    row.errorPlace = NestRunRow::ErrorPlace::none;
    row.lastSteps = NestRunRow::LastSteps::logoutBeforeWriting;
    return row;
}

} // namespace

std::optional<NestRunRow> NestRunRow::of(NestCheckRun run)
{
    switch (run) {
    case NestCheckRun::art:
        return artRow();
    case NestCheckRun::desktopGait:
        return desktopGaitRow();
    case NestCheckRun::overlay:
        return overlayRow();
    case NestCheckRun::walk:
        return walkRow();
    case NestCheckRun::control:
        return controlRow();
    case NestCheckRun::fetch:
        return fetchRow();
    case NestCheckRun::update:
        return updateRow();
    case NestCheckRun::fixture:
        return integrationRow();
    case NestCheckRun::loading:
        return loadingRow();
    case NestCheckRun::visit:
        return visitRow();
    case NestCheckRun::probe:
        // Probe has no row, so of gives none.
        break;
    }
    // Also reached for any value outside the listed enumerators.
    return std::nullopt;
}

} // namespace pebbo
