/*
 * Pins the launch decisions: which check-mode folder and run the command line selects, where data
 * lives, whether a preview session file is read and what it yields, how the configuration keeps
 * its origin text, when the probe counts the hub as loaded, and the session token rule. NestLaunch
 * exposes these as static functions over arguments, flags and parsed JSON, so the tests feed them
 * values directly. Helpers build argument lists, tokens of exact length and session files,
 * including one padded to an exact byte size so the file-size limit can be probed.
 */
#include "core/test_fixture_marker.h"
#include "nest-app/nest_launch.h"
#include "nest-app/nest_session.h"
#include "nest-service/nest_configuration.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pebbo {
namespace {

// Prepends a program name so that flags start at index 1, as in a real argument vector.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList result{QStringLiteral("pebbo-pet")};
    for (const char *a : list)
        result << QString::fromUtf8(a);
    return result;
}

TEST(NestLaunch, ChecksModeNeedsAFolderAfterTheFirstFlag)
{
    EXPECT_EQ(NestLaunch::checkFolder(args({"--nest-smoke", "/tmp/r"})), QStringLiteral("/tmp/r"));
    // Only the first --nest-smoke counts, and its folder is the argument right after it.
    EXPECT_EQ(NestLaunch::checkFolder(args({"--nest-smoke", "/a", "--nest-smoke", "/b"})), QStringLiteral("/a"));
    // A trailing flag is no check mode.
    EXPECT_FALSE(NestLaunch::checkFolder(args({"--other", "--nest-smoke"})).has_value());
    EXPECT_FALSE(NestLaunch::checkFolder(args({})).has_value());
}

TEST(NestLaunch, DispatchesTheFirstRunTheConfigurationAllows)
{
    struct Case {
        const char *name;
        QStringList arguments;
        bool development;
        bool previewHub;
        NestCheckRun run;
    };
    // Each row pairs two flags to show which one wins whatever the argument order (update is
    // listed before fetch, yet fetch wins); the desktop gait check needs the preview-hub flag;
    // without the development flag every fixture is ignored and the probe runs; and flags must
    // match whole, so --nest-fixtures is not --nest-fixture.
    const QList<Case> cases{
        {"nothing gives the probe", args({"--nest-smoke", "/r"}), true, true, NestCheckRun::probe},
        {"gait with the preview tools", args({"--nest-desktop-gait-check", "--nest-walk-fixture", "f"}), true, true,
         NestCheckRun::desktopGait},
        {"gait without the preview tools is skipped", args({"--nest-desktop-gait-check", "--nest-art-fixture", "f"}),
         true, false, NestCheckRun::art},
        {"walk before art", args({"--nest-art-fixture", "a", "--nest-walk-fixture", "w"}), true, false,
         NestCheckRun::walk},
        {"fetch before update", args({"--nest-update-fixture", "u", "--nest-fetch-fixture", "f"}), true, false,
         NestCheckRun::fetch},
        {"overlay before loading", args({"--nest-loading-fixture", "l", "--nest-overlay-fixture", "o"}), true, false,
         NestCheckRun::overlay},
        {"visit before control", args({"--nest-control-fixture", "c", "--nest-visit-fixture", "v"}), true, false,
         NestCheckRun::visit},
        {"the plain fixture run last", args({"--nest-fixture", "f"}), true, false, NestCheckRun::fixture},
        {"no development configuration gives the probe", args({"--nest-walk-fixture", "w", "--nest-fixture", "f"}),
         false, false, NestCheckRun::probe},
        {"a flag must match whole", args({"--nest-fixtures", "f"}), true, false, NestCheckRun::probe},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestLaunch::checkRun(c.arguments, c.development, c.previewHub), c.run) << c.name;
    // flag() maps a run back to its command-line switch; the probe has none, so it returns an
    // empty string.
    EXPECT_EQ(NestLaunch::flag(NestCheckRun::loading), QStringLiteral("--nest-loading-fixture"));
    EXPECT_EQ(NestLaunch::flag(NestCheckRun::desktopGait), QStringLiteral("--nest-desktop-gait-check"));
    EXPECT_TRUE(NestLaunch::flag(NestCheckRun::probe).isEmpty());
}

TEST(NestLaunch, ChoosesTheDataRoot)
{
    const QString support = QStringLiteral("/home/u/.local/share");
    // An explicit folder wins and loses its trailing slash; otherwise development runs go under
    // PebboNestPreview with the given identifier, or default when it is empty, and other runs use
    // PebboNest with the identifier ignored.
    EXPECT_EQ(NestLaunch::dataRoot(QStringLiteral("/tmp/run/"), true, QStringLiteral("id"), support),
              QStringLiteral("/tmp/run"));
    EXPECT_EQ(NestLaunch::dataRoot(std::nullopt, true, QStringLiteral("app.pebbo.PebboNest.dev"), support),
              QStringLiteral("/home/u/.local/share/PebboNestPreview/app.pebbo.PebboNest.dev"));
    EXPECT_EQ(NestLaunch::dataRoot(std::nullopt, true, QString(), support),
              QStringLiteral("/home/u/.local/share/PebboNestPreview/default"));
    EXPECT_EQ(NestLaunch::dataRoot(std::nullopt, false, QStringLiteral("id"), support),
              QStringLiteral("/home/u/.local/share/PebboNest"));
}

// Tokens of an exact length from one repeated character, so the length boundaries can be hit
// precisely.
QString token(int characters, QChar fill = QLatin1Char('a'))
{
    return QString(characters, fill);
}

QByteArray sessionFile(const QJsonObject &object)
{
    // Compact JSON keeps the byte count small and predictable, which padded() depends on.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A session every rule accepts: the fixture marker as true, the loopback origin, a 64-character
// token and two pet ids; each case below breaks one field of it.
QJsonObject validSession(const QString &origin = QStringLiteral("http://127.0.0.1:48330"))
{
    return QJsonObject{{QLatin1String(testFixtureMarkerKey), true},
                       {QStringLiteral("origin"), origin},
                       {QStringLiteral("token"), token(64)},
                       {QStringLiteral("pets"), QJsonArray{QStringLiteral("p1"), QStringLiteral("p2")}}};
}

// The file padded with blanks to exactly `size` bytes.
QByteArray padded(const QJsonObject &object, qsizetype size)
{
    QByteArray bytes = sessionFile(object);
    bytes.chop(1);
    // Drops the closing brace, adds blanks and restores the brace, so the JSON stays valid at
    // exactly size bytes: a compact file of L bytes becomes L-1, gains size-L blanks and one
    // brace, giving L-1+size-L+1 = size; size must exceed L for this to work.
    bytes += QByteArray(size - bytes.size() - 1, ' ') + '}';
    return bytes;
}

TEST(NestLaunch, ReadsAPreviewSessionOnlyWhenEveryRuleHolds)
{
    const QString origin = QStringLiteral("http://127.0.0.1:48330");
    const auto session = NestLaunch::previewSession(sessionFile(validSession()), origin);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->token, token(64));
    EXPECT_EQ(session->pets, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    // The file-size limit lies between 65535 bytes, accepted, and 65536, refused.
    EXPECT_TRUE(NestLaunch::previewSession(padded(validSession(), 65535), origin).has_value());
    EXPECT_FALSE(NestLaunch::previewSession(padded(validSession(), 65536), origin).has_value());

    struct Case {
        const char *name;
        QString key;
        QJsonValue value;
        bool taken;
    };
    // Each row overwrites one key of the valid session: the token must be 32 to 256 characters
    // counted as a person sees them, with no separator or blank; the origin must equal the
    // expected text exactly, so a trailing slash fails; the marker must be the JSON boolean true,
    // not text.
    const QList<Case> cases{
        {"31 characters", QStringLiteral("token"), token(31), false},
        {"32 characters", QStringLiteral("token"), token(32), true},
        {"256 characters", QStringLiteral("token"), token(256), true},
        {"257 characters", QStringLiteral("token"), token(257), false},
        // Characters are what a person sees: 32 flags are 64 code points.
        {"32 grapheme clusters", QStringLiteral("token"), QString(32, QChar(0x00e9)).normalized(QString::NormalizationForm_D), true},
        {"a semicolon", QStringLiteral("token"), token(40) + QLatin1Char(';'), false},
        {"a comma", QStringLiteral("token"), token(40) + QLatin1Char(','), false},
        {"a line break", QStringLiteral("token"), token(40) + QLatin1Char('\n'), false},
        {"a blank", QStringLiteral("token"), token(20) + QLatin1Char(' ') + token(20), false},
        {"a token of another type", QStringLiteral("token"), 12345, false},
        {"another origin", QStringLiteral("origin"), QStringLiteral("http://127.0.0.1:48331"), false},
        {"the origin written otherwise", QStringLiteral("origin"), QStringLiteral("http://127.0.0.1:48330/"), false},
        {"the marker false", QLatin1String(testFixtureMarkerKey), false, false},
        {"the marker as text", QLatin1String(testFixtureMarkerKey), QStringLiteral("true"), false},
    };
    for (const Case &c : cases) {
        // A fresh copy per row keeps the cases independent of each other.
        QJsonObject object = validSession();
        object.insert(c.key, c.value);
        EXPECT_EQ(NestLaunch::previewSession(sessionFile(object), origin).has_value(), c.taken) << c.name;
    }

    QJsonObject withoutPets = validSession();
    withoutPets.remove(QStringLiteral("pets"));
    // A missing pets array still gives a session, with an empty pet list.
    const auto bare = NestLaunch::previewSession(sessionFile(withoutPets), origin);
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->pets.isEmpty());
    QJsonObject oddPets = validSession();
    oddPets.insert(QStringLiteral("pets"), QJsonArray{QStringLiteral("p1"), 2});
    // An array with a non-string entry is dropped as a whole rather than filtered, so the valid p1
    // is lost too and the session loads with no pets.
    EXPECT_TRUE(NestLaunch::previewSession(sessionFile(oddPets), origin)->pets.isEmpty());
    QJsonObject noMarker = validSession();
    noMarker.remove(QLatin1String(testFixtureMarkerKey));
    // Without the marker key, and for a non-object or truncated file, no session is read.
    EXPECT_FALSE(NestLaunch::previewSession(sessionFile(noMarker), origin).has_value());
    EXPECT_FALSE(NestLaunch::previewSession("[]", origin).has_value());
    EXPECT_FALSE(NestLaunch::previewSession("{", origin).has_value());
}

NestConfiguration configuration(const char *address, bool development)
{
    // Goes through NestConfiguration::load with a base64 key of 32 'k' bytes; a failed load is
    // reported but a default configuration is still returned so the calling test can go on.
    QJsonObject info{{QStringLiteral("NestServiceURL"), QString::fromUtf8(address)},
                     {QStringLiteral("NestResourceKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
                     {QStringLiteral("PebboLocalPreview"), development}};
    const auto config = NestConfiguration::load(info);
    EXPECT_TRUE(config.has_value()) << address;
    return config.value_or(NestConfiguration{});
}

TEST(NestLaunch, TakesAPreviewSessionOnlyForTheLoopbackOriginOutsideCheckMode)
{
    EXPECT_TRUE(NestLaunch::takesPreviewSession(false, configuration("http://127.0.0.1:48330", true)));
    EXPECT_TRUE(NestLaunch::takesPreviewSession(false, configuration("https://127.0.0.1:48330", true)));
    EXPECT_FALSE(NestLaunch::takesPreviewSession(true, configuration("http://127.0.0.1:48330", true)));
    EXPECT_FALSE(NestLaunch::takesPreviewSession(false, configuration("https://localhost:48330", true)));
    EXPECT_FALSE(NestLaunch::takesPreviewSession(false, configuration("https://127.1:48330", true)));
    EXPECT_FALSE(NestLaunch::takesPreviewSession(false, configuration("https://127.0.0.1:48330", false)));
}

TEST(NestLaunch, TheConfigurationKeepsTheOriginAsWritten)
{
    // The parsed origin lower-cases the host, while originText and writtenOrigin keep the mixed
    // case and the port as written.
    const NestConfiguration config = configuration("https://Nest.Example.COM:8443", false);
    EXPECT_EQ(config.origin.host(), QStringLiteral("nest.example.com"));
    EXPECT_EQ(config.originText, QStringLiteral("https://Nest.Example.COM:8443"));
    EXPECT_EQ(config.writtenOrigin(), QStringLiteral("https://Nest.Example.COM:8443"));
    const NestConfiguration made{QUrl(QStringLiteral("http://127.0.0.1:5")), QByteArray(32, 'k'), true};
    // A configuration built directly from a URL still reports its origin text.
    EXPECT_EQ(made.writtenOrigin(), QStringLiteral("http://127.0.0.1:5"));
}

TEST(NestLaunch, TheProbeCountsOnlyACompleteHubPage)
{
    // A page the probe accepts: a complete document, the bridge present, images ready and
    // non-empty text.
    const QJsonObject ready{{QStringLiteral("readyState"), QStringLiteral("complete")},
                            {QStringLiteral("bridge"), true},
                            {QStringLiteral("imagesReady"), true},
                            {QStringLiteral("text"), QStringLiteral("登录 Velko")}};
    const QUrl hub(QStringLiteral("http://127.0.0.1:9/nest/"));
    // The path may be /nest with or without the slash but nothing deeper, and true as the first
    // argument makes the same page fail.
    EXPECT_TRUE(NestLaunch::probeLoaded(false, hub, ready));
    EXPECT_TRUE(NestLaunch::probeLoaded(false, QUrl(QStringLiteral("http://127.0.0.1:9/nest")), ready));
    EXPECT_FALSE(NestLaunch::probeLoaded(false, QUrl(QStringLiteral("http://127.0.0.1:9/nest/deeper")), ready));
    EXPECT_FALSE(NestLaunch::probeLoaded(true, hub, ready));
    // Removing any one of the four keys is enough to fail.
    for (const char *key : {"readyState", "bridge", "imagesReady", "text"}) {
        QJsonObject missing = ready;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(NestLaunch::probeLoaded(false, hub, missing)) << key;
    }
    QJsonObject empty = ready;
    empty.insert(QStringLiteral("text"), QString());
    // Empty text fails even when every other key is ready.
    EXPECT_FALSE(NestLaunch::probeLoaded(false, hub, empty));
    QJsonObject loading = ready;
    loading.insert(QStringLiteral("readyState"), QStringLiteral("interactive"));
    // A document still interactive is not counted as loaded.
    EXPECT_FALSE(NestLaunch::probeLoaded(false, hub, loading));
}

TEST(NestSession, TokenRuleCountsCharactersAndRefusesSeparators)
{
    // acceptsToken counts characters rather than UTF-16 code units: 256 emoji of two units each
    // pass, 257 fail.
    EXPECT_TRUE(NestSession::acceptsToken(token(32)));
    EXPECT_FALSE(NestSession::acceptsToken(token(31)));
    EXPECT_TRUE(NestSession::acceptsToken(token(256)));
    EXPECT_FALSE(NestSession::acceptsToken(token(257)));
    // 256 characters of two code units each are still 256.
    EXPECT_TRUE(NestSession::acceptsToken(QString::fromUtf8("😀").repeated(256)));
    EXPECT_FALSE(NestSession::acceptsToken(QString::fromUtf8("😀").repeated(257)));
    // Each refused character is appended to an otherwise valid 40-character token: the cookie
    // delimiters ; and , plus control, line-separator and wide blank characters.
    for (const QChar bad : {QChar(';'), QChar(','), QChar('\r'), QChar('\t'), QChar(0x7f), QChar(0x85), QChar(0x2028),
                            QChar(0x3000)})
        EXPECT_FALSE(NestSession::acceptsToken(token(40) + bad)) << int(bad.unicode());
}

} // namespace
} // namespace pebbo
