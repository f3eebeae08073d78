#include "checks/local/local_check_runs.h"

namespace pebbo {

void startFamilyRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
