// The signed wardrobe document as downloaded or cached: envelope, Base64 and signature checks.
#include "fuzz_target.h"

#include "core/json_coding.h"
#include "core/wardrobe_verifier.h"

using namespace pebbo;

// Verifies the raw input with the fuzz key; either error ends the run. A verified manifest must be
// valid and come through a JSON round trip unchanged.
PEBBO_FUZZ_TARGET(wardrobe_envelope)
{
    WardrobeManifest manifest;
    try {
        manifest = WardrobeVerifier::verify(fuzz::bytes(data, size), fuzz::publicKey());
    } catch (const WardrobeVerificationError &) {
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    }
    fuzz::require(manifest.valid(), "a verified wardrobe is not valid");
    fuzz::require(WardrobeManifest::fromJson(manifest.toJson()) == manifest, "a verified wardrobe re-encodes different");
    fuzz::accepted();
    return 0;
}
