#pragma once

namespace pebbo {

// The Boolean key, set to true, that marks a file as a test fixture: the development nest service
// writes it into every fixture it hands out, and the nest edition takes a preview session or a check
// run's fixture only when it is there. Nothing else about a fixture is trusted because of it.
inline constexpr const char *testFixtureMarkerKey = "pebboTestFixture";

} // namespace pebbo
