/*
 * Tests the JSON coding of NestSnapshot, the service's account state, and of NestPreferences, the
 * locally kept desktop settings. Both decode bytes through a static decode that throws
 * JsonDecodingError for the whole document when any member is missing or of the wrong type. Both
 * encode back to compact JSON that decodes to an equal value. Absent optional members stay absent
 * and are left out on encoding rather than written as null. The snapshot failure test edits one
 * member of a full sample at a time to show each way decoding fails.
 */
#include "core/json_coding.h"
#include "core/nest_preferences.h"
#include "core/nest_snapshot.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace pebbo {
namespace {

// A sample that touches every record kind. Optional members are present in some records (role,
// outfit, ownerName, speech, body, senderName, testPets, speechTravel) and absent in others (pet
// state, hostName). It also has one null read_at, a fractional expiry, and an unknown top-level
// member that decoding must ignore.
const QByteArray fullSnapshot = R"({
  "account": {"id": "0123456789abcdef0123456789abcdef", "nickname": "小满", "role": "admin"},
  "home": {"name": "小满的窝", "style": "pebbo", "sidebar": "#112233", "page": "#FFEEDD"},
  "pets": [{"id": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "name": "团子", "species": "cat", "revision": 3,
            "outfit": "sunny"}],
  "visits": [{"id": "v1", "host": "h", "owner": "o", "state": "active", "expires": 1700000000.5,
              "pets": [{"id": "p", "name": "Bo", "species": "dog", "revision": 1, "state": "active"}],
              "ownerName": "阿福", "speech": ["你好", "再见"]}],
  "letters": [{"id": "l1", "pet": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "created": 1699999999, "read_at": null,
               "body": "想你了", "senderName": "阿福"},
              {"id": "l2", "pet": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "created": 1, "read_at": 2}],
  "testPets": [],
  "speechTravel": true,
  "unknown": {"ignored": 1}
})";

// Only the required members, each list empty, to show which members decoding can do without.
const QByteArray minimalSnapshot = R"({
  "account": {"id": "x", "nickname": "n"},
  "home": {"name": "n", "style": "s", "sidebar": "a", "page": "b"},
  "pets": [], "visits": [], "letters": []
})";

TEST(NestSnapshot, DecodesEveryRecordAndKeepsUnixSeconds)
{
    const NestSnapshot snapshot = NestSnapshot::decode(fullSnapshot);
    EXPECT_EQ(snapshot.account.role, QStringLiteral("admin"));
    EXPECT_EQ(snapshot.home.style, QStringLiteral("pebbo"));
    ASSERT_EQ(snapshot.pets.size(), 1);
    EXPECT_EQ(snapshot.pets[0].revision, 3);
    EXPECT_EQ(snapshot.pets[0].outfit, QStringLiteral("sunny"));
    // The own pet's record has no "state" member, so state is absent rather than an empty string.
    EXPECT_FALSE(snapshot.pets[0].state.has_value());
    ASSERT_EQ(snapshot.visits.size(), 1);
    // Expiry stays in Unix seconds as a double, fraction included, with no conversion to a date
    // type.
    EXPECT_DOUBLE_EQ(snapshot.visits[0].expires, 1700000000.5);
    EXPECT_EQ(snapshot.visits[0].speech, (QStringList{QStringLiteral("你好"), QStringLiteral("再见")}));
    EXPECT_FALSE(snapshot.visits[0].hostName.has_value());
    ASSERT_EQ(snapshot.letters.size(), 2);
    // A null "read_at" is an unread letter; a number is read.
    EXPECT_FALSE(snapshot.letters[0].readAt.has_value());
    EXPECT_EQ(snapshot.letters[1].readAt, 2.0);
    EXPECT_FALSE(snapshot.letters[1].body.has_value());
    // An empty array decodes as a present, empty list, unlike the absent testPets of the minimal
    // sample.
    EXPECT_EQ(snapshot.testPets, QList<NestPetRecord>());
    EXPECT_EQ(snapshot.speechTravel, true);

    // Encoding and decoding again gives the same value, and the service's "read_at" keeps its name.
    const QByteArray encoded = snapshot.encode();
    // Equality covers every field, so this checks the round trip as a whole. The next three lines
    // check that the output keeps the snake_case name, leaves out the null read_at instead of
    // writing null, and fits on one line.
    EXPECT_EQ(NestSnapshot::decode(encoded), snapshot);
    EXPECT_TRUE(encoded.contains("\"read_at\":2"));
    EXPECT_FALSE(encoded.contains("null"));
    EXPECT_FALSE(encoded.contains('\n'));
}

TEST(NestSnapshot, LeavesAbsentOptionalsOutWhenEncoding)
{
    const NestSnapshot snapshot = NestSnapshot::decode(minimalSnapshot);
    EXPECT_FALSE(snapshot.testPets.has_value());
    EXPECT_FALSE(snapshot.speechTravel.has_value());
    EXPECT_FALSE(snapshot.account.role.has_value());
    const QJsonObject encoded = QJsonDocument::fromJson(snapshot.encode()).object();
    EXPECT_FALSE(encoded.contains(QStringLiteral("testPets")));
    EXPECT_FALSE(encoded.contains(QStringLiteral("speechTravel")));
    // The omission also holds for a nested optional: role disappears from inside the account
    // object.
    EXPECT_FALSE(encoded.value(QStringLiteral("account")).toObject().contains(QStringLiteral("role")));
}

TEST(NestSnapshot, RefusesTheWholeDocumentForOneBadMember)
{
    struct Case {
        const char *name;
        QByteArray from;
        QByteArray to;
    };
    // Each case swaps one exact substring of the full sample. Renaming "letters" removes a
    // required list. The others give a member the wrong JSON type, including null for required
    // text and a fraction where revision must be an integer. A present optional member of the
    // wrong type is an error, not read as absent.
    const QList<Case> cases{
        {"no letters", R"("letters": [{"id": "l1")", R"("lettersX": [{"id": "l1")"},
        {"expires as text", R"("expires": 1700000000.5)", R"("expires": "1700000000")"},
        {"fractional revision", R"("revision": 3)", R"("revision": 3.5)"},
        {"null required text", R"("nickname": "小满")", R"("nickname": null)"},
        {"speech of numbers", R"(["你好", "再见"])", R"([1, 2])"},
        {"role of another type", R"("role": "admin")", R"("role": 1)"},
        {"read_at as text", R"("read_at": 2)", R"("read_at": "2")"},
        {"speechTravel as text", R"("speechTravel": true)", R"("speechTravel": "true")"},
    };
    for (const Case &c : cases) {
        QByteArray bytes = fullSnapshot;
        // Guards the table itself: if a substring stopped matching, replace would do nothing, and
        // the throw check would then run on the untouched, valid document.
        ASSERT_TRUE(bytes.contains(c.from)) << c.name;
        bytes.replace(c.from, c.to);
        EXPECT_THROW(NestSnapshot::decode(bytes), JsonDecodingError) << c.name;
    }
    // A top-level array and truncated JSON are refused with the same error as a bad member.
    EXPECT_THROW(NestSnapshot::decode("[]"), JsonDecodingError);
    EXPECT_THROW(NestSnapshot::decode("{"), JsonDecodingError);
}

TEST(NestSnapshot, AcceptsOnlyThirtyTwoLowerCaseHexDigitsAsAccountID)
{
    // Only exactly 32 characters from 0-9 and a-f pass. Upper-case digits, 31 or 33 characters,
    // path characters and the empty string all fail.
    EXPECT_TRUE(NestSnapshot::isAccountID(QStringLiteral("0123456789abcdef0123456789abcdef")));
    EXPECT_FALSE(NestSnapshot::isAccountID(QStringLiteral("0123456789ABCDEF0123456789abcdef")));
    EXPECT_FALSE(NestSnapshot::isAccountID(QStringLiteral("0123456789abcdef0123456789abcde")));
    EXPECT_FALSE(NestSnapshot::isAccountID(QStringLiteral("0123456789abcdef0123456789abcdef0")));
    EXPECT_FALSE(NestSnapshot::isAccountID(QStringLiteral("../3456789abcdef0123456789abcdef")));
    EXPECT_FALSE(NestSnapshot::isAccountID(QString()));
}

TEST(NestPreferences, ShortestFileDecodesWithTheOptionalSetsAbsent)
{
    // The three required members with empty values equal a default NestPreferences. Encoding
    // writes only those members, with keys in alphabetical order as QJsonObject keeps them.
    const NestPreferences preferences = NestPreferences::decode(R"({"active":[],"pets":{},"deliveredLetters":[]})");
    EXPECT_EQ(preferences, NestPreferences());
    EXPECT_FALSE(preferences.seenArrivals.has_value());
    EXPECT_FALSE(preferences.seenReleaseHints.has_value());
    EXPECT_EQ(preferences.encode(), QByteArray(R"({"active":[],"deliveredLetters":[],"pets":{}})"));
}

TEST(NestPreferences, RoundTripsEveryFieldWithSetsSorted)
{
    NestPreferences preferences;
    // active is a list, so its order b then a must survive, unlike the sets below.
    preferences.active = {QStringLiteral("b"), QStringLiteral("a")};
    NestPetPreference placed;
    placed.outfit = QStringLiteral("sunny");
    placed.x = -12.5;
    placed.y = 40;
    // A negative x and a fractional size check that the doubles survive the round trip.
    placed.size = 150.05;
    preferences.pets.insert(QStringLiteral("a"), placed);
    preferences.pets.insert(QStringLiteral("b"), NestPetPreference());
    preferences.deliveredLetters = {QStringLiteral("z"), QStringLiteral("m"), QStringLiteral("a")};
    // A present but empty set, which must be written as [] and not dropped like an absent set.
    preferences.guestIDs = QSet<QString>();
    preferences.seenReleaseHints = QSet<QString>{QStringLiteral("r2"), QStringLiteral("r1")};

    const QByteArray encoded = preferences.encode();
    EXPECT_EQ(NestPreferences::decode(encoded), preferences);
    // Sets are written sorted whatever their insertion order, so equal sets always give the same
    // bytes.
    EXPECT_TRUE(encoded.contains(R"("deliveredLetters":["a","m","z"])"));
    EXPECT_TRUE(encoded.contains(R"("seenReleaseHints":["r1","r2"])"));
    EXPECT_TRUE(encoded.contains(R"("guestIDs":[])"));
    EXPECT_FALSE(encoded.contains("seenArrivals"));
    // A new entry has no position; none is written.
    EXPECT_TRUE(encoded.contains(R"("b":{"outfit":"natural","size":200})"));
    // The order the pets were added in is kept.
    EXPECT_TRUE(encoded.contains(R"("active":["b","a"])"));
}

TEST(NestPreferences, AnEntryWithoutSizeMakesTheWholeFileUnreadable)
{
    // Each entry lacks a required member or gives one the wrong type: a pet without outfit or
    // without size, pets as an array, a number in deliveredLetters, a missing deliveredLetters or
    // active, guestIDs as a string, size as a string. One bad pet entry refuses the whole file.
    const QList<QByteArray> unreadable{
        R"({"active":[],"pets":{"a":{"outfit":"natural"}},"deliveredLetters":[]})",
        R"({"active":[],"pets":{"a":{"size":200}},"deliveredLetters":[]})",
        R"({"active":[],"pets":[],"deliveredLetters":[]})",
        R"({"active":[],"pets":{},"deliveredLetters":[1]})",
        R"({"active":[],"pets":{}})",
        R"({"pets":{},"deliveredLetters":[]})",
        R"({"active":[],"pets":{},"deliveredLetters":[],"guestIDs":"a"})",
        R"({"active":[],"pets":{"a":{"outfit":"natural","size":"200"}},"deliveredLetters":[]})",
    };
    for (const QByteArray &bytes : unreadable)
        EXPECT_THROW(NestPreferences::decode(bytes), JsonDecodingError) << bytes.constData();
    // Null optional members decode as absent.
    const NestPreferences preferences = NestPreferences::decode(
        R"({"active":[],"pets":{"a":{"outfit":"o","size":120,"x":null}},"deliveredLetters":[],"guestIDs":null})");
    // A null x inside a pet entry and a null guestIDs both decode as absent. A null required
    // member instead throws, as the snapshot tests show.
    EXPECT_FALSE(preferences.guestIDs.has_value());
    EXPECT_FALSE(preferences.pets.value(QStringLiteral("a")).x.has_value());
}

} // namespace
} // namespace pebbo
