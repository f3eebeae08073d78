/*
 * Tests the signed nest manifest and the records inside it. Helpers build sampleManifest, a valid
 * baseline whose revision is 12. Most tests change one member and then check NestManifest::valid,
 * the strict JSON decoding or NestAsset::check. Envelope writes the JSON object with Base64
 * payload and signature members that NestManifest::verify takes, along with a public key, the
 * expected pet id and a minimum revision. verifyOutcome turns the kind of error verify throws into
 * an Outcome, so one table can cover every refusal, and the last tests pin how NestAnimation picks
 * frames and authored speed.
 */
#include "core/nest_manifest.h"

#include "core/crypto.h"
#include "core/json_coding.h"

#include "crypto_test_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace pebbo {
namespace {

using Kind = NestResourceError::Kind;

// Each id is thirty-two lowercase hex digits. The sample uses petA, and petB gives verify an id
// that does not match.
const QString petA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString petB = QStringLiteral("fedcba9876543210fedcba9876543210");

NestAsset assetFor(const QByteArray &data, int number)
{
    NestAsset asset;
    // Six letters plus the number zero-padded to 26 digits make a 32-character lowercase hex id.
    // For example, number 3 gives abcdef, then 25 zeros, then 3.
    asset.id = QStringLiteral("abcdef%1").arg(number, 26, 10, QLatin1Char('0'));
    asset.path = NestAsset::pathPrefix + asset.id;
    // Size and digest come from the same data, so check(data) passes for that data.
    asset.bytes = data.size();
    asset.sha256 = Crypto::sha256Hex(data);
    return asset;
}

NestAnimation animation(QList<qint64> frames, double fps, bool loop)
{
    NestAnimation result;
    result.frames = frames;
    result.fps = fps;
    result.loop = loop;
    return result;
}

// Builds one manifest that valid() accepts. The tables below change one value at a time from here,
// so these values set where each case starts, for example 16 frames, a frame size of 256 and
// revision 12.
NestManifest sampleManifest()
{
    NestManifest manifest;
    manifest.schema = 1;
    manifest.petId = petA;
    manifest.revision = 12;
    manifest.name = QStringLiteral("团子");
    manifest.species = QStringLiteral("cat");
    manifest.frameSize = 256;
    manifest.columns = 4;
    manifest.frameCount = 16;
    manifest.mouth = {0.62, 0.4};
    for (const QString &name : NestManifest::requiredAnimations())
        manifest.animations.insert(name, animation({0, 1, 2, 3}, 8, name != QLatin1String("stretch")));
    // walk carries a stride along with authored speed, because the validity table shows that
    // authored speed needs a looping animation with a stride.
    manifest.animations[QStringLiteral("walk")].strideLength = 0.5;
    manifest.animations[QStringLiteral("walk")].useAuthoredSpeed = true;
    manifest.animations[QStringLiteral("run")].displayScale = 1.1;
    NestClothes natural;
    natural.name = QStringLiteral("原来的样子");
    natural.atlas = assetFor("atlas", 1);
    natural.thumbnail = assetFor("thumbnail", 2);
    natural.leftWalk = assetFor("left walk", 3);
    // Frame 3 shifts by 4 and -2, inside the 64 that a frame size of 256 allows.
    natural.frameOffsets = QMap<QString, QList<qint64>>{{QStringLiteral("3"), {4, -2}}};
    manifest.outfits.insert(QStringLiteral("natural"), natural);
    manifest.qualityApproved = true;
    return manifest;
}

// Builds an outfit with only the two required files. Thumbnail numbers add 1000 so that they never
// meet the atlas ids used elsewhere in these tests.
NestClothes plainClothes(int number)
{
    NestClothes clothes;
    clothes.name = QStringLiteral("外套");
    clothes.atlas = assetFor("atlas", number);
    clothes.thumbnail = assetFor("thumbnail", number + 1000);
    return clothes;
}

// QMap's operator[] inserts a default entry for a missing key, so a wrong name here would add an
// empty outfit and change validity instead of failing loudly.
NestClothes &natural(NestManifest &m)
{
    return m.outfits[QStringLiteral("natural")];
}

// Same insertion as natural: a misspelt name adds an empty animation.
NestAnimation &anim(NestManifest &m, const char *name)
{
    return m.animations[QString::fromLatin1(name)];
}

// Encoding to compact JSON and decoding back must give an equal manifest.
TEST(NestManifest, SampleIsValidAndRoundTrips)
{
    const NestManifest manifest = sampleManifest();
    EXPECT_TRUE(manifest.valid());
    const QByteArray json = compactJson(manifest.toJson());
    EXPECT_EQ(NestManifest::fromJson(parseJson(json)), manifest);
    // Absent optional members are left out.
    const QJsonObject sit = manifest.toJson()[QStringLiteral("animations")][QStringLiteral("sit")].toObject();
    // The keys are listed sorted, as QJsonObject keeps them.
    EXPECT_EQ(sit.keys(), (QStringList{"fps", "frames", "loop"}));
}

// Each row names a change made to a fresh sample and whether valid() should still hold. Paired
// rows such as revision 100000 and 100001 pin both sides of a limit.
TEST(NestManifest, ValidityRules)
{
    using Change = std::function<void(NestManifest &)>;
    const struct {
        const char *name;
        Change change;
        bool valid;
    } cases[] = {
        {"schema 2", [](NestManifest &m) { m.schema = 2; }, false},
        {"pet id in upper case", [](NestManifest &m) { m.petId = m.petId.toUpper(); }, false},
        {"pet id of 31 digits", [](NestManifest &m) { m.petId.chop(1); }, false},
        {"revision 0", [](NestManifest &m) { m.revision = 0; }, false},
        {"revision 100000", [](NestManifest &m) { m.revision = 100000; }, true},
        {"revision 100001", [](NestManifest &m) { m.revision = 100001; }, false},
        {"empty name", [](NestManifest &m) { m.name.clear(); }, false},
        {"name of 40 characters", [](NestManifest &m) { m.name = QString(40, QChar(0x732B)); }, true},
        {"name of 41 characters", [](NestManifest &m) { m.name = QString(41, QChar(0x732B)); }, false},
        {"species rabbit", [](NestManifest &m) { m.species = QStringLiteral("rabbit"); }, false},
        {"species dog", [](NestManifest &m) { m.species = QStringLiteral("dog"); }, true},
        {"frame size 300", [](NestManifest &m) { m.frameSize = 300; }, false},
        {"frame size 512", [](NestManifest &m) { m.frameSize = 512; }, true},
        {"6 columns", [](NestManifest &m) { m.columns = 6; }, false},
        {"frame count 0", [](NestManifest &m) { m.frameCount = 0; }, false},
        {"frame count 257", [](NestManifest &m) { m.frameCount = 257; }, false},
        {"mouth with one number", [](NestManifest &m) { m.mouth = {0.5}; }, false},
        {"mouth with three numbers",
         [](NestManifest &m) {
             // The mouth must hold exactly two numbers, so both one and three are refused.
             m.mouth = {0.5, 0.5, 0.5};
         },
         false},
        {"mouth at 1.01",
         [](NestManifest &m) {
             m.mouth = {1.01, 0.5};
         },
         false},
        {"mouth at -0.5",
         [](NestManifest &m) {
             m.mouth = {0.5, -0.5};
         },
         false},
        {"mouth not a number",
         [](NestManifest &m) {
             // NaN compares neither below 0 nor above 1, and this row shows it is refused anyway.
             m.mouth = {std::numeric_limits<double>::quiet_NaN(), 0.5};
         },
         false},
        {"mouth at 0 and 1",
         [](NestManifest &m) {
             // Both ends of the 0 to 1 range are allowed.
             m.mouth = {0, 1};
         },
         true},
        {"no belly", [](NestManifest &m) { m.animations.remove(QStringLiteral("belly")); }, false},
        {"an extra wave",
         [](NestManifest &m) { m.animations.insert(QStringLiteral("wave"), animation({1}, 4, false)); },
         true},
        {"an animation name with a capital first",
         [](NestManifest &m) { m.animations.insert(QStringLiteral("Wave"), animation({1}, 4, false)); },
         false},
        {"31 animations",
         [](NestManifest &m) {
             // Seven required animations plus 24 extras make 31, one over the limit.
             for (int i = 0; i < 24; ++i)
                 m.animations.insert(QStringLiteral("extra%1").arg(i), animation({1}, 4, false));
         },
         false},
        {"30 animations",
         [](NestManifest &m) {
             // Seven required plus 23 extras make 30, the most allowed.
             for (int i = 0; i < 23; ++i)
                 m.animations.insert(QStringLiteral("extra%1").arg(i), animation({1}, 4, false));
         },
         true},
        {"sit with a stride", [](NestManifest &m) { anim(m, "sit").strideLength = 0.5; }, false},
        {"walk with authored speed not looping", [](NestManifest &m) { anim(m, "walk").loop = false; },
         false},
        {"walk with authored speed but no stride",
         [](NestManifest &m) { anim(m, "walk").strideLength.reset(); }, false},
        {"run with authored speed and stride",
         [](NestManifest &m) {
             // Authored speed is allowed on run once it has a stride; run also keeps the sample's
             // display scale of 1.1.
             anim(m, "run").strideLength = 1.5;
             anim(m, "run").useAuthoredSpeed = true;
         },
         true},
        {"stride of 0.07", [](NestManifest &m) { anim(m, "walk").strideLength = 0.07; }, false},
        {"sleep with authored speed false",
         [](NestManifest &m) { anim(m, "sleep").useAuthoredSpeed = false; }, true},
        {"display scale 1.5", [](NestManifest &m) { anim(m, "sit").displayScale = 1.5; }, false},
        {"display scale 0.8", [](NestManifest &m) { anim(m, "sit").displayScale = 0.8; }, true},
        {"fps 0.05", [](NestManifest &m) { anim(m, "sit").fps = 0.05; }, false},
        {"fps 61", [](NestManifest &m) { anim(m, "sit").fps = 61; }, false},
        {"no frames", [](NestManifest &m) { anim(m, "sit").frames.clear(); }, false},
        {"frame index equal to the frame count", [](NestManifest &m) { anim(m, "sit").frames = {16}; },
         false},
        {"negative frame index", [](NestManifest &m) { anim(m, "sit").frames = {-1}; }, false},
        {"120 frames", [](NestManifest &m) { anim(m, "sit").frames = QList<qint64>(120, 15); }, true},
        {"121 frames", [](NestManifest &m) { anim(m, "sit").frames = QList<qint64>(121, 15); }, false},
        {"no natural outfit",
         [](NestManifest &m) {
             // Copying natural under another id first keeps the outfit count the same, so only the
             // missing natural id makes this fail.
             m.outfits.insert(QStringLiteral("other"), natural(m));
             m.outfits.remove(QStringLiteral("natural"));
         },
         false},
        {"80 outfits",
         [](NestManifest &m) {
             // The natural outfit plus 79 coats make 80, the most allowed; the next row's 80 coats
             // make 81.
             for (int i = 0; i < 79; ++i)
                 m.outfits.insert(QStringLiteral("coat%1").arg(i), plainClothes(i + 10));
         },
         true},
        {"81 outfits",
         [](NestManifest &m) {
             for (int i = 0; i < 80; ++i)
                 m.outfits.insert(QStringLiteral("coat%1").arg(i), plainClothes(i + 10));
         },
         false},
        {"outfit id with a capital first",
         [](NestManifest &m) { m.outfits.insert(QStringLiteral("Coat"), plainClothes(10)); }, false},
        {"outfit id with a digit first",
         [](NestManifest &m) { m.outfits.insert(QStringLiteral("1coat"), plainClothes(10)); }, false},
        {"outfit id with hyphen and underscore",
         [](NestManifest &m) { m.outfits.insert(QStringLiteral("rain_coat-2"), plainClothes(10)); }, true},
        {"outfit without a name", [](NestManifest &m) { natural(m).name.clear(); }, false},
        {"not quality approved", [](NestManifest &m) { m.qualityApproved = false; }, false},
        {"atlas digest in upper case",
         [](NestManifest &m) { natural(m).atlas.sha256 = natural(m).atlas.sha256.toUpper(); }, false},
        {"atlas path with the id in upper case",
         [](NestManifest &m) {
             // The path must equal the prefix followed by the id exactly, so the case of the id
             // matters.
             natural(m).atlas.path = NestAsset::pathPrefix + natural(m).atlas.id.toUpper();
         },
         false},
        {"atlas of 0 bytes", [](NestManifest &m) { natural(m).atlas.bytes = 0; }, false},
        {"atlas of 67108864 bytes", [](NestManifest &m) { natural(m).atlas.bytes = 67108864; }, true},
        {"atlas of 67108865 bytes", [](NestManifest &m) { natural(m).atlas.bytes = 67108865; }, false},
        {"left run not valid",
         [](NestManifest &m) {
             // Optional files are checked too: a copy of the valid atlas fails once its path no
             // longer matches its id.
             natural(m).leftRun = natural(m).atlas;
             natural(m).leftRun->path = QStringLiteral("/elsewhere");
         },
         false},
        {"thumbnail id of 33 digits", [](NestManifest &m) { natural(m).thumbnail.id += u'0'; }, false},
    };
    // Each case starts from a fresh sample, so changes never build up between rows.
    for (const auto &c : cases) {
        NestManifest manifest = sampleManifest();
        c.change(manifest);
        EXPECT_EQ(manifest.valid(), c.valid) << c.name;
    }
}

// Offsets are keyed by the frame index as text. The table shows that each coordinate is limited to
// a quarter of the frame size: 96 for 384, 64 for 256 and 128 for 512. Each key must be a plain
// decimal index below the frame count, with no sign, leading zero, blank or fraction.
TEST(NestManifest, FrameOffsetRules)
{
    const struct {
        qint64 frameSize;
        qint64 frameCount;
        QMap<QString, QList<qint64>> offsets;
        bool valid;
    } cases[] = {
        {384, 16, {{"0", {96, -96}}}, true},
        {384, 16, {{"0", {97, 0}}}, false},
        {384, 16, {{"0", {0, -97}}}, false},
        {256, 16, {{"0", {64, 64}}}, true},
        {256, 16, {{"0", {65, 0}}}, false},
        {512, 16, {{"0", {-128, 128}}}, true},
        {256, 16, {{"0", {1}}}, false},
        {256, 16, {{"0", {1, 2, 3}}}, false},
        {256, 256, {{"0", {0, 0}}, {"255", {0, 0}}}, true},
        {256, 256, {{"00", {0, 0}}}, false},
        {256, 256, {{"256", {0, 0}}}, false},
        {256, 16, {{"7", {0, 0}}}, true},
        {256, 16, {{"07", {0, 0}}}, false},
        {256, 16, {{"+7", {0, 0}}}, false},
        {256, 16, {{"7.0", {0, 0}}}, false},
        {256, 16, {{"-0", {0, 0}}}, false},
        {256, 16, {{" 7", {0, 0}}}, false},
        {256, 16, {{"seven", {0, 0}}}, false},
        {256, 2, {{"0", {0, 0}}, {"1", {0, 0}}}, true},
    };
    // firstKey needs a non-empty map, which every row has.
    for (const auto &c : cases) {
        NestClothes clothes = plainClothes(5);
        clothes.frameOffsets = c.offsets;
        EXPECT_EQ(clothes.validOffsets(c.frameCount, c.frameSize), c.valid)
            << c.frameSize << " " << c.offsets.firstKey().toStdString();
    }
    NestClothes many = plainClothes(5);
    many.frameOffsets = QMap<QString, QList<qint64>>{{"0", {0, 0}}, {"1", {0, 0}}, {"2", {0, 0}}};
    EXPECT_FALSE(many.validOffsets(2, 256)); // more entries than frames, even leaving out the range test
    // An outfit with no offsets passes.
    EXPECT_TRUE(plainClothes(5).validOffsets(16, 256));
}

// files() lists atlas and thumbnail first, then leftWalk before leftRun whatever order they were
// set in. Optional files that are absent are skipped.
TEST(NestManifest, ListsAnOutfitsFilesInOrder)
{
    NestClothes clothes = plainClothes(5);
    EXPECT_EQ(clothes.files(), (QList<NestAsset>{clothes.atlas, clothes.thumbnail}));
    clothes.leftRun = assetFor("run", 7);
    clothes.leftWalk = assetFor("walk", 6);
    EXPECT_EQ(clothes.files(),
              (QList<NestAsset>{clothes.atlas, clothes.thumbnail, *clothes.leftWalk, *clothes.leftRun}));
}

// Each of the twelve top-level keys is required, and numbers must be whole JSON numbers. Unknown
// keys are ignored.
TEST(NestManifest, DecodingIsStrict)
{
    const QJsonObject good = sampleManifest().toJson();
    const QStringList keys = good.keys();
    // Asserting the count stops the test if a member is added, so the removal loop below keeps
    // covering every key.
    ASSERT_EQ(keys.size(), 12);
    for (const QString &key : keys) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_THROW(NestManifest::fromJson(missing), JsonDecodingError) << key.toStdString();
    }
    QJsonObject fractional = good;
    // 12.5 cannot stand for an integer revision.
    fractional[QStringLiteral("revision")] = 12.5;
    EXPECT_THROW(NestManifest::fromJson(fractional), JsonDecodingError);
    QJsonObject textual = good;
    // A number written as text is refused rather than converted.
    textual[QStringLiteral("frameCount")] = QStringLiteral("16");
    EXPECT_THROW(NestManifest::fromJson(textual), JsonDecodingError);

    QJsonObject extra = good;
    extra[QStringLiteral("comment")] = QStringLiteral("ignored");
    // The extra key is dropped, so the result equals the sample.
    EXPECT_EQ(NestManifest::fromJson(extra), sampleManifest());

    // An animation lacking "loop" or an asset lacking "sha256" fails the whole decode.
    QJsonObject animations = good[QStringLiteral("animations")].toObject();
    QJsonObject sit = animations[QStringLiteral("sit")].toObject();
    sit.remove(QStringLiteral("loop"));
    animations[QStringLiteral("sit")] = sit;
    QJsonObject noLoop = good;
    noLoop[QStringLiteral("animations")] = animations;
    EXPECT_THROW(NestManifest::fromJson(noLoop), JsonDecodingError);
    // Assets also decode on their own, through NestAsset::fromJson.
    QJsonObject asset = sampleManifest().outfits.first().atlas.toJson();
    asset.remove(QStringLiteral("sha256"));
    EXPECT_THROW(NestAsset::fromJson(asset), JsonDecodingError);
    // A top-level value that is not an object throws instead of decoding to defaults.
    EXPECT_THROW(NestManifest::fromJson(QJsonValue(QStringLiteral("manifest"))), JsonDecodingError);
}

// hex(text, count) holds only for exactly count lowercase ASCII hex digits; an empty text with a
// count of 0 passes.
TEST(NestAsset, HexCountsLowerCaseDigits)
{
    EXPECT_TRUE(NestAsset::hex(QStringLiteral("0123456789abcdef"), 16));
    EXPECT_FALSE(NestAsset::hex(QStringLiteral("0123456789ABCDEF"), 16));
    EXPECT_FALSE(NestAsset::hex(QStringLiteral("0123456789abcdeg"), 16));
    EXPECT_FALSE(NestAsset::hex(QStringLiteral("0123456789abcde"), 16));
    EXPECT_FALSE(NestAsset::hex(QStringLiteral("0123456789abcdef0"), 16));
    // Full-width digits are not hexadecimal.
    EXPECT_FALSE(NestAsset::hex(QStringLiteral("\uff10123456789abcdef"), 16));
    EXPECT_TRUE(NestAsset::hex(QString(), 0));
}

// check throws NestResourceError of kind integrity when the data's size or SHA-256 differs from
// the record, when the digest is in upper case, or when the record itself is not valid.
TEST(NestAsset, CheckComparesSizeAndDigest)
{
    // 303 bytes: 300 letters followed by 'end'.
    const QByteArray data = QByteArray(300, 'a') + "end";
    const NestAsset asset = assetFor(data, 42);
    EXPECT_NO_THROW(asset.check(data));

    QByteArray changed = data;
    changed[10] = 'b';
    NestAsset upper = asset;
    upper.sha256 = upper.sha256.toUpper();
    NestAsset wrongPath = asset;
    // A path other than the prefix and id makes the record invalid, which check also reports as an
    // integrity error.
    wrongPath.path = QStringLiteral("/api/nest/files/../secrets");
    const struct {
        const char *name;
        NestAsset asset;
        QByteArray data;
    } cases[] = {
        {"one byte longer", asset, data + 'x'}, {"one byte shorter", asset, data.left(data.size() - 1)},
        {"one byte changed", asset, changed},   {"digest in upper case", upper, data},
        {"record not valid", wrongPath, data},
    };
    // Each case must throw. An exception of another type escapes the try and fails the test
    // through gtest.
    for (const auto &c : cases) {
        try {
            c.asset.check(c.data);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const NestResourceError &error) {
            EXPECT_EQ(error.kind(), Kind::integrity) << c.name;
        }
    }
}

// A signed envelope around `payload`, optionally with other texts for its two members.
struct Envelope {
    // Defaults to the sample manifest, so an unchanged Envelope is accepted.
    QByteArray payload = compactJson(sampleManifest().toJson());
    // When set, replaces the signature the signer would make over payload.
    std::optional<QByteArray> signature;
    // When set, these replace the Base64 text of a member, to test malformed encodings that
    // toBase64 never writes.
    std::optional<QString> payloadText;
    std::optional<QString> signatureText;
    // Target length in bytes; 0 means no padding.
    qsizetype size = 0;

    QByteArray bytes(const testing::TestSigningKey &signer) const
    {
        QJsonObject object;
        object[QStringLiteral("payload")] = payloadText.value_or(QString::fromLatin1(payload.toBase64()));
        object[QStringLiteral("signature")] =
            signatureText.value_or(QString::fromLatin1(signature.value_or(signer.sign(payload)).toBase64()));
        const QByteArray json = compactJson(object);
        // Blanks after the closing brace bring the bytes up to size without changing the JSON. If
        // the JSON is already longer, max keeps the count at zero and nothing is cut.
        return json + QByteArray(std::max<qsizetype>(0, size - json.size()), ' ');
    }
};

// One value per way verify can end. Integrity is left out because verify is not expected to report
// it.
enum class Outcome { accepted, invalid, signature, rollback, decodingError };

const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::accepted:
        return "accepted";
    case Outcome::invalid:
        return "invalid";
    case Outcome::signature:
        return "signature";
    case Outcome::rollback:
        return "rollback";
    case Outcome::decodingError:
        return "decoding error";
    }
    return "?";
}

// Returns accepted when verify returns, the matching Outcome for each NestResourceError kind, and
// decodingError for a JsonDecodingError. An integrity error counts as a test failure.
Outcome verifyOutcome(const QByteArray &envelope, const QByteArray &key, const QString &petID, qint64 minimum)
{
    try {
        NestManifest::verify(envelope, key, petID, minimum);
        return Outcome::accepted;
    } catch (const NestResourceError &error) {
        switch (error.kind()) {
        case Kind::invalid:
            return Outcome::invalid;
        case Kind::signature:
            return Outcome::signature;
        case Kind::rollback:
            return Outcome::rollback;
        case Kind::integrity:
            break;
        }
        ADD_FAILURE() << "integrity error from verify";
        return Outcome::invalid;
    } catch (const JsonDecodingError &) {
        return Outcome::decodingError;
    }
}

// Pads with blanks after the JSON, so it still parses but its bytes and signature change. size is
// expected to be at least the JSON's length.
QByteArray paddedJson(const QByteArray &json, qsizetype size)
{
    return json + QByteArray(size - json.size(), ' ');
}

// An untouched envelope verifies with the signer's key, petA and minimum 1, and the returned
// manifest equals the one signed.
TEST(NestManifest, VerifyAcceptsAWellSignedPack)
{
    const testing::TestSigningKey signer;
    const NestManifest manifest = NestManifest::verify(Envelope().bytes(signer), signer.publicKey, petA, 1);
    EXPECT_EQ(manifest, sampleManifest());
}

// Each row changes one part of the envelope or of the arguments to verify. The rows pin limits of
// 524288 bytes for the envelope and 262144 for the payload, a key of exactly 32 bytes, a 64-byte
// signature, and strict Base64 with padding and no line breaks. They also pin the pet id match and
// a revision no lower than the minimum.
TEST(NestManifest, VerifyRefusesEachWayAnEnvelopeCanBeWrong)
{
    const testing::TestSigningKey signer;
    const testing::TestSigningKey stranger;
    const QByteArray manifestJson = compactJson(sampleManifest().toJson());
    const QByteArray goodSignature = signer.sign(manifestJson);
    QByteArray flipped = goodSignature;
    // Flipping the lowest bit of the first byte keeps the length at 64 but breaks the signature.
    flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
    const QByteArray goodBase64 = manifestJson.toBase64();
    // A payload length one more than a multiple of three ends its Base64 in "==".
    const QByteArray paddedPayload = paddedJson(manifestJson, (manifestJson.size() / 3 + 1) * 3 + 1);

    // Only the thumbnail digest changes case, so the manifest still decodes and can be signed but
    // fails validity.
    NestManifest upperDigest = sampleManifest();
    natural(upperDigest).thumbnail.sha256 = natural(upperDigest).thumbnail.sha256.toUpper();
    // Apart from approval this is the sample, so verify refuses it as invalid after the signature
    // passes.
    NestManifest unapproved = sampleManifest();
    unapproved.qualityApproved = false;

    using Change = std::function<void(Envelope &)>;
    const struct {
        const char *name;
        Change change;
        QByteArray key;
        QString petID;
        qint64 minimumRevision;
        Outcome expected;
    } cases[] = {
        {"envelope of exactly 524288 bytes", [](Envelope &e) { e.size = 524288; }, signer.publicKey, petA, 1,
         Outcome::accepted},
        {"envelope of 524289 bytes", [](Envelope &e) { e.size = 524289; }, signer.publicKey, petA, 1,
         Outcome::invalid},
        {"key of 31 bytes", [](Envelope &) {}, signer.publicKey.left(31), petA, 1, Outcome::invalid},
        {"key of 33 bytes", [](Envelope &) {}, signer.publicKey + 'k', petA, 1, Outcome::invalid},
        {"payload of exactly 262144 bytes",
         [&](Envelope &e) { e.payload = paddedJson(manifestJson, 262144); }, signer.publicKey, petA, 1,
         Outcome::accepted},
        {"payload of 262145 bytes", [&](Envelope &e) { e.payload = paddedJson(manifestJson, 262145); },
         signer.publicKey, petA, 1, Outcome::signature},
        {"payload Base64 with a line break",
         [&](Envelope &e) {
             e.payloadText = QString::fromLatin1(goodBase64.left(76) + "\n" + goodBase64.mid(76));
         },
         signer.publicKey, petA, 1, Outcome::signature},
        {"payload Base64 with its padding", [&](Envelope &e) { e.payload = paddedPayload; }, signer.publicKey,
         petA, 1, Outcome::accepted},
        {"payload Base64 without its padding",
         [&](Envelope &e) {
             e.payload = paddedPayload;
             e.payloadText = QString::fromLatin1(paddedPayload.toBase64(QByteArray::OmitTrailingEquals));
         },
         signer.publicKey, petA, 1, Outcome::signature},
        {"signature Base64 with a trailing line break",
         [&](Envelope &e) { e.signatureText = QString::fromLatin1(goodSignature.toBase64() + "\n"); },
         signer.publicKey, petA, 1, Outcome::signature},
        {"signature of 63 bytes", [&](Envelope &e) { e.signature = goodSignature.left(63); },
         signer.publicKey, petA, 1, Outcome::signature},
        {"signature with one byte flipped", [&](Envelope &e) { e.signature = flipped; }, signer.publicKey,
         petA, 1, Outcome::signature},
        {"signed by another key", [&](Envelope &e) { e.signature = stranger.sign(e.payload); },
         signer.publicKey, petA, 1, Outcome::signature},
        {"manifest that is not valid", [&](Envelope &e) { e.payload = compactJson(unapproved.toJson()); },
         signer.publicKey, petA, 1, Outcome::invalid},
        {"asset digest in upper case", [&](Envelope &e) { e.payload = compactJson(upperDigest.toJson()); },
         signer.publicKey, petA, 1, Outcome::invalid},
        {"pet id that differs", [](Envelope &) {}, signer.publicKey, petB, 1, Outcome::invalid},
        {"revision equal to the minimum", [](Envelope &) {}, signer.publicKey, petA, 12, Outcome::accepted},
        {"revision below the minimum", [](Envelope &) {}, signer.publicKey, petA, 13, Outcome::rollback},
        {"signed text that is no manifest", [](Envelope &e) { e.payload = "{\"schema\":1}"; },
         signer.publicKey, petA, 1, Outcome::decodingError},
    };
    for (const auto &c : cases) {
        Envelope envelope;
        c.change(envelope);
        // A fresh Envelope for each row keeps every change apart.
        const Outcome outcome = verifyOutcome(envelope.bytes(signer), c.key, c.petID, c.minimumRevision);
        EXPECT_EQ(outcome, c.expected) << c.name << ": " << outcomeName(outcome);
    }
}

// Size and key checks come before any JSON parsing. An oversized envelope of braces, and a short
// key with text that is not JSON, both give invalid. The same text with a good key reaches the
// parser and gives a decoding error, as does an object without a signature member.
TEST(NestManifest, VerifyChecksSizesBeforeReadingJson)
{
    const testing::TestSigningKey signer;
    EXPECT_EQ(verifyOutcome(QByteArray(524289, '{'), signer.publicKey, petA, 1), Outcome::invalid);
    EXPECT_EQ(verifyOutcome("not json", signer.publicKey.left(31), petA, 1), Outcome::invalid);
    EXPECT_EQ(verifyOutcome("not json", signer.publicKey, petA, 1), Outcome::decodingError);
    EXPECT_EQ(verifyOutcome("{\"payload\":\"e30=\"}", signer.publicKey, petA, 1), Outcome::decodingError);
}

// Frames 5, 6 and 7 at 10 fps last 0.1 s each. At 0.25 s the index is 2.5, so the third frame, 7.
// At 0.35 s it is 3.5, which wraps to 5 when looping and stays on 7 when played once.
TEST(NestAnimation, FrameFollowsTimeOrPhase)
{
    const NestAnimation looping = animation({5, 6, 7}, 10, true);
    const NestAnimation once = animation({5, 6, 7}, 10, false);
    EXPECT_EQ(looping.frame(0), 5);
    EXPECT_EQ(looping.frame(0.25), 7);
    EXPECT_EQ(looping.frame(0.35), 5);
    EXPECT_EQ(once.frame(0.35), 7);
    EXPECT_EQ(once.frame(1000), 7);
    // Negative time stays on the first frame.
    EXPECT_EQ(looping.frame(-3), 5);
    // With a phase, elapsed is ignored: 0.5 of three frames is 1.5, so the second frame, 6.
    EXPECT_EQ(looping.frame(99, 0.5), 6);
    // Phase 1.0 and beyond gives the last frame rather than wrapping, and a negative phase gives
    // the first.
    EXPECT_EQ(looping.frame(0, 1.0), 7);
    EXPECT_EQ(looping.frame(0, 0.0), 5);
    EXPECT_EQ(looping.frame(0, -0.2), 5);
    EXPECT_EQ(looping.frame(0, 7.5), 7);
    // An animation with no frames returns 0 for both time and phase.
    EXPECT_EQ(NestAnimation().frame(1), 0);
    EXPECT_EQ(NestAnimation().frame(1, 0.5), 0);
    // Duration is the frame count over the rate: 3 / 10 = 0.3 s.
    EXPECT_DOUBLE_EQ(looping.duration(), 0.3);
}

// NaN and infinite inputs must still give one of the animation's frames.
TEST(NestAnimation, NonFiniteTimesStayInsideTheFrames)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const NestAnimation looping = animation({5, 6, 7}, 10, true);
    const NestAnimation once = animation({5, 6, 7}, 10, false);
    // A looping animation treats infinite and very large elapsed times like 86400 s, while a
    // once-only one ends on its last frame. NaN time falls back to the first frame, and infinite
    // or huge phases clamp to the ends.
    const struct {
        const NestAnimation *animation;
        double elapsed;
        std::optional<double> phase;
        qint64 expected;
    } cases[] = {
        {&looping, nan, std::nullopt, 5},
        {&looping, -infinity, std::nullopt, 5},
        {&looping, infinity, std::nullopt, looping.frame(86400)},
        {&once, infinity, std::nullopt, 7},
        {&once, nan, std::nullopt, 5},
        {&looping, 0, nan, 5},
        {&looping, 0, infinity, 7},
        {&looping, 0, -infinity, 5},
        {&looping, 0, 1e300, 7},
        {&looping, 0, -1e300, 5},
        {&looping, 1e300, std::nullopt, looping.frame(86400)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.animation->frame(c.elapsed, c.phase), c.expected)
            << c.elapsed << " " << c.phase.value_or(-42);
    }
    // An unvalidated rate cannot push the index out either.
    for (const double fps : {nan, infinity, -infinity, 0.0, -5.0, 1e308}) {
        for (const bool loop : {true, false}) {
            // Rates that valid() would refuse, including zero, negative and non-finite ones, are
            // tried with each loop setting.
            const NestAnimation odd = animation({5, 6, 7}, fps, loop);
            for (const double elapsed : {0.0, 0.5, 86400.0, nan, infinity}) {
                const qint64 frame = odd.frame(elapsed);
                EXPECT_TRUE(frame == 5 || frame == 6 || frame == 7) << fps << " " << loop << " " << elapsed;
            }
        }
    }
}

// authoredSpeed(200) has a value only while useAuthoredSpeed is set and a stride is present. With
// 8 frames at 12 fps and a stride of 0.5 it is 168. A display scale of 1.25 raises it to 168 ×
// 1.25 = 210.
TEST(NestAnimation, AuthoredSpeed)
{
    NestAnimation walk = animation({0, 1, 2, 3, 4, 5, 6, 7}, 12, true);
    walk.strideLength = 0.5;
    EXPECT_FALSE(walk.authoredSpeed(200).has_value());
    walk.useAuthoredSpeed = true;
    ASSERT_TRUE(walk.authoredSpeed(200).has_value());
    EXPECT_NEAR(*walk.authoredSpeed(200), 168, 1e-9);
    walk.displayScale = 1.25;
    EXPECT_NEAR(*walk.authoredSpeed(200), 210, 1e-9);
    walk.useAuthoredSpeed = false;
    EXPECT_FALSE(walk.authoredSpeed(200).has_value());
    walk.useAuthoredSpeed = true;
    walk.strideLength.reset();
    EXPECT_FALSE(walk.authoredSpeed(200).has_value());
}

// Errors compare and hash by kind alone, so the two invalid errors count once and the set holds 2.
TEST(NestResourceError, ComparesByCase)
{
    EXPECT_EQ(NestResourceError(Kind::rollback), NestResourceError(Kind::rollback));
    EXPECT_FALSE(NestResourceError(Kind::invalid) == NestResourceError(Kind::signature));
    QSet<NestResourceError> set = {NestResourceError(Kind::invalid), NestResourceError(Kind::invalid),
                                   NestResourceError(Kind::integrity)};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
} // namespace pebbo
