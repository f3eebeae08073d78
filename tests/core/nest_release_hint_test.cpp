/*
 * Tests three small pieces of nest code: whether NestReleaseHint accepts a release notice from the
 * service as well formed, when a valid hint applies to the running application's version and
 * build, and how NestTravelSpeech copies the pet speech settings for travelling pets. Each table
 * test feeds raw JSON or field values straight into the factory or method under test. It compares
 * one yes-or-no or string result per row and prints the row when a check fails.
 */
#include "core/nest_release_hint.h"
#include "core/nest_travel_speech.h"
#include "core/pet_speech.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace pebbo {
namespace {

// Parses the literal as a JSON document and returns its top-level object. A literal that is not an
// object gives an empty object, which has neither id nor kind.
QJsonObject notice(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(NestReleaseHint, Validation)
{
    struct Case {
        const char *json;
        bool valid;
    };
    // From the table: a content notice needs only a string id with no spaces or slashes. A client
    // notice also needs a string version of two to four numeric parts; a part of 999999 passes and
    // 1234567 fails. It may add a numeric build of at most nine digits. Its id must then be
    // exactly "client:", the version, a colon and the build, with the build part left empty when
    // none is sent. Kind is matched case-sensitively.
    const Case cases[] = {
        {R"({"id":"spring-2024.1","kind":"content"})", true},
        // A content notice keeps whatever version and build it brought.
        {R"({"id":"c:1","kind":"content","version":"x.y","build":"late"})", true},
        {R"({"id":"client:1.2:7","kind":"client","version":"1.2","build":"7"})", true},
        {R"({"id":"client:1.3:","kind":"client","version":"1.3"})", true},
        {R"({"id":"client:1.2.3.4:9","kind":"client","version":"1.2.3.4","build":"9"})", true},
        {R"({"id":"client:999999.0:1","kind":"client","version":"999999.0","build":"1"})", true},
        {R"({"id":"client:1.2:123456789","kind":"client","version":"1.2","build":"123456789"})", true},
        {R"({"id":"","kind":"content"})", false},
        {R"({"id":"has space","kind":"content"})", false},
        {R"({"id":"a/b","kind":"content"})", false},
        {R"({"id":7,"kind":"content"})", false},
        {R"({"kind":"content"})", false},
        {R"({"id":"x","kind":"Client"})", false},
        {R"({"id":"x"})", false},
        {R"({"id":"client:1.2:","kind":"client"})", false},
        // A version of the wrong type counts as absent.
        {R"({"id":"client:1.2:","kind":"client","version":1.2})", false},
        {R"({"id":"client:1:","kind":"client","version":"1"})", false},
        {R"({"id":"client:1.2.3.4.5:","kind":"client","version":"1.2.3.4.5"})", false},
        {R"({"id":"client:1234567.1:","kind":"client","version":"1234567.1"})", false},
        {R"({"id":"client:1.2:1234567890","kind":"client","version":"1.2","build":"1234567890"})", false},
        {R"({"id":"client:1.2:7a","kind":"client","version":"1.2","build":"7a"})", false},
        // The id must name the version and build exactly.
        {R"({"id":"client:1.2:8","kind":"client","version":"1.2","build":"7"})", false},
        {R"({"id":"client:1.2","kind":"client","version":"1.2"})", false},
        {R"({"id":"release-1.2","kind":"client","version":"1.2"})", false},
        {R"({"id":"client:1.2:\n","kind":"client","version":"1.2"})", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NestReleaseHint::fromNotice(notice(c.json)).has_value(), c.valid) << c.json;

    // A 100-character id is accepted and one character more is refused, which pins the length
    // limit from both sides.
    const QString longID(100, QLatin1Char('a'));
    QJsonObject boundary{{QStringLiteral("id"), longID}, {QStringLiteral("kind"), QStringLiteral("content")}};
    EXPECT_TRUE(NestReleaseHint::fromNotice(boundary));
    boundary.insert(QStringLiteral("id"), longID + QLatin1Char('a'));
    EXPECT_FALSE(NestReleaseHint::fromNotice(boundary));

    // A client notice without a build keeps build absent rather than an empty string. Its line is
    // the client wording, which differs from the content wording checked further down.
    const auto hint = NestReleaseHint::fromNotice(notice(R"({"id":"client:1.3:","kind":"client","version":"1.3"})"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->kind, NestReleaseHint::Kind::client);
    EXPECT_EQ(hint->version, QStringLiteral("1.3"));
    EXPECT_FALSE(hint->build);
    EXPECT_EQ(hint->line(), QStringLiteral("我有新本领啦，点这里看看。"));
}

TEST(NestReleaseHint, AppliesToEarlierVersionsAndBuilds)
{
    struct Case {
        const char *version;
        const char *build; // nullptr: none
        const char *runningVersion;
        const char *runningBuild;
        bool applies;
    };
    // Versions compare part by part as numbers, so 1.10 is above 1.9, and missing trailing parts
    // count as zero, so 1.2.0 equals 1.2. Only when the versions are equal does the build decide:
    // the running build must be a number below the hint's. An empty or non-numeric running build
    // therefore gives false. A hint without a build applies only to a strictly lower version. An
    // empty or non-numeric running version never gets a client hint.
    const Case cases[] = {
        {"1.2", "7", "1.1", "999", true},
        {"1.2", "7", "1.1", "", true},
        {"1.2", "7", "1.2", "6", true},
        {"1.2", "7", "1.2", "7", false},
        {"1.2", "7", "1.2", "8", false},
        {"1.2", "7", "1.2.1", "1", false},
        {"1.2", "7", "2.0", "1", false},
        {"1.2.0", "7", "1.2", "6", true},
        {"1.2", "7", "1.2.0.0", "6", true},
        {"1.10", "1", "1.9", "1", true},
        {"1.3", nullptr, "1.2", "70", true},
        {"1.3", nullptr, "1.3", "70", false},
        {"1.2", "7", "1.2", "", false},
        {"1.2", "7", "1.2", "seven", false},
        // The running version's pieces that are not numbers are left out: "1.x.2" compares as 1.2.
        {"1.2", "7", "1.x.2", "1", true},
        {"0.7.1", "71", "0.7.0", "70", true},
        {"0.7.0", "71", "0.7.0", "70", true},
        {"0.7.0", "70", "0.7.0", "70", false},
        // An application without a version of its own gets no client notice.
        {"0.9.5", "26", "", "", false},
        {"1.2", "7", "", "6", false},
        {"1.2", "7", "x", "6", false},
    };
    // Each row gets a fresh hint. Its build stays absent when the row has nullptr, which is what
    // makes the 1.3 rows test the no-build path.
    for (const Case &c : cases) {
        NestReleaseHint hint;
        hint.kind = NestReleaseHint::Kind::client;
        hint.version = QString::fromLatin1(c.version);
        if (c.build)
            hint.build = QString::fromLatin1(c.build);
        EXPECT_EQ(hint.applies(QString::fromLatin1(c.runningVersion), QString::fromLatin1(c.runningBuild)), c.applies)
            << c.version << " " << (c.build ? c.build : "-") << " on " << c.runningVersion << " " << c.runningBuild;
    }
    // No kind is set here, and the hint behaves as a content hint: it applies whatever the running
    // version, even though its own version does not parse.
    NestReleaseHint content;
    content.version = QStringLiteral("not a version");
    EXPECT_TRUE(content.applies(QStringLiteral("99.0"), QString()));
    EXPECT_EQ(content.line(), QStringLiteral("小窝有新内容啦，点这里看看。"));
    // A client hint with a five-part version, which fromNotice would refuse, applies to nothing,
    // even though 0.1 is lower.
    NestReleaseHint broken;
    broken.kind = NestReleaseHint::Kind::client;
    broken.version = QStringLiteral("1.2.3.4.5");
    EXPECT_FALSE(broken.applies(QStringLiteral("0.1"), QStringLiteral("1")));
}

TEST(NestTravelSpeech, FollowsTheSpeechSettings)
{
    PetSpeechSettings speech;
    for (const char *text : {"早呀", "今天也加油", "晚安"})
        speech.phrases.append(PetPhrase(QString::fromUtf8(text)));
    // While sharing on visits is off, the result equals a default NestTravelSpeech, phrases
    // included, even though three phrases exist.
    EXPECT_EQ(NestTravelSpeech::of(speech), NestTravelSpeech());
    // With sharing on, the phrases are carried in their order, and encode writes compact JSON with
    // "enabled" before "phrases".
    speech.setShareOnVisits(true);
    const NestTravelSpeech sharing = NestTravelSpeech::of(speech);
    EXPECT_TRUE(sharing.enabled);
    EXPECT_EQ(sharing.phrases, (QStringList{QStringLiteral("早呀"), QStringLiteral("今天也加油"), QStringLiteral("晚安")}));
    EXPECT_EQ(sharing.encode(), QByteArray(R"({"enabled":true,"phrases":["早呀","今天也加油","晚安"]})"));
    // Turning speech off leaves sharing on, yet the encoded value is disabled with an empty phrase
    // list, so no phrase is sent.
    speech.enabled = false;
    EXPECT_EQ(NestTravelSpeech::of(speech).encode(), QByteArray(R"({"enabled":false,"phrases":[]})"));
}

} // namespace
} // namespace pebbo
