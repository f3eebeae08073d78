#include "checks/local/local_check_runs.h"

namespace pebbo {

void startInputRun(AppDelegate &)
{
    endUnbuiltRun();
}

} // namespace pebbo
