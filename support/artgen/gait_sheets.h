#pragma once

#include "artgen/cat_rig.h"
#include "artgen/pack_writer.h"
#include "artgen/review_pets.h"

#include <QImage>

#include <map>
#include <vector>

namespace pebbo::artgen {

// A walk and run sheet of one cat: 16 walk frames then 12 run frames in 8 columns (3072 by 1536).
QImage gaitSheet(const CatRig &cat);
// The review manifest of a gait sheet ("walk" 0-15, "run" 16-27).
QByteArray gaitManifest(bool desktopOverlay);

// The encoded gait sheets of the cats, by cat and outfit id.
using GaitSheets = std::map<CatCoat, std::map<QString, QByteArray>>;

// "local-review.json", "DesktopGait/<cat>/manifest.json" and "<outfit>.png" for every outfit of zell and
// wumi, and "GaitCandidate/<cat>/manifest.json" and "natural.png" for zell, tamba and wumi.
// `atlasDigests` are the SHA-256 of the cats' natural pack atlases, listed in the catalog.
std::vector<PackFile> gaitReviewFiles(const GaitSheets &sheets, const std::map<CatCoat, QString> &atlasDigests);

} // namespace pebbo::artgen
