#include "checks/local/local_check_runs.h"

namespace pebbo {

void startLiveMotionRun(AppDelegate &, const LocalLaunch::SelfCheck &)
{
    endUnbuiltRun();
}

} // namespace pebbo
