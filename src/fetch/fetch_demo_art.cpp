/*
 * Loads the demo's first-pet art in a fixed order. It decodes the key, verifies the signed
 * manifest with the demo pet id and revision, and checks the "natural" atlas bytes and the frame
 * layout. Only then does it decode the pack and derive the pick-up poses, carry frames and grips
 * from it, so each cheap refusal comes before the costlier step that follows.
 */
#include "fetch/fetch_demo_art.h"

#include "fetch/fetch_art.h"
#include "fetch/fetch_bite_art.h"
#include "fetch/fetch_files.h"

#include "artgen/fetch_digests.h"

namespace pebbo {

FetchPreparedArt FetchDemoArt::load()
{
    const QString folder = FetchFiles::resource(QStringLiteral("Fetch"));
    // trimmed drops surrounding whitespace such as a trailing newline. AbortOnBase64DecodingErrors
    // then makes malformed text produce no key rather than a partial one.
    const auto key = QByteArray::fromBase64Encoding(
        FetchFiles::read(folder + QStringLiteral("/public-key.txt"), keyByteLimit).trimmed(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!key)
        FetchFiles::refuse();
    const QByteArray envelope = FetchFiles::read(folder + QStringLiteral("/signed.json"), NestManifest::maximumEnvelopeBytes);
    const NestManifest manifest = NestManifest::verify(envelope, *key, QString::fromLatin1(artgen::kFetchDemoPetId),
                                                       artgen::kFetchDemoRevision);
    const auto natural = manifest.outfits.constFind(QStringLiteral("natural"));
    if (natural == manifest.outfits.constEnd())
        FetchFiles::refuse();
    const QString atlas = folder + QStringLiteral("/natural.png");
    // The manifest's byte count for the atlas serves as the read limit, and the bytes are checked
    // against the manifest before anything decodes them.
    natural->atlas.check(FetchFiles::read(atlas, natural->atlas.bytes));
    // Any other frame layout could not be the first pet's: refused before its atlas is decoded.
    if (manifest.frameCount != FetchCharacterTable::frameCount(FetchCharacter::pebbo)
        || manifest.frameSize != FetchFiles::frameSide)
        FetchFiles::refuse();

    FetchPreparedArt art;
    art.pack = NestDecodedPack::decode(
        NestReadyPack{manifest, envelope, QStringLiteral("natural"), atlas, std::nullopt, std::nullopt}, std::nullopt);
    art.frames = art.pack.frames.toFrames();
    art.pickup = FetchArt::loadPickup(FetchCharacter::pebbo, QStringLiteral("natural"), PickupFacing::standing);
    // The bites are composed from the decoded atlas frames and pick-up poses, so this step must
    // follow both; empty Options preserve neither garment nor stripe pixels.
    art.bites = FetchBiteArt::load(art.frames, art.pickup, FetchCharacter::pebbo, {});
    art.grips = FetchBiteArt::loadGrips(FetchCharacter::pebbo);
    return art;
}

} // namespace pebbo
