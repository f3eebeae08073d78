#pragma once

namespace pebbo {

// Installs the nest edition's check runs into NestAppDelegate; main() calls it once before launch.
void installNestCheckRuns();

} // namespace pebbo
