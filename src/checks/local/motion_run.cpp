#include "checks/local/local_check_runs.h"

namespace pebbo {

void startMotionRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
