// "desktop.json": an account's desktop preferences, read when the account's state is applied and
// written back right after.
#include "fuzz_target.h"
#include "nest_app_host.h"

#include "core/json_coding.h"
#include "core/nest_preferences.h"
#include "nest-app/nest_app_delegate.h"
#include "store/private_file.h"

#include <QDir>
#include <QFile>

using namespace pebbo;

PEBBO_FUZZ_TARGET(desktop_json)
{
    // The whole input is the file's content, with no selector byte.
    const QByteArray input = fuzz::bytes(data, size);
    std::optional<NestPreferences> decoded;
    // Input that fails to decode leaves `decoded` empty, and the application must then start from
    // default preferences.
    try {
        decoded = NestPreferences::decode(input);
    } catch (const JsonDecodingError &) {
    }
    if (decoded) {
        // Decodable preferences must survive a round trip: encoding and decoding gives an equal
        // value, and encoding that value again gives the same bytes.
        const QByteArray encoded = decoded->encode();
        NestPreferences reread;
        try {
            reread = NestPreferences::decode(encoded);
        } catch (const JsonDecodingError &) {
            fuzz::fail("saved preferences do not decode");
        }
        fuzz::require(reread == *decoded, "saved preferences read back different");
        fuzz::require(reread.encode() == encoded, "writing preferences twice gives different bytes");
    }

    // The application reads the file when an account's state arrives, and saves what it took.
    fuzz::NestAppHost &host = fuzz::NestAppHost::shared();
    // The host is shared across inputs, so it is reset before this one is written.
    host.reset();
    const QString accountRoot = QDir(host.root()).filePath(fuzz::NestAppHost::accountID());
    PrivateFile::createFolder(accountRoot);
    const QString path = QDir(accountRoot).filePath(NestAppDelegate::preferencesFileName);
    // The input goes into the account's preferences file before the account's state is applied,
    // which is when the application reads it.
    fuzz::writeFile(path, input);
    NestSnapshot snapshot;
    snapshot.account = NestOwner{fuzz::NestAppHost::accountID(), QStringLiteral("小满"), std::nullopt};
    snapshot.home = NestHome{QStringLiteral("小满的窝"), QStringLiteral("pebbo"), QStringLiteral("#624734"),
                             QStringLiteral("#F8F4EE")};
    host.delegate().apply(snapshot, true);
    // Pumping processes the delegate's queued work, so the preferences are saved before they are
    // checked.
    host.pump();

    const NestPreferences &taken = host.delegate().preferences();
    // Decodable input within maximumFileBytes must be taken as is. Anything else, including an
    // oversized but decodable file, must leave the defaults.
    if (decoded && input.size() <= NestPreferences::maximumFileBytes)
        fuzz::require(taken == *decoded, "the application took other preferences than the file holds");
    else
        fuzz::require(taken == NestPreferences(), "unreadable preferences did not start empty");
    // The file must exist after apply and decode to exactly the preferences taken.
    QFile saved(path);
    fuzz::require(saved.open(QIODevice::ReadOnly), "the preferences were not saved");
    try {
        fuzz::require(NestPreferences::decode(saved.readAll()) == taken, "the saved preferences differ from the taken ones");
    } catch (const JsonDecodingError &) {
        fuzz::fail("the saved preferences do not decode");
    }
    // No file may be written outside the host's root, and every message the application sent must
    // be readable.
    host.requireFilesInsideRoot();
    host.requireSentMessagesReadable();
    if (decoded)
        fuzz::accepted();
    return 0;
}
