#pragma once

#include "artgen/cat_rig.h"
#include "artgen/pack_writer.h"

#include <QImage>

#include <map>
#include <vector>

namespace pebbo::artgen {

// The pet ids the development nest service gives the two cats whose walk and run overlays are reviewed.
inline constexpr const char *kZellPetId = "2e11c0a7f4b94d5d8f0b3c6a9e7d1f20";
inline constexpr const char *kWumiPetId = "7a4c9e2b6d0f41a38c5e1b9d3f7a2c64";

// A walk and run sheet of one cat: 16 walk frames then 12 run frames in 8 columns (3072 by 1536).
QImage gaitSheet(const CatRig &cat);
// The review manifest of a gait sheet ("walk" 0-15, "run" 16-27).
QByteArray gaitManifest(bool desktopOverlay);

// "local-review.json", "DesktopGait/<cat>/manifest.json" and "<outfit>.png" for zell and wumi, and
// "GaitCandidate/<cat>/manifest.json" and "natural.png" for zell, tamba and wumi.
// `atlasDigests` are the SHA-256 of the cats' pack atlases, listed in the catalog.
std::vector<PackFile> gaitReviewFiles(const std::map<CatCoat, QString> &atlasDigests);

} // namespace pebbo::artgen
