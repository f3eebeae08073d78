/*
 * Tests the VisitRules helpers that a visit integration check relies on. They cover reading its
 * JSON fixture of tokens and pets, picking unread letters to mark, pulling required fields from
 * replies, comparing expected and found garment files, deciding a play of four, and matching
 * letters and owned pets in a snapshot. Every rejection goes through invalid, which passes only
 * when the call throws NestHTTPError of kind invalid. Each test builds its inputs locally from the
 * four fixed pet ids and the small builders below, so the tests share no mutable state and need no
 * order.
 */
#include "checks/nest-integration/visit_rules.h"
#include "nest-service/nest_http_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace pebbo::testing {
namespace {

using namespace VisitRules;

// Four distinct 32-character ids, each one letter repeated. The owner's pets are first and second,
// and the host's are hostFirst and hostSecond.
const QString first = QString(32, QLatin1Char('a'));
const QString second = QString(32, QLatin1Char('b'));
const QString hostFirst = QString(32, QLatin1Char('c'));
const QString hostSecond = QString(32, QLatin1Char('d'));

// Runs read and reports whether it threw NestHTTPError of kind invalid. A normal return gives
// false. An exception of any other type is not caught here, so it escapes and fails the test
// instead of counting as a rejection.
bool invalid(const std::function<void()> &read)
{
    try {
        read();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    // Reached only when read returned without throwing.
    return false;
}

// Parses literal JSON into an object. Malformed text or a top level that is not an object yields
// an empty object, so a typo in a case reads as {}.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A valid fixture: both tokens as text, and exactly two owner pets and two host pets as arrays of
// text. The fault table below changes one key of a fresh copy of it.
QJsonObject fixture()
{
    return QJsonObject{{QStringLiteral("ownerToken"), QStringLiteral("owner-token")},
                       {QStringLiteral("hostToken"), QStringLiteral("host-token")},
                       {QStringLiteral("pets"), QJsonArray{first, second}},
                       {QStringLiteral("hostPets"), QJsonArray{hostFirst, hostSecond}}};
}

// An asset whose sha256 is the digit repeated 64 times, so png with the same digit is the file
// name the garment tests expect for it.
NestAsset asset(char digit)
{
    NestAsset made;
    made.sha256 = QString(64, QLatin1Char(digit));
    return made;
}

QString png(char digit)
{
    return QString(64, QLatin1Char(digit)) + QStringLiteral(".png");
}

TEST(VisitRules, TheFixtureNamesTwoTokensAndTwoPetsOnEachSide)
{
    const Fixture read = Fixture::from(fixture());
    EXPECT_EQ(read.ownerToken, QStringLiteral("owner-token"));
    EXPECT_EQ(read.hostToken, QStringLiteral("host-token"));
    EXPECT_EQ(read.first(), first);
    EXPECT_EQ(read.second(), second);
    EXPECT_EQ(read.hostPets, (QStringList{hostFirst, hostSecond}));
    // Outfits follow position: the first pet is expected in strawberry and the second in stripe.
    EXPECT_EQ(read.outfit(first), QStringLiteral("strawberry"));
    EXPECT_EQ(read.outfit(second), QStringLiteral("stripe"));

    // Each fault changes one key of an otherwise valid fixture, so a rejection can only come from
    // that key. The faults are a pet count other than two, a pet that is not text, pets that are
    // not an array, and a token that is missing or not text.
    const struct {
        const char *what;
        QString key;
        QJsonValue value;
    } faults[] = {
        {"three pets", QStringLiteral("pets"), QJsonArray{first, second, hostFirst}},
        {"one host pet", QStringLiteral("hostPets"), QJsonArray{hostFirst}},
        {"a pet that is no text", QStringLiteral("pets"), QJsonArray{first, 7}},
        {"pets that are no array", QStringLiteral("pets"), first},
        {"no owner token", QStringLiteral("ownerToken"), QJsonValue::Undefined},
        {"a host token that is no text", QStringLiteral("hostToken"), 12},
    };
    for (const auto &fault : faults) {
        QJsonObject faulty = fixture();
        // Undefined in the table means the key is removed rather than replaced.
        if (fault.value.isUndefined())
            faulty.remove(fault.key);
        else
            faulty.insert(fault.key, fault.value);
        // The fault's name is printed on failure so the failing row can be told apart.
        EXPECT_TRUE(invalid([&] { Fixture::from(faulty); })) << fault.what;
    }
}

TEST(VisitRules, OnlyLettersWhoseReadAtIsPresentAndNullAreMarked)
{
    // Only an array under letters counts: a missing key, an object in place of the array, or an
    // empty array marks nothing. A letter is marked only when read_at is present and exactly null;
    // a number, false, an empty string or a missing read_at leaves it out. Marked ids keep the
    // reply's order, a then c.
    const struct {
        const char *reply;
        QStringList marked;
    } cases[] = {
        {R"({})", {}},
        {R"({"letters": {"id": "a", "read_at": null}})", {}},
        {R"({"letters": []})", {}},
        {R"({"letters": [{"id": "a", "read_at": null}]})", {QStringLiteral("a")}},
        {R"({"letters": [{"id": "a", "read_at": 1700000000}]})", {}},
        {R"({"letters": [{"id": "a"}]})", {}},
        {R"({"letters": [{"id": "a", "read_at": false}, {"id": "b", "read_at": ""}]})", {}},
        {R"({"letters": [{"id": "a", "read_at": null}, {"id": "b", "read_at": 3}, {"id": "c", "read_at": null}]})",
         {QStringLiteral("a"), QStringLiteral("c")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lettersToMark(object(c.reply)), c.marked) << c.reply;

    // An unread letter the run cannot name stops it; a read one without an id is left alone.
    EXPECT_TRUE(invalid([] { lettersToMark(object(R"({"letters": [{"read_at": null}]})")); }));
    // A numeric id counts as no id, and because read_at is null the run must stop.
    EXPECT_TRUE(invalid([] { lettersToMark(object(R"({"letters": [{"id": 5, "read_at": null}]})")); }));
    // read_at 9 means the letter is already read, so its missing id is never needed and the result
    // is empty.
    EXPECT_TRUE(lettersToMark(object(R"({"letters": [{"read_at": 9}]})")).isEmpty());
}

TEST(VisitRules, RepliesWithoutTheFieldsTheRunReadsStopIt)
{
    // text returns the named field when it holds a string.
    EXPECT_EQ(text(object(R"({"code": "K7Q2"})"), QStringLiteral("code")), QStringLiteral("K7Q2"));
    EXPECT_EQ(accountID(object(R"({"account": {"id": "owner-id"}})")), QStringLiteral("owner-id"));
    // accountID needs account to be an object with a string id. A missing account, an account
    // given as a string, an empty object and a numeric id are each rejected.
    const char *noAccount[] = {R"({})", R"({"account": "owner-id"})", R"({"account": {}})",
                               R"({"account": {"id": 4}})"};
    for (const char *reply : noAccount)
        EXPECT_TRUE(invalid([&] { accountID(object(reply)); })) << reply;
    // A null id or an array id is rejected just like a missing one.
    const char *noID[] = {R"({})", R"({"id": null})", R"({"id": ["v"]})"};
    for (const char *reply : noID)
        EXPECT_TRUE(invalid([&] { text(object(reply), QStringLiteral("id")); })) << reply;
}

TEST(VisitRules, TheExpectedGarmentsAreTheChosenAtlasAndStripsNeverTheThumbnail)
{
    // With the atlas, the thumbnail and both left strips set, the expected set is the atlas plus
    // leftWalk and leftRun, each as its sha256 followed by .png. The thumbnail's file is not in
    // it.
    NestClothes full;
    full.atlas = asset('1');
    full.thumbnail = asset('2');
    full.leftWalk = asset('3');
    full.leftRun = asset('4');
    EXPECT_EQ(expectedGarments(full), (QSet<QString>{png('1'), png('3'), png('4')}));

    // With no strips, only the atlas is expected.
    NestClothes bare;
    bare.atlas = asset('5');
    bare.thumbnail = asset('6');
    EXPECT_EQ(expectedGarments(bare), QSet<QString>{png('5')});

    // A lone leftWalk is added without needing leftRun.
    NestClothes walkOnly = bare;
    walkOnly.leftWalk = asset('7');
    EXPECT_EQ(expectedGarments(walkOnly), (QSet<QString>{png('5'), png('7')}));
}

TEST(VisitRules, TheFoundGarmentsAreTheEntriesEndingInPngExactly)
{
    // Only names ending in exactly lowercase .png count: upper case, a further suffix and a longer
    // extension are skipped, and a bare .png yields nothing. A path prefix is dropped, so
    // pets/x/<hash>.png is found as <hash>.png.
    const struct {
        QStringList entries;
        QSet<QString> found;
    } cases[] = {
        {{}, {}},
        {{png('1'), QStringLiteral("manifest.json"), QStringLiteral("signed")}, {png('1')}},
        {{QStringLiteral("a.PNG"), QStringLiteral("b.png.part"), QStringLiteral("c.pngx"),
          QStringLiteral(".png")},
         {}},
        {{QStringLiteral("pets/x/") + png('2'), png('3')}, {png('2'), png('3')}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundGarments(c.entries), c.found) << qPrintable(c.entries.join(QLatin1Char(' ')));

    // A cache with the chosen files plus the thumbnail, or another outfit's atlas, is not the chosen one.
    NestClothes chosen;
    chosen.atlas = asset('1');
    chosen.thumbnail = asset('2');
    chosen.leftWalk = asset('3');
    chosen.leftRun = asset('4');
    // The expected files plus non-png entries match, because only png names are collected. Adding
    // the thumbnail's file or a foreign png, or leaving out a strip, breaks the equality, since
    // whole sets are compared.
    const QStringList exact{png('1'), png('3'), png('4'), QStringLiteral("manifest.json")};
    EXPECT_EQ(foundGarments(exact), expectedGarments(chosen));
    EXPECT_NE(foundGarments(exact + QStringList{png('2')}), expectedGarments(chosen));
    EXPECT_NE(foundGarments(exact + QStringList{png('9')}), expectedGarments(chosen));
    EXPECT_NE(foundGarments({png('1'), png('3')}), expectedGarments(chosen));
}

TEST(VisitRules, PlayWithFourTakesExactlyOneGuestAndOneOfTheHostsPets)
{
    const QStringList guests{first, second};
    const QStringList hosts{hostFirst, hostSecond};
    // A play needs exactly two coordinated pets, one guest and one host, in either order. Two from
    // one side, fewer than two, or more than two are refused.
    const struct {
        QStringList coordinated;
        bool plays;
    } cases[] = {
        {{first, hostFirst}, true},
        {{hostSecond, second}, true},
        {{first, second}, false},
        {{hostFirst, hostSecond}, false},
        {{first}, false},
        {{}, false},
        {{first, hostFirst, second}, false},
        {{first, second, hostFirst, hostSecond}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(playsGuestWithHost(c.coordinated, guests, hosts), c.plays)
            << qPrintable(c.coordinated.join(QLatin1Char(' ')));
}

TEST(VisitRules, LettersCountOnlyForTheirPetBodyAndReadState)
{
    // A snapshot with one read letter from first and one unread letter from second.
    NestSnapshot state;
    NestLetterRecord read;
    read.id = QStringLiteral("l1");
    read.pet = first;
    read.body = firstReturnMessage;
    read.readAt = 1700000000;
    NestLetterRecord unread;
    unread.id = QStringLiteral("l2");
    unread.pet = second;
    unread.body = secondReturnMessage;
    state.letters = {read, unread};

    // holdsLetter matches pet, body and read state together. Changing any one of them fails, and
    // so does a trailing space on the body, so the body is compared exactly.
    const struct {
        QString pet;
        QString body;
        bool read;
        bool holds;
    } cases[] = {
        {first, firstReturnMessage, true, true},
        {first, firstReturnMessage, false, false},
        {second, firstReturnMessage, true, false},
        {second, secondReturnMessage, false, true},
        {first, secondReturnMessage, false, false},
        {second, secondReturnMessage + QStringLiteral(" "), false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(holdsLetter(state, c.pet, c.body, c.read), c.holds) << qPrintable(c.body);
}

TEST(VisitRules, OwnershipComparesTheOwnPetsAsASet)
{
    NestSnapshot state;
    // Pets are added in reverse order to show that order is ignored.
    for (const QString &id : {second, first}) {
        NestPetRecord record;
        record.id = id;
        state.pets.append(record);
    }
    // A missing pet or an extra one fails: the sets must be equal, not merely overlapping.
    EXPECT_TRUE(ownsExactly(state, {first, second}));
    EXPECT_FALSE(ownsExactly(state, {first}));
    EXPECT_FALSE(ownsExactly(state, {first, second, hostFirst}));
    // sameIDs also compares as sets, ignoring order but not extra ids.
    EXPECT_TRUE(sameIDs({hostFirst, hostSecond}, {hostSecond, hostFirst}));
    EXPECT_FALSE(sameIDs({hostFirst, hostSecond, first}, {hostSecond, hostFirst}));
}

} // namespace
} // namespace pebbo::testing
