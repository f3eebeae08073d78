#pragma once

namespace pebbo {

// Hands the integration, loading and visit runs to the nest check runs; main() calls it once, before
// installNestCheckRuns().
void installNestIntegrationRuns();

} // namespace pebbo
