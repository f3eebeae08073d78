#pragma once

#include "nest-app/nest_launch.h"

#include <functional>

namespace pebbo {

class NestAppDelegate;

// Starts one run on the launched delegate.
using NestRunStarter = std::function<void(NestAppDelegate &)>;

// The runs that live in the check libraries above this one hand their starters in here before
// installNestCheckRuns(); a run of its own here wins.
void addNestCheckRun(NestCheckRun run, NestRunStarter starter);

// Installs the nest edition's check runs into NestAppDelegate; main() calls it once before launch.
void installNestCheckRuns();

} // namespace pebbo
