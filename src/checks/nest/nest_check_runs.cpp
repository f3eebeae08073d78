/*
 * Routes each check run the launched application asks for to its starter: four runs are built in
 * here, the rest are looked up in a table filled by addNestCheckRun, and any run still without a
 * starter ends the process with status 3. Installing also hooks in the bench-walk driver with the
 * application's arguments.
 */
#include "checks/nest/nest_check_runs.h"

#include "checks/nest/art_check_run.h"
#include "checks/nest/overlay_check_run.h"
#include "checks/nest/walk_check_run.h"
#include "checks/nest/desktop_gait_check_run.h"
#include "checks/nest/nest_bench_walk.h"
#include "nest-app/nest_app_delegate.h"

#include <QCoreApplication>
#include <QTimer>
#include <map>

#include <cstdio>

namespace pebbo {

namespace {

std::map<NestCheckRun, NestRunStarter> &addedRuns()
{
    // The map is built on the first call, so it exists whenever a starter is first added; adding
    // the same run again replaces its starter.
    static std::map<NestCheckRun, NestRunStarter> runs;
    return runs;
}

// A run this build does not have yet: a line on standard error and status 3, as for no runner at all.
void endUnbuiltRun(NestCheckRun run)
{
    std::fprintf(stderr, "pebbo-pet: this build has no %s run\n", qPrintable(NestLaunch::flag(run)));
    // The exit is queued instead of done at once, so it takes effect when the event loop runs.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
}

} // namespace

void addNestCheckRun(NestCheckRun run, NestRunStarter starter)
{
    addedRuns()[run] = std::move(starter);
}

void installNestCheckRuns()
{
    NestAppDelegate::installCheckRunner([](NestAppDelegate &delegate, NestCheckRun run) {
        switch (run) {
        case NestCheckRun::art:
            return ArtCheckRun::start(delegate);
        case NestCheckRun::overlay:
            return OverlayCheckRun::start(delegate);
        case NestCheckRun::desktopGait:
            return DesktopGaitCheckRun::start(delegate);
        case NestCheckRun::walk:
            return WalkCheckRun::start(delegate);
        case NestCheckRun::fetch:
        case NestCheckRun::update:
        case NestCheckRun::loading:
        case NestCheckRun::visit:
        case NestCheckRun::control:
        case NestCheckRun::fixture:
        case NestCheckRun::probe:
            break;
        }
        // A built-in run returns above and never reaches the table; an empty starter counts as
        // none.
        if (const auto added = addedRuns().find(run); added != addedRuns().end() && added->second)
            return added->second(delegate);
        endUnbuiltRun(run);
    });
    installNestBenchWalk(QCoreApplication::arguments());
}

} // namespace pebbo
