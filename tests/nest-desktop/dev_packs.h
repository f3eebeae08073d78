#pragma once

#include "nest-service/nest_decoded_pack.h"

#include <QString>

namespace pebbo::testing {

// A development service pack ("pebbo", "dusto", "zell", ...) from the art generator's pack folder,
// signed by a development pack store, verified and decoded the way a downloaded pack is. Its files are
// written into `work`. Throws when the pack cannot be read.
NestDecodedPack decodeDevPack(const QString &packsFolder, const QString &name, const QString &outfit,
                              const QString &work);

} // namespace pebbo::testing
