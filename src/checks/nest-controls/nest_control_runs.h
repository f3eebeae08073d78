#pragma once

namespace pebbo {

// Hands the control, fetch and update-hint runs to the nest check runs; main() calls it once, before
// installNestCheckRuns().
void installNestControlRuns();

} // namespace pebbo
