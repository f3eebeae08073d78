#pragma once

#include "core/fetch_character.h"
#include "fetch/fetch_prepared_art.h"
#include "nest-service/nest_decoded_pack.h"

#include <QString>

#include <optional>

namespace pebbo {

// Which pick-up poses to read: the standing ones, or the left-facing ones stored mirrored.
enum class PickupFacing { standing, left };

// Whether a pet pack can play fetch, and its fetch art. A pack plays only as one of the two approved
// characters, recognised by the digests of their approved sheets, and only in an outfit with fetch art:
// "natural" for both, "strawberry" for the first pet, "stripe" for the second.
namespace FetchArt {

inline constexpr qint64 pickupByteLimit = 2097151;

// The seven approved sheets, as 64 lower-case hexadecimal digits.
struct Digests {
    QString pebboNatural;
    QString dustoNatural;
    QString strawberryAtlas;
    QString strawberryLeftWalk;
    QString strawberryLeftWalkAlternative;
    QString strawberryLeftRun;
    QString dustoStripe;

    // The sheets this build ships and the service delivers.
    static const Digests &approved();
};

// Pure and cheap; callable on any thread.
std::optional<FetchCharacter> character(const NestManifest &manifest, const Digests &digests = Digests::approved());
std::optional<FetchCharacter> character(const NestDecodedPack &pack, const Digests &digests = Digests::approved());
bool supportsOutfit(const NestDecodedPack &pack, const Digests &digests = Digests::approved());

// The six pick-up poses of the character in the outfit, read from the main bundle's resources.
Frames loadPickup(FetchCharacter character, const QString &outfit, PickupFacing facing);

// Everything a round needs of the pack. Reads files and decodes images: run it on the thread pool.
// Its own refusals throw NestHTTPError invalid; PrivateFileError (unreadable file) and TransferError
// (a bitmap that cannot be made resident) pass through. Nothing is cached.
FetchPreparedArt load(const NestDecodedPack &pack, const Digests &digests = Digests::approved());

// The horizontal mirror image of a frame, 384 by 384.
Image mirrored(const QImage &image);
// The 18,432-byte silhouette of a 384 by 384 frame: a bit for each pixel whose alpha is above 38.
QByteArray mask(const QImage &image);

} // namespace FetchArt

} // namespace pebbo
