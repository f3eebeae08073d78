#include "checks/nest-integration/nest_integration_runs.h"

#include "checks/nest-integration/integration_run.h"
#include "checks/nest/nest_check_runs.h"

namespace pebbo {

void installNestIntegrationRuns()
{
    addNestCheckRun(NestCheckRun::fixture, &IntegrationRun::start);
}

} // namespace pebbo
