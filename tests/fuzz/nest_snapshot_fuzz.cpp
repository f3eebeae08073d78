// The nest service's reply to the state request: the account state the application applies and keeps.
#include "fuzz_target.h"

#include "core/json_coding.h"
#include "core/nest_snapshot.h"

using namespace pebbo;

PEBBO_FUZZ_TARGET(nest_snapshot)
{
    NestSnapshot snapshot;
    try {
        snapshot = NestSnapshot::decode(fuzz::bytes(data, size));
    } catch (const JsonDecodingError &) {
        return 0;
    }
    // A taken reply is written as "last-account.json"; the next start must read the same state from it.
    const QByteArray saved = snapshot.encode();
    NestSnapshot reread;
    try {
        reread = NestSnapshot::decode(saved);
    } catch (const JsonDecodingError &) {
        fuzz::fail("a saved state does not decode");
    }
    fuzz::require(reread == snapshot, "a saved state reads back different");
    fuzz::require(reread.encode() == saved, "writing a state twice gives different bytes");

    fuzz::accepted();
    return 0;
}
