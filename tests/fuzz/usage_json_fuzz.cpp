// "usage.json": the usage queue as the statistics service reads it at start and writes it back.
#include "fuzz_target.h"

#include "core/json_coding.h"
#include "store/telemetry_service.h"

#include <QDir>

using namespace pebbo;

// The input is written as usage.json in an emptied scratch folder, and the service built over that
// folder reads it. A second service over the same folder must then read back the installation and
// the events that persist() wrote.
PEBBO_FUZZ_TARGET(usage_json)
{
    fuzz::clearScratch();
    const QString root = fuzz::scratch();
    fuzz::writeFile(QDir(root).filePath(QStringLiteral("usage.json")), fuzz::bytes(data, size));

    TelemetryService service(root, std::nullopt, false);
    fuzz::require(service.saved().events.size() <= TelemetryService::maximumQueuedEvents,
                  "more events queued than the queue holds");
    fuzz::require(!service.saved().installation.isNull(), "no installation id");

    service.setEnabled(true);
    service.persist();
    const TelemetryService reread(root, std::nullopt, false);
    fuzz::require(reread.saved().installation == service.saved().installation &&
                      reread.saved().events == service.saved().events,
                  "a persisted queue reads back different");
    fuzz::accepted();
    return 0;
}
