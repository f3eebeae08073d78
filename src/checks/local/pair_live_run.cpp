#include "checks/local/local_check_runs.h"

namespace pebbo {

void startPairLiveRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
