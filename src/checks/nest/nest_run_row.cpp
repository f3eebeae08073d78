#include "checks/nest/nest_run_row.h"

#include "core/test_fixture_marker.h"

namespace pebbo {

namespace {

const QString operatorArtReview = QStringLiteral("operatorArtReview");

NestRunRow artRow()
{
    NestRunRow row;
    row.run = NestCheckRun::art;
    row.quieting.removeHandler = true;
    row.markerKey = operatorArtReview;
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
    row.guardFailure = NestRunRow::GuardFailure::keepRunning;
    row.quieting.cancelRefresh = true;
    row.markerKey = QLatin1String(testFixtureMarkerKey);
    // The session file's token becomes a request header: read it capped like the start-up reader does.
    row.fixtureLimit = 65535;
    row.resultFile = QStringLiteral("desktop-gait.json");
    row.writer = NestRunRow::Writer::plain;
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
    row.errorPlace = NestRunRow::ErrorPlace::textFile;
    row.errorKey = QStringLiteral("walk-error.txt");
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
    case NestCheckRun::fetch:
    case NestCheckRun::update:
    case NestCheckRun::loading:
    case NestCheckRun::visit:
    case NestCheckRun::control:
    case NestCheckRun::fixture:
    case NestCheckRun::probe:
        break;
    }
    return std::nullopt;
}

} // namespace pebbo
