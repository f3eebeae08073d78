#pragma once

#include "core/nest_manifest.h"

namespace pebbo::fuzz {

// The pet id every nest target's signed inputs are made for.
inline const QString nestPetID = QStringLiteral("00000000000000000000000000000abc");

// What must hold of any manifest NestManifest::verify returned for `pet`.
void requireSoundManifest(const NestManifest &manifest, const QString &pet);

} // namespace pebbo::fuzz
