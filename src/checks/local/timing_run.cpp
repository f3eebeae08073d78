#include "checks/local/local_check_runs.h"

namespace pebbo {

void startTimingRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
