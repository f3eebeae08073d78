// A pet pack's signed manifest document as the service sends it or the cache holds it.
#include "fuzz_target.h"
#include "nest_checks.h"

#include "core/json_coding.h"

using namespace pebbo;

PEBBO_FUZZ_TARGET(nest_envelope)
{
    NestManifest manifest;
    try {
        manifest = NestManifest::verify(fuzz::bytes(data, size), fuzz::publicKey(), fuzz::nestPetID, 0);
    } catch (const NestResourceError &) {
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    }
    fuzz::requireSoundManifest(manifest, fuzz::nestPetID);
    fuzz::accepted();
    return 0;
}
