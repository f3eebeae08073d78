// The update feed: a raw feed (first byte even), or an item correctly signed into a feed (odd).
#include "fuzz_target.h"

#include "local/updater.h"

using namespace pebbo;

namespace {

constexpr qint64 runningBuild = 70;

} // namespace

PEBBO_FUZZ_TARGET(update_feed)
{
    if (size < 1)
        return 0;
    const bool signedItem = data[0] % 2 == 1;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);
    const QByteArray feed = signedItem ? fuzz::signedEnvelope(input, QStringLiteral("item")) : input;
    const QString key = QString::fromLatin1(fuzz::publicKey().toBase64());

    const Updater::Outcome outcome = Updater::evaluate(feed, key, runningBuild);
    if (outcome.item) {
        fuzz::require(outcome.item->build > runningBuild, "an update that is not newer");
        fuzz::require(!outcome.item->displayVersion.isEmpty(), "an update without a version");
    } else {
        const int code = outcome.error.code;
        fuzz::require(code == UpdaterError::noUpdate || code == UpdaterError::invalidFeed ||
                          code == UpdaterError::badSignature,
                      "a feed refused with a code that is not the feed's");
        fuzz::require(!signedItem || code != UpdaterError::badSignature, "a good signature was refused");
    }
    // Nothing but the feed decides: the same bytes give the same outcome.
    const Updater::Outcome again = Updater::evaluate(feed, key, runningBuild);
    fuzz::require(again.item == outcome.item && (outcome.item || again.error == outcome.error),
                  "one feed evaluated twice gives two outcomes");
    // A feed signed with another key never announces anything.
    const Updater::Outcome foreign =
        Updater::evaluate(feed, QString::fromLatin1(QByteArray(32, '\x07').toBase64()), runningBuild);
    fuzz::require(!foreign.item, "a feed signed with another key announced an update");
    if (outcome.item || outcome.error.code == UpdaterError::noUpdate)
        fuzz::accepted();
    return 0;
}
