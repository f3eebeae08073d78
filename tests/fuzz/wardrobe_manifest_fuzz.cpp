// The wardrobe manifest inside a correctly signed document: the input is the signed payload.
#include "fuzz_target.h"

#include "core/json_coding.h"
#include "core/text_rules.h"
#include "core/wardrobe_verifier.h"

using namespace pebbo;

PEBBO_FUZZ_TARGET(wardrobe_manifest)
{
    const QByteArray payload = fuzz::bytes(data, size);
    WardrobeManifest manifest;
    try {
        manifest = WardrobeVerifier::verify(fuzz::signedEnvelope(payload), fuzz::publicKey());
    } catch (const WardrobeVerificationError &error) {
        fuzz::require(error.kind() == WardrobeVerificationError::Kind::invalid, "a good signature was not trusted");
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    }
    fuzz::require(manifest.valid(), "a verified wardrobe is not valid");
    fuzz::require(manifest.outfits.size() <= WardrobeManifest::maximumOutfits, "too many outfits");
    for (const Outfit &outfit : manifest.outfits) {
        fuzz::require(outfit.valid(), "a verified outfit is not valid");
        if (!outfit.sheet)
            continue;
        // The digest names the cached sheet file.
        fuzz::require(isLowerHex(outfit.sheet->sha256, 64), "a sheet digest that is not safe as a file name");
        fuzz::require(outfit.sheet->bytes >= 1 && outfit.sheet->bytes <= SpriteAsset::maximumBytes,
                      "a sheet size outside its limits");
        fuzz::require(outfit.sheet->url.scheme() == QLatin1String("https"), "a sheet address that is not https");
    }

    // The cache keeps the document; the next start verifies it again and must see the same wardrobe.
    const WardrobeManifest reencoded = WardrobeManifest::fromJson(manifest.toJson());
    fuzz::require(reencoded == manifest, "a verified wardrobe re-encodes different");
    const QByteArray compact = compactJson(manifest.toJson());
    fuzz::require(WardrobeVerifier::verify(fuzz::signedEnvelope(compact), fuzz::publicKey()) == manifest,
                  "a re-signed wardrobe verifies different");
    fuzz::accepted();
    return 0;
}
