#include "checks/nest-integration/nest_integration_runs.h"

#include "checks/nest-integration/integration_run.h"
#include "checks/nest-integration/loading_run.h"
#include "checks/nest-integration/visit_run.h"
#include "checks/nest/nest_check_runs.h"

namespace pebbo {

void installNestIntegrationRuns()
{
    addNestCheckRun(NestCheckRun::fixture, &IntegrationRun::start);
    addNestCheckRun(NestCheckRun::loading, &LoadingRun::start);
    addNestCheckRun(NestCheckRun::visit, &VisitRun::start);
}

} // namespace pebbo
