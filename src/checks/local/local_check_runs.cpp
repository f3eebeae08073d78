/*
 * Registers one runner with AppDelegate that maps each requested self-check kind to its start
 * function, passing the whole request only to the live-motion run. The fetch-preview checks are
 * installed before the runner and the cost bench after it, with the application's command-line
 * arguments.
 */
#include "checks/local/local_check_runs.h"

#include "checks/local/bench_walk.h"
#include "checks/local/fetch_preview_checks.h"

#include "local/app_delegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace pebbo {

void installLocalCheckRuns()
{
    installFetchPreviewChecks();
    AppDelegate::installSelfCheckRunner([](AppDelegate &delegate, const LocalLaunch::SelfCheck &check) {
        using Run = LocalLaunch::SelfCheck::Run;
        switch (check.run) {
        case Run::smoke:
            return startSmokeRun(delegate);
        case Run::decoration:
            return startDecorationRun(delegate);
        case Run::bubble:
            return startBubbleRun(delegate);
        case Run::family:
            return startFamilyRun(delegate);
        case Run::input:
            return startInputRun(delegate);
        case Run::liveMotion:
            return startLiveMotionRun(delegate, check);
        case Run::pairLive:
            return startPairLiveRun(delegate);
        case Run::wardrobe:
            return startWardrobeRun(delegate);
        case Run::timing:
            return startTimingRun(delegate);
        case Run::motion:
            return startMotionRun(delegate);
        case Run::none:
            break;
        }
        // Reached for Run::none and for any kind without a case, since every listed case returns.
        endUnbuiltRun();
    });
    installBenchWalk(QCoreApplication::arguments());
}

void endUnbuiltRun()
{
    std::fputs("pebbo-pet: this self-check run is not part of this build\n", stderr);
    // The zero-delay timer defers the exit until the event loop runs; status 3 keeps this apart
    // from the status 1 of a failed run.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
}

} // namespace pebbo
