// A pet pack's manifest inside a correctly signed document: the input is the signed payload.
#include "fuzz_target.h"
#include "nest_checks.h"

#include "core/json_coding.h"

using namespace pebbo;

PEBBO_FUZZ_TARGET(nest_manifest)
{
    const QByteArray envelope = fuzz::signedEnvelope(fuzz::bytes(data, size));
    NestManifest manifest;
    try {
        manifest = NestManifest::verify(envelope, fuzz::publicKey(), fuzz::nestPetID, 0);
    } catch (const NestResourceError &error) {
        fuzz::require(error.kind() != NestResourceError::Kind::rollback, "a rollback below revision 0");
        // A payload over the size limit is the one signature case a signed payload can meet.
        fuzz::require(error.kind() != NestResourceError::Kind::signature || size > NestManifest::maximumPayloadBytes,
                      "a good signature was refused");
        return 0;
    } catch (const JsonDecodingError &) {
        return 0;
    }
    fuzz::requireSoundManifest(manifest, fuzz::nestPetID);

    // A cached pack is verified again against the revision it had; it must still pass.
    const NestManifest again = NestManifest::verify(envelope, fuzz::publicKey(), fuzz::nestPetID, manifest.revision);
    fuzz::require(again == manifest, "a verified manifest verifies different the second time");
    try {
        NestManifest::verify(envelope, fuzz::publicKey(), fuzz::nestPetID, manifest.revision + 1);
        fuzz::fail("an older revision was accepted");
    } catch (const NestResourceError &error) {
        fuzz::require(error.kind() == NestResourceError::Kind::rollback, "an older revision refused for another reason");
    }
    fuzz::accepted();
    return 0;
}
