/*
 * Tests NestFixture, which parses an art-review JSON fixture under NestFixtureRules. The rules
 * require a marker key set to boolean true, a Base64 public key of keyLength bytes, exactly
 * petCount pets, and a total size within a limit. Faults in the content are thrown as
 * NestHTTPError of kind invalid, broken JSON as JsonDecodingError, and an unreadable file as
 * NestCheckFileError. Pet fields such as text and directory are checked when they are looked up,
 * not during parse. The last test checks how NestCheckError::text turns each error type into a
 * short message.
 */
#include "checks/nest/nest_check_error.h"
#include "checks/nest/nest_fixture.h"
#include "core/json_coding.h"
#include "core/nest_manifest.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

namespace pebbo {
namespace {

// The fixture must carry this key with the boolean value true.
const QString marker = QStringLiteral("operatorArtReview");

// Rules matching artFixture: at most 65535 bytes, a 32-byte key and exactly two pets.
NestFixtureRules artRules()
{
    NestFixtureRules rules;
    rules.markerKey = marker;
    rules.limit = 65535;
    rules.keyLength = 32;
    rules.petCount = 2;
    return rules;
}

// The key decodes to 32 'k' bytes and the two pets have distinct 32-character ids, so this object
// meets every rule in artRules.
QJsonObject artFixture()
{
    return QJsonObject{
        {marker, true},
        {QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(32, 'k').toBase64())},
        {QStringLiteral("pets"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QString(32, QLatin1Char('a'))}, {QStringLiteral("directory"), QStringLiteral("pebbo")}},
                    QJsonObject{{QStringLiteral("id"), QString(32, QLatin1Char('b'))}, {QStringLiteral("directory"), QStringLiteral("tamba")}}}},
    };
}

QByteArray bytesOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The fixture's JSON padded with blanks to exactly `size` bytes.
QByteArray padded(qint64 size)
{
    // Trailing spaces leave the JSON valid, so padding changes only the byte count. The size must
    // be at least the length of the compact JSON.
    QByteArray bytes = bytesOf(artFixture());
    bytes.append(QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// True only when read throws NestHTTPError of kind invalid. No throw, or another kind, gives
// false; any other exception type propagates and fails the test.
bool refusedAsInvalid(const std::function<void()> &read)
{
    try {
        read();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

TEST(NestFixture, ReadsTheArtFixtureAndItsPets)
{
    const NestFixture fixture = NestFixture::parse(bytesOf(artFixture()), artRules());
    EXPECT_EQ(fixture.publicKey, QByteArray(32, 'k'));
    ASSERT_EQ(fixture.pets.size(), 2);
    EXPECT_EQ(fixture.text(1, QStringLiteral("id")), QString(32, QLatin1Char('b')));
    EXPECT_EQ(fixture.directory(0), QStringLiteral("pebbo"));
    // A field the pet lacks and a pet index past the two present are both refused as invalid at
    // lookup time.
    EXPECT_TRUE(refusedAsInvalid([&] { fixture.text(0, QStringLiteral("name")); }));
    EXPECT_TRUE(refusedAsInvalid([&] { fixture.text(2, QStringLiteral("id")); }));
}

TEST(NestFixture, EveryFaultOfTheContentIsInvalid)
{
    struct Case {
        const char *name;
        std::function<QByteArray()> bytes;
        bool accepted;
    };
    // Each case copies the good fixture, applies one change and serialises it, so a refusal can
    // only come from that change.
    const auto edited = [](const std::function<void(QJsonObject &)> &edit) {
        return [edit] {
            QJsonObject object = artFixture();
            edit(object);
            return bytesOf(object);
        };
    };
    // Replaces the list with count identical valid pets, so only the count differs from the good
    // fixture.
    const auto pets = [](int count) {
        return [count](QJsonObject &object) {
            QJsonArray list;
            for (int i = 0; i < count; ++i)
                list.append(QJsonObject{{QStringLiteral("id"), QString(32, QLatin1Char('c'))},
                                        {QStringLiteral("directory"), QStringLiteral("zell")}});
            object.insert(QStringLiteral("pets"), list);
        };
    };
    // 65535 bytes, exactly the limit, is accepted and one byte more is refused, so the limit is
    // inclusive. The marker must be the boolean true, not the text "true". The key must decode to
    // exactly 32 bytes.
    const Case cases[] = {
        {"65535 bytes", [] { return padded(65535); }, true},
        {"65536 bytes", [] { return padded(65536); }, false},
        {"top level array", [] { return QByteArray("[1, 2]"); }, false},
        {"marker missing", edited([](QJsonObject &o) { o.remove(marker); }), false},
        {"marker false", edited([](QJsonObject &o) { o.insert(marker, false); }), false},
        {"marker text", edited([](QJsonObject &o) { o.insert(marker, QStringLiteral("true")); }), false},
        {"key of 31 bytes", edited([](QJsonObject &o) { o.insert(QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(31, 'k').toBase64())); }), false},
        {"key of 33 bytes", edited([](QJsonObject &o) { o.insert(QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(33, 'k').toBase64())); }), false},
        {"key not Base64", edited([](QJsonObject &o) { o.insert(QStringLiteral("publicKey"), QStringLiteral("no*base64")); }), false},
        {"key missing", edited([](QJsonObject &o) { o.remove(QStringLiteral("publicKey")); }), false},
        {"one pet", edited(pets(1)), false},
        {"three pets", edited(pets(3)), false},
        {"pets not a list", edited([](QJsonObject &o) { o.insert(QStringLiteral("pets"), QJsonObject()); }), false},
        {"a pet value not text", edited([](QJsonObject &o) {
             // A numeric id is refused during parse itself, unlike a bad directory name, which
             // parses and fails only when it is looked up.
             o.insert(QStringLiteral("pets"), QJsonArray{QJsonObject{{QStringLiteral("id"), 7}}, QJsonObject()});
         }), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.bytes();
        if (c.accepted)
            EXPECT_NO_THROW(NestFixture::parse(bytes, artRules()));
        else
            EXPECT_TRUE(refusedAsInvalid([&] { NestFixture::parse(bytes, artRules()); }));
    }
}

TEST(NestFixture, BrokenJsonPassesItsOwnError)
{
    // Truncated JSON fails while decoding, before any rule applies, so it keeps its own
    // JsonDecodingError rather than becoming invalid.
    EXPECT_THROW(NestFixture::parse(QByteArray("{\"operatorArtReview\": tru"), artRules()), JsonDecodingError);
}

TEST(NestFixture, ARunWithoutALimitStillStopsAtTheHardLimit)
{
    NestFixtureRules rules;
    rules.markerKey = marker;
    // With no limit or pet count set and packs off, a 100000-byte fixture passes, yet hardLimit +
    // 1 bytes is still refused as invalid.
    rules.packs = false;
    EXPECT_NO_THROW(NestFixture::parse(padded(100000), rules));
    EXPECT_TRUE(refusedAsInvalid([&] { NestFixture::parse(padded(NestFixtureRules::hardLimit + 1), rules); }));
}

TEST(NestFixture, ReadsTheFileAndKnowsItsFolder)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("art.json"));
    // read applies the same size limit as parse: 65536 bytes is refused before the contents count.
    PrivateFile::write(padded(65536), path);
    EXPECT_TRUE(refusedAsInvalid([&] { NestFixture::read(path, artRules()); }));
    PrivateFile::write(bytesOf(artFixture()), path);
    const NestFixture fixture = NestFixture::read(path, artRules());
    // folder is the directory holding the file, and packFolder joins a directory name onto it.
    EXPECT_EQ(fixture.folder, folder.path());
    EXPECT_EQ(fixture.packFolder(QStringLiteral("tamba")), folder.filePath(QStringLiteral("tamba")));
    EXPECT_THROW(NestFixture::read(folder.filePath(QStringLiteral("missing.json")), artRules()), NestCheckFileError);
}

TEST(NestFixture, DirectoriesAreOnePlainFolderName)
{
    // A name with a leading dot is allowed, except "." and "..". Empty names, either slash,
    // newline, tab and DEL (0x7F) are refused.
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("tamba"), true},          {QStringLiteral("zell-2"), true},
        {QStringLiteral(".hidden"), true},        {QString(), false},
        {QStringLiteral("."), false},             {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},           {QStringLiteral("/etc"), false},
        {QStringLiteral("a\\b"), false},          {QStringLiteral("line\nbreak"), false},
        {QStringLiteral("tab\tname"), false},     {QString(QChar(0x7F)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(NestFixture::isFolderName(c.name), c.plain);
        QJsonObject object = artFixture();
        QJsonArray list = object.value(QStringLiteral("pets")).toArray();
        QJsonObject first = list.at(0).toObject();
        first.insert(QStringLiteral("directory"), c.name);
        list.replace(0, first);
        object.insert(QStringLiteral("pets"), list);
        // parse accepts every name here; only directory(0) rejects the bad ones, so folder names
        // are checked on lookup.
        const NestFixture fixture = NestFixture::parse(bytesOf(object), artRules());
        if (c.plain)
            EXPECT_EQ(fixture.directory(0), c.name);
        else
            EXPECT_TRUE(refusedAsInvalid([&] { fixture.directory(0); }));
    }
}

TEST(NestCheckError, CaseNamesForOurErrorsTheSystemsTextForTheRest)
{
    // Each error is wrapped in an exception_ptr, the form that NestCheckError::text takes.
    const auto text = [](auto error) { return NestCheckError::text(std::make_exception_ptr(error)); };
    // Errors that carry a kind are reported by the kind's name.
    EXPECT_EQ(text(NestHTTPError(NestHTTPError::Kind::invalid)), QStringLiteral("invalid"));
    EXPECT_EQ(text(NestHTTPError(NestHTTPError::Kind::guestOutfit)), QStringLiteral("guestOutfit"));
    EXPECT_EQ(text(NestResourceError(NestResourceError::Kind::signature)), QStringLiteral("signature"));
    EXPECT_EQ(text(NestResourceError(NestResourceError::Kind::integrity)), QStringLiteral("integrity"));
    EXPECT_EQ(text(NestResourceError(NestResourceError::Kind::rollback)), QStringLiteral("rollback"));
    EXPECT_EQ(text(TransferError(TransferError::Kind::tooLarge)), QStringLiteral("tooLarge"));
    EXPECT_EQ(text(NestCheckFileError(QStringLiteral("No such file or directory"))),
              QStringLiteral("No such file or directory"));
    // A PrivateFileError reports only the system text for its errno, leaving out the path it
    // carries.
    EXPECT_EQ(text(PrivateFileError(QStringLiteral("/secret/path/art.json"), ENOENT)),
              QStringLiteral("No such file or directory"));
    // A JSON decoding error need only contain its own message.
    EXPECT_TRUE(text(JsonDecodingError(QStringLiteral("unreadable JSON"))).contains(QStringLiteral("unreadable JSON")));
}

} // namespace
} // namespace pebbo
