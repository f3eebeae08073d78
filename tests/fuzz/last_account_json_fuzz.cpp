// "last-account.json": the last state the service sent, which the application shows while the
// service cannot be reached. Reached as a user meets it: signed in, the state request fails.
#include "fuzz_target.h"
#include "nest_app_host.h"

#include "core/json_coding.h"
#include "core/nest_snapshot.h"
#include "nest-app/nest_session.h"

#include <QDir>

using namespace pebbo;

PEBBO_FUZZ_TARGET(last_account_json)
{
    const QByteArray input = fuzz::bytes(data, size);
    std::optional<NestSnapshot> decoded;
    try {
        decoded = NestSnapshot::decode(input);
    } catch (const JsonDecodingError &) {
    }

    fuzz::NestAppHost &host = fuzz::NestAppHost::shared();
    host.reset();
    fuzz::writeFile(QDir(host.root()).filePath(NestSession::cacheFileName), input);
    host.signInAndRefresh();
    host.pump();

    NestAppDelegate &app = host.delegate();
    fuzz::require(!app.online(), "offline with the service out of reach, yet online");
    const bool taken = decoded && NestSnapshot::isAccountID(decoded->account.id)
                       && input.size() <= NestSession::cacheMaximumBytes;
    if (taken) {
        fuzz::require(app.state() == decoded, "the application shows another state than the file holds");
        fuzz::require(app.accountRoot() == QDir(host.root()).filePath(decoded->account.id),
                      "the account's folder is not the one its id names");
    } else {
        fuzz::require(!app.state() && !app.accountRoot(), "an unusable file was shown as an account");
    }
    host.requireFilesInsideRoot();
    host.requireSentMessagesReadable();
    // No state request may still run when the next input comes, or when the process ends.
    host.reset();
    if (taken)
        fuzz::accepted();
    return 0;
}
