#pragma once

namespace pebbo::artgen {

// The pet ids of the two cats whose walk and run are reviewed on the desktop. The review catalog maps
// them to their overlay folders, and the development nest service gives its cats of the packs "zell"
// and "wumi" these ids, so the overlays apply to the pets it serves.
inline constexpr const char *kZellPetId = "2e11c0a7f4b94d5d8f0b3c6a9e7d1f20";
inline constexpr const char *kWumiPetId = "7a4c9e2b6d0f41a38c5e1b9d3f7a2c64";

} // namespace pebbo::artgen
