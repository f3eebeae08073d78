#include "checks/nest-integration/nest_integration_runs.h"

#include "checks/nest-integration/loading_run.h"

#include "checks/nest/nest_check_runs.h"

namespace pebbo {

void installNestIntegrationRuns()
{
    // Each run adds its own line here as it lands; until then the frame ends it as unbuilt.
    addNestCheckRun(NestCheckRun::loading, &LoadingRun::start);
}

} // namespace pebbo
