// The hub page's release notice, {"accountId", "notice"}, as the bridge hands it to the application's
// release notices. The first byte picks the running application's version and build; the rest is the
// message.
#include "fuzz_target.h"

#include "nest-desktop/nest_release_notices.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

using namespace pebbo;

namespace {

// One running application; the entry with an empty build covers a running build that names no
// number.
struct Running {
    const char *version;
    const char *build;
};

// The first input byte modulo five picks the entry: byte 7 gives 7 % 5 = 2, which is version "1.2"
// with an empty build.
const Running running[] = {
    {"0.7.0", "42"}, {"1.2", "7"}, {"1.2", ""}, {"2.10.3.1", "123456789"}, {"999999.0", "0"},
};

const QString account = QStringLiteral("acct-1");

// Builds a fresh NestReleaseNotices for each call, so no state carries over from an earlier call.
// Its accountID hook always reports account; the message is fed once and whatever is left pending
// is returned.
std::optional<NestReleaseHint> received(const QJsonObject &message, const QString &version, const QString &build)
{
    NestReleaseNotices::Hooks hooks;
    hooks.accountID = [] { return std::optional<QString>(account); };
    NestReleaseNotices notices(version, build, hooks);
    notices.receive(message);
    return notices.pending();
}

// Requires a length from least to most and only ASCII digits: "0123" passes with 1 to 9, and ""
// fails on length.
bool onlyDigits(const QString &text, qsizetype least, qsizetype most)
{
    if (text.size() < least || text.size() > most)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool isVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > 4)
        return false;
    for (const QString &part : parts) {
        if (!onlyDigits(part, 1, 6))
            return false;
    }
    return true;
}

// Requires 1 to maximumIDCharacters characters, each an ASCII letter, a digit or one of . _ : -.
bool isID(const QString &text)
{
    if (text.isEmpty() || text.size() > NestReleaseHint::maximumIDCharacters)
        return false;
    for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral("._:-").contains(c);
        if (!allowed)
            return false;
    }
    return true;
}

// Writes a hint back as notice JSON, leaving out a version or build it does not have.
QJsonObject noticeOf(const NestReleaseHint &hint)
{
    QJsonObject notice{{QStringLiteral("id"), hint.id}, {QStringLiteral("kind"), rawValue(hint.kind)}};
    if (hint.version)
        notice.insert(QStringLiteral("version"), *hint.version);
    if (hint.build)
        notice.insert(QStringLiteral("build"), *hint.build);
    return notice;
}

// Addresses a notice to the same account the hook reports, so it is not refused for its account.
QJsonObject messageOf(const QJsonObject &notice)
{
    return QJsonObject{{QStringLiteral("accountId"), account}, {QStringLiteral("notice"), notice}};
}

} // namespace

PEBBO_FUZZ_TARGET(release_notice)
{
    if (size < 1)
        return 0;
    const Running &ours = running[data[0] % std::size(running)];
    const QString version = QString::fromLatin1(ours.version);
    const QString build = QString::fromLatin1(ours.build);
    // fromJson gives a null document when parsing fails, so unparsable bytes stop at the object
    // check.
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data + 1, size - 1));
    if (!document.isObject())
        return 0;
    const QJsonObject message = document.object();

    const std::optional<NestReleaseHint> hint = received(message, version, build);
    if (!hint)
        return 0;
    // A taken notice must have been addressed to the account the hook reports.
    fuzz::require(message.value(QStringLiteral("accountId")) == account, "a notice for another account was taken");
    fuzz::require(isID(hint->id), "a notice id outside the allowed characters or length");
    if (hint->kind == NestReleaseHint::Kind::client) {
        fuzz::require(hint->version && isVersion(*hint->version), "a client notice without a well-formed version");
        fuzz::require(!hint->build || onlyDigits(*hint->build, 1, 9), "a client notice with a malformed build");
        // The id has the form "client:VERSION:BUILD", with nothing after the last colon when there
        // is no build: version 1.3 with no build gives "client:1.3:".
        fuzz::require(hint->id == QStringLiteral("client:") + *hint->version + QLatin1Char(':') + hint->build.value_or(QString()),
                      "a client notice whose id does not name its version and build");
        // Newer than the running application, so never newer than itself, and the running application
        // is not newer than it.
        fuzz::require(!received(message, *hint->version, hint->build.value_or(QString())),
                      "a client notice taken by the version it names");
        // A client notice naming the running application's own version and build, built the same
        // way as a taken id.
        QJsonObject reverse{{QStringLiteral("id"), QStringLiteral("client:") + version + QLatin1Char(':') + build},
                            {QStringLiteral("kind"), QStringLiteral("client")},
                            {QStringLiteral("version"), version}};
        if (!build.isEmpty())
            reverse.insert(QStringLiteral("build"), build);
        // Every running entry in the table must itself form an acceptable notice, or the check
        // below would prove nothing.
        fuzz::require(NestReleaseHint::fromNotice(reverse).has_value(), "a running version the notices refuse");
        // An application at the notice's version must not take the running version as newer.
        fuzz::require(!received(messageOf(reverse), *hint->version, hint->build.value_or(QString())),
                      "two versions each newer than the other");
    }
    // What was taken, written back as a notice, is taken again unchanged.
    fuzz::require(received(messageOf(noticeOf(*hint)), version, build) == hint, "a taken notice reads back different");

    // Reached only when every check above has passed, including the round trip through noticeOf.
    fuzz::accepted();
    return 0;
}
