/*
 * Registers the update-hint, control and fetch runs with the nest check runs, pairing each
 * NestCheckRun value with the static start function of its class.
 */
#include "checks/nest-controls/nest_control_runs.h"

#include "checks/nest-controls/control_run.h"
#include "checks/nest-controls/fetch_run.h"
#include "checks/nest-controls/update_hint_run.h"
#include "checks/nest/nest_check_runs.h"

namespace pebbo {

void installNestControlRuns()
{
    addNestCheckRun(NestCheckRun::update, &UpdateHintRun::start);
    addNestCheckRun(NestCheckRun::control, &ControlRun::start);
    addNestCheckRun(NestCheckRun::fetch, &FetchRun::start);
}

} // namespace pebbo
