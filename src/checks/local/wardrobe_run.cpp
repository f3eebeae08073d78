#include "checks/local/local_check_runs.h"

namespace pebbo {

void startWardrobeRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
