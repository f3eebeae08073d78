/*
 * Checks the pack writer and the packs generated from it. PackWriter turns a PackPlan into a
 * NestManifest, a compact JSON envelope holding a base64 payload and signature, asset records
 * named by their content digest, and a service folder led by pack.json. Each writer output is fed
 * back through NestManifest::verify or parsed to prove it round-trips. The GeneratedPacks tests
 * load the pack folders through DevPackStore, sign and verify them as the service and the nest
 * edition would, then check every served file against its record and the picture sizes. The
 * compiled-in fetch digests and the bundled fetch demo are checked against the files on disk.
 */
#include "artgen/fetch_art.h"
#include "artgen/fetch_digests.h"
#include "artgen/pack_writer.h"
#include "artgen/sheet_writer.h"
#include "core/crypto.h"
#include "core/nest_manifest.h"
#include "dev_pack_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace pebbo;
using namespace pebbo::artgen;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file shows up as a digest or
// parse mismatch rather than a throw.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString packsDir() { return QStringLiteral(PEBBO_NEST_PACKS_DIR); }
// The fetch art directory comes from a compile definition; "/Fetch" is joined to it by literal
// concatenation.
QString fetchDir() { return QStringLiteral(PEBBO_FETCH_ART_DIR "/Fetch"); }

// The pet id every envelope in these tests is signed for and verified against.
const QString kPetId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Two outfits so optional fields are seen both ways: the first has no left walk or run sheet and
// no accessory flag, the second has both sheets and the flag set. The frame count and
// atlasAnimations(80) agree.
PackPlan smallSpec()
{
    PackPlan plan;
    plan.name = QStringLiteral("Zell");
    plan.species = QStringLiteral("cat");
    plan.frameCount = 80;
    plan.mouth = {0.5, 0.52};
    plan.animations = PackWriter::atlasAnimations(80);
    // The empty braces leave the left walk and run sheets out, and std::nullopt leaves the last
    // field unset; the second outfit fills the same fields, which the later tests read back as
    // leftWalk, leftRun and accessory.
    plan.outfits.push_back({QStringLiteral("natural"), QStringLiteral("原色"), QByteArray("atlas bytes"),
                            QByteArray("thumb bytes"), {}, {}, std::nullopt});
    plan.outfits.push_back({QStringLiteral("stripe"), QStringLiteral("条纹"), QByteArray("stripe atlas"),
                            QByteArray("stripe thumb"), QByteArray("walk"), QByteArray("run"), true});
    return plan;
}

// The seed is 32 copies of one byte, so the same fill always rebuilds the same key and fill 8
// gives a second, different key.
SigningKey testKey(char fill = 7) { return SigningKey::fromSeed(QByteArray(32, fill)); }

} // namespace

TEST(PackWriter, SignedManifestVerifiesWithItsPublicKeyOnly)
{
    // Signed for version 3, so verify succeeds only when asked for version 3; version 4 with the
    // right key is refused below.
    const NestManifest manifest = PackWriter::manifest(smallSpec(), kPetId, 3);
    ASSERT_TRUE(manifest.valid());
    const SigningKey key = testKey();
    const QByteArray envelope = PackWriter::signedEnvelope(manifest, key);
    EXPECT_EQ(NestManifest::verify(envelope, key.publicKey, kPetId, 3), manifest);
    // The other key is refused; this call also asks for version 1.
    EXPECT_THROW(NestManifest::verify(envelope, testKey(8).publicKey, kPetId, 1), NestResourceError);
    EXPECT_THROW(NestManifest::verify(envelope, key.publicKey, kPetId, 4), NestResourceError);

    // A payload changed after signing is refused.
    QJsonObject object = QJsonDocument::fromJson(envelope).object();
    // Decoding the base64 payload, changing one name, and re-encoding keeps the envelope well
    // formed, so the failure must come from the signature. Version 1 also differs from the signed
    // 3, yet the expected kind is signature.
    QByteArray payload = QByteArray::fromBase64(object.value("payload").toString().toLatin1());
    payload.replace("Zell", "Zelk");
    object.insert("payload", QString::fromLatin1(payload.toBase64()));
    try {
        NestManifest::verify(QJsonDocument(object).toJson(QJsonDocument::Compact), key.publicKey, kPetId, 1);
        FAIL() << "tampered payload verified";
    } catch (const NestResourceError &e) {
        EXPECT_EQ(e.kind(), NestResourceError::Kind::signature);
    }
}

TEST(PackWriter, EnvelopeIsCompactAndTheSameForTheSameKey)
{
    const NestManifest manifest = PackWriter::manifest(smallSpec(), kPetId, 1);
    // Two keys rebuilt from the same seed give byte-equal envelopes, so signing has no random
    // part.
    const QByteArray a = PackWriter::signedEnvelope(manifest, testKey());
    EXPECT_EQ(a, PackWriter::signedEnvelope(manifest, testKey()));
    EXPECT_FALSE(a.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(a).object();
    // QJsonObject::keys is sorted, so this checks the envelope has exactly these two members, not
    // their written order.
    EXPECT_EQ(object.keys(), QStringList({"payload", "signature"}));
    EXPECT_EQ(QByteArray::fromBase64(object.value("signature").toString().toLatin1()).size(), 64);
    EXPECT_NE(SigningKey::randomSeed(), SigningKey::randomSeed());
    // A seed must be 32 bytes; 31 throws std::invalid_argument.
    EXPECT_THROW(SigningKey::fromSeed(QByteArray(31, 1)), std::invalid_argument);
}

TEST(PackWriter, AssetRecordsCarryIdPathSizeAndDigest)
{
    const QByteArray bytes("some picture");
    // The id is the first 32 hex characters of the 64-character SHA-256 hex digest, and the path
    // is "/api/nest/files/" followed by that id.
    const NestAsset asset = PackWriter::asset(bytes);
    EXPECT_TRUE(asset.valid());
    EXPECT_EQ(asset.sha256, Crypto::sha256Hex(bytes));
    EXPECT_EQ(asset.id, asset.sha256.left(32));
    EXPECT_EQ(asset.path, "/api/nest/files/" + asset.id);
    EXPECT_EQ(asset.bytes, bytes.size());
    EXPECT_NO_THROW(asset.check(bytes));
    const NestManifest manifest = PackWriter::manifest(smallSpec(), kPetId, 1);
    // value() yields a default outfit for a missing key, so the assertion below guards the
    // optional sheets before they are dereferenced.
    const NestClothes &stripe = manifest.outfits.value("stripe");
    ASSERT_TRUE(stripe.leftWalk && stripe.leftRun);
    EXPECT_EQ(stripe.leftRun->sha256, Crypto::sha256Hex("run"));
    EXPECT_FALSE(manifest.outfits.value("natural").leftWalk.has_value());
}

TEST(PackWriter, ServiceFolderNamesEveryFileItHolds)
{
    // The first entry is pack.json; every later entry is one of the files it names.
    const std::vector<PackFile> files = PackWriter::serviceFolder(smallSpec());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front().path, "pack.json");
    const QJsonObject pack = QJsonDocument::fromJson(files.front().bytes).object();
    EXPECT_EQ(pack.value("species").toString(), "cat");
    EXPECT_EQ(pack.value("frameCount").toInt(), 80);
    const QJsonObject stripe = pack.value("outfits").toObject().value("stripe").toObject();
    EXPECT_EQ(stripe.value("leftWalk").toString(), "stripe-left-walk.png");
    EXPECT_TRUE(stripe.value("accessory").toBool());
    // Gathers every file name any outfit gives under the four file keys; after sorting both lists,
    // equality shows each named file was written and nothing else was, with a duplicate showing as
    // a length mismatch.
    QStringList named;
    for (const QJsonValue &o : pack.value("outfits").toObject())
        for (const char *key : {"atlas", "thumbnail", "leftWalk", "leftRun"})
            if (o.toObject().contains(key))
                named << o.toObject().value(key).toString();
    QStringList written;
    for (size_t i = 1; i < files.size(); ++i)
        written << files[i].path;
    named.sort();
    written.sort();
    EXPECT_EQ(named, written);
}

// The packs the development service serves: loaded and signed the way the service does, then verified
// as the nest edition verifies them.
TEST(GeneratedPacks, EveryServicePackVerifiesAndEveryFileMatchesItsRecord)
{
    struct Case {
        const char *folder;
        const char *species;
        int frames;
        QStringList outfits;
    };
    // The two cats whose walk and run are reviewed in every garment: their coat and eight garments.
    const QStringList kGarmentedCat = {"berry", "bluebow", "forest", "mint", "natural", "ocean", "strawberry", "stripe", "sunny"};
    // Frame counts 80, 96 and 156 exercise atlases of 10, 12 and 20 rows.
    const Case cases[] = {
        {"pebbo", "dog", 80, {"natural", "strawberry", "stripe", "sunny"}},
        {"dusto", "dog", 96, {"natural", "stripe"}},
        {"zell", "cat", 156, kGarmentedCat},
        {"wumi", "cat", 156, kGarmentedCat},
        {"tamba", "cat", 156, {"natural"}},
    };
    // One store holds all five packs, and assets are later looked up by id alone across all of
    // them.
    DevPackStore store;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        QString error;
        ASSERT_TRUE(store.loadPack(packsDir() + "/" + c.folder, &error)) << qPrintable(error);
        const DevPack *pack = store.pack(c.folder);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(pack->species, c.species);
        EXPECT_EQ(pack->outfits, c.outfits);
        // Signed for version 2 with the pack's own display name, then verified with the store's
        // public key as the edition would.
        const QByteArray envelope = store.signedManifest(*pack, kPetId, 2, pack->displayName);
        const NestManifest manifest = NestManifest::verify(envelope, store.publicKey(), kPetId, 2);
        EXPECT_EQ(manifest.frameCount, c.frames);
        EXPECT_EQ(manifest.frameSize, 384);
        EXPECT_EQ(manifest.columns, 8);
        for (const QString &name : NestManifest::requiredAnimations())
            EXPECT_TRUE(manifest.animations.contains(name)) << qPrintable(name);
        // The species' own actions: the cats' daily actions and the lick the art checks play.
        const bool cat = QByteArray(c.species) == "cat";
        for (const char *name : {"meow", "nibble", "treat", "drink"})
            EXPECT_EQ(manifest.animations.contains(name), cat) << name;
        // The toy animation is in every cat pack and in the 96-frame dog pack only.
        EXPECT_EQ(manifest.animations.contains("toy"), cat || c.frames == 96);
        EXPECT_EQ(manifest.animations.contains("bark"), !cat);
        EXPECT_TRUE(manifest.animations.contains("lick"));
        // Lying is held for minutes: one still picture, never a loop of two.
        EXPECT_EQ(manifest.animations.value("lie").frames.size(), 1);
        if (cat) {
            // A daily action shows at least ten different pictures in each second it plays.
            for (const char *name : {"wave", "meow", "belly", "glass", "lick", "stretch", "nibble", "treat", "drink", "toy"}) {
                const NestAnimation a = manifest.animations.value(name);
                // Repeated frame indices count once; for example 20 distinct frames in a 2-second
                // animation gives 10 per second, just enough.
                const QSet<qint64> distinct(a.frames.begin(), a.frames.end());
                // Also keeps the division below from dividing by zero.
                ASSERT_GT(a.duration(), 0) << name;
                EXPECT_GE(double(distinct.size()) / a.duration(), 10) << name;
            }
            for (const char *name : {"nibble", "treat"})
                EXPECT_GE(manifest.animations.value(name).frames.size(), 20) << name;
        }
        for (const NestClothes &clothes : manifest.outfits) {
            for (const NestAsset &asset : clothes.files()) {
                const std::optional<DevPackAsset> served = store.asset(asset.id);
                ASSERT_TRUE(served.has_value());
                EXPECT_NO_THROW(asset.check(served->bytes));
            }
            QImage atlas;
            ASSERT_TRUE(atlas.loadFromData(store.asset(clothes.atlas.id)->bytes, "PNG"));
            // Eight 384-pixel columns make 3072 wide; rows round up, so 156 frames give (156 + 7)
            // / 8 = 20 rows, 7680 high, and 80 frames give 10 rows, 3840 high.
            EXPECT_EQ(atlas.size(), QSize(3072, (c.frames + 7) / 8 * 384));
            EXPECT_TRUE(atlas.hasAlphaChannel());
            QImage thumb;
            ASSERT_TRUE(thumb.loadFromData(store.asset(clothes.thumbnail.id)->bytes, "PNG"));
            EXPECT_EQ(thumb.size(), QSize(192, 192));
        }
    }
    // Signed again for version 1 just to reach the strawberry outfit's left sheets.
    const NestClothes strawberry =
        NestManifest::verify(store.signedManifest(*store.pack("pebbo"), kPetId, 1, "Pebbo"), store.publicKey(), kPetId, 1)
            .outfits.value("strawberry");
    ASSERT_TRUE(strawberry.leftWalk && strawberry.leftRun);
    QImage walk;
    QImage run;
    ASSERT_TRUE(walk.loadFromData(store.asset(strawberry.leftWalk->id)->bytes, "PNG"));
    ASSERT_TRUE(run.loadFromData(store.asset(strawberry.leftRun->id)->bytes, "PNG"));
    // The left walk is a 4 by 4 grid of 384-pixel frames and the left run a 4 by 2 grid.
    EXPECT_EQ(walk.size(), QSize(4 * 384, 4 * 384));
    EXPECT_EQ(run.size(), QSize(4 * 384, 2 * 384));
}

TEST(GeneratedPacks, FetchDigestsAreThoseOfTheSheetsThePacksCarry)
{
    // readFile gives an empty array for a missing file, so a missing sheet fails as a digest
    // mismatch.
    const auto digest = [](const QString &path) { return Crypto::sha256Hex(readFile(path)); };
    EXPECT_EQ(QString::fromLatin1(kFetchPebboNaturalSHA256), digest(packsDir() + "/pebbo/natural.png"));
    EXPECT_EQ(QString::fromLatin1(kFetchStrawberryAtlasSHA256), digest(packsDir() + "/pebbo/strawberry.png"));
    EXPECT_EQ(QString::fromLatin1(kFetchStrawberryLeftWalkSHA256), digest(packsDir() + "/pebbo/strawberry-left-walk.png"));
    EXPECT_EQ(QString::fromLatin1(kFetchStrawberryLeftRunSHA256), digest(packsDir() + "/pebbo/strawberry-left-run.png"));
    EXPECT_EQ(QString::fromLatin1(kFetchDustoNaturalSHA256), digest(packsDir() + "/dusto/natural.png"));
    EXPECT_EQ(QString::fromLatin1(kFetchDustoStripeSHA256), digest(packsDir() + "/dusto/stripe.png"));
    // The fetch tree's natural.png must carry the same digest as the pebbo pack's natural sheet.
    EXPECT_EQ(QString::fromLatin1(kFetchPebboNaturalSHA256), digest(fetchDir() + "/natural.png"));
}

TEST(GeneratedPacks, FetchDemoPackVerifiesWithTheBundledPublicKey)
{
    // The key text is trimmed before decoding; decodeBase64 yields no value when the text is not
    // valid base64.
    const std::optional<QByteArray> key = Crypto::decodeBase64(readFile(fetchDir() + "/public-key.txt").trimmed());
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 32);
    const NestManifest manifest = NestManifest::verify(readFile(fetchDir() + "/signed.json"), *key,
                                                       QString::fromLatin1(kFetchDemoPetId), 5);
    EXPECT_EQ(manifest.frameCount, 80);
    EXPECT_EQ(manifest.frameSize, 384);
    EXPECT_EQ(manifest.species, "dog");
    ASSERT_TRUE(manifest.outfits.contains("natural"));
    EXPECT_NO_THROW(manifest.outfits.value("natural").atlas.check(readFile(fetchDir() + "/natural.png")));
    // Nothing private next to it: only the three demo files and the fetch art.
    const QStringList top = QDir(fetchDir()).entryList(QDir::Files, QDir::Name);
    // The listing is sorted by name, so the folder must hold exactly these four files.
    EXPECT_EQ(top, QStringList({"natural.png", "public-key.txt", "signed.json", "tennis-ball.png"}));
}
