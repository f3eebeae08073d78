#include "checks/local/local_check_runs.h"

#include "local/app_delegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace pebbo {

void installLocalCheckRuns()
{
    AppDelegate::installSelfCheckRunner([](AppDelegate &delegate, const LocalLaunch::SelfCheck &check) {
        using Run = LocalLaunch::SelfCheck::Run;
        switch (check.run) {
        case Run::smoke:
            return startSmokeRun(delegate);
        case Run::decoration:
            return startDecorationRun(delegate);
        case Run::bubble:
            return startBubbleRun(delegate);
        default:
            break;
        }
        std::fputs("pebbo-pet: this self-check run is not part of this build\n", stderr);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
    });
}

} // namespace pebbo
