#pragma once

#include <QString>

#include <optional>

namespace pebbo {

// The scripted check run of the fetch demo, started by "--fetch-checks" and a result folder. The demo
// calls it at these points; the run itself lives with the other self-check runs.
class FetchCheckRun {
public:
    virtual ~FetchCheckRun() = default;

    // Once the demo art, the panels, the first round and the clock are ready.
    virtual void startChecks() = 0;
    // After every frame of the demo's clock: its uptime and the interval since the previous frame.
    virtual void checkTick(double now, double dt) = 0;
    // Records one named check.
    virtual void record(const QString &name, bool passed) = 0;
    // Ends the run: writes its files and terminates the application.
    virtual void finishChecks(std::optional<QString> error) = 0;
};

} // namespace pebbo
