/*
 * Tests FetchArt: deciding from a manifest which of the two characters a pack shows and whether an
 * outfit has fetch art, then loading the prepared art of pick-up poses, bite and grip frames,
 * left-facing frames and a bit mask per image. The manifests start from the generated demo
 * manifest with the approved digests from artgen, and each table case changes one field. refused
 * tells an invalid-kind NestHTTPError apart from a missing file, which surfaces as
 * PrivateFileError. Loading tests hold a FetchBundle for the art files they read, overwrite or
 * remove.
 */
#include "fetch/fetch_art.h"

#include "fetch_fixture.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include "artgen/fetch_digests.h"

#include <gtest/gtest.h>

#include <functional>

namespace pebbo {
namespace {

using namespace testing;

// True only when work throws a NestHTTPError of the invalid kind; another kind or no throw gives
// false, and any other exception, such as PrivateFileError, passes through.
bool refused(const std::function<void()> &work)
{
    try {
        work();
    } catch (const NestHTTPError &error) {
        return error.kind() == NestHTTPError::Kind::invalid;
    }
    return false;
}

NestAsset asset(const QString &sha256)
{
    NestAsset a;
    a.sha256 = sha256;
    return a;
}

// The first pet's generated manifest with its outfits of fetch art.
NestManifest pebboManifest()
{
    NestManifest manifest = demoManifest();
    NestClothes strawberry;
    strawberry.atlas = asset(QString::fromLatin1(artgen::kFetchStrawberryAtlasSHA256));
    strawberry.leftWalk = asset(QString::fromLatin1(artgen::kFetchStrawberryLeftWalkSHA256));
    strawberry.leftRun = asset(QString::fromLatin1(artgen::kFetchStrawberryLeftRunSHA256));
    manifest.outfits.insert(QStringLiteral("strawberry"), strawberry);
    NestClothes stripe;
    stripe.atlas = asset(QString::fromLatin1(artgen::kFetchDustoStripeSHA256));
    manifest.outfits.insert(QStringLiteral("stripe"), stripe);
    return manifest;
}

// The second pet: 96 frames and its own natural sheet, keeping the strawberry and stripe outfits
// from pebboManifest.
NestManifest dustoManifest()
{
    NestManifest manifest = pebboManifest();
    manifest.frameCount = 96;
    manifest.outfits[QStringLiteral("natural")].atlas = asset(QString::fromLatin1(artgen::kFetchDustoNaturalSHA256));
    return manifest;
}

// Appends frames entries with no images, so the pack carries only the manifest, the chosen outfit
// and a frame count.
NestDecodedPack packOf(const NestManifest &manifest, const QString &outfit, size_t frames)
{
    NestDecodedPack pack;
    pack.ready.manifest = manifest;
    pack.ready.outfit = outfit;
    for (size_t k = 0; k < frames; ++k)
        pack.frames.append(nullptr, {}, {});
    return pack;
}

TEST(FetchArtTest, RecognisesTheTwoCharactersByTheirApprovedSheets)
{
    using Change = std::function<void(NestManifest &)>;
    struct Case {
        const char *name;
        NestManifest base;
        Change change;
        std::optional<FetchCharacter> expected;
    };
    const Change none = [](NestManifest &) {};
    // The frame count must match the sheet, 80 for the first pet's and 96 for the second's; a
    // frame size of 383, a cat or a missing natural outfit gives no character.
    const Case cases[] = {
        {"first pet", pebboManifest(), none, FetchCharacter::pebbo},
        {"second pet", dustoManifest(), none, FetchCharacter::dusto},
        {"explicit zero offsets", pebboManifest(),
         [](NestManifest &m) {
             // Offsets that are all zero still count as an unshifted sheet; one non-zero value, as
             // in the next case, rejects it.
             m.outfits[QStringLiteral("natural")].frameOffsets = QMap<QString, QList<qint64>>{{QStringLiteral("3"), {0, 0}}};
         },
         FetchCharacter::pebbo},
        {"a natural frame offset", pebboManifest(),
         [](NestManifest &m) {
             m.outfits[QStringLiteral("natural")].frameOffsets = QMap<QString, QList<qint64>>{{QStringLiteral("3"), {0, 1}}};
         },
         std::nullopt},
        {"no natural outfit", pebboManifest(), [](NestManifest &m) { m.outfits.remove(QStringLiteral("natural")); },
         std::nullopt},
        {"frame size 383", pebboManifest(), [](NestManifest &m) { m.frameSize = 383; }, std::nullopt},
        {"a cat", pebboManifest(), [](NestManifest &m) { m.species = QStringLiteral("cat"); }, std::nullopt},
        {"80 frames with the second pet's sheet", dustoManifest(), [](NestManifest &m) { m.frameCount = 80; },
         std::nullopt},
        {"96 frames with the first pet's sheet", pebboManifest(), [](NestManifest &m) { m.frameCount = 96; },
         std::nullopt},
        {"another sheet", pebboManifest(),
         [](NestManifest &m) { m.outfits[QStringLiteral("natural")].atlas = asset(QString(64, QLatin1Char('0'))); },
         std::nullopt},
    };
    // Each case changes its own copy of the base manifest, so the cases do not affect one another.
    for (const Case &c : cases) {
        NestManifest manifest = c.base;
        c.change(manifest);
        EXPECT_EQ(FetchArt::character(manifest), c.expected) << c.name;
    }
}

TEST(FetchArtTest, SupportsOnlyOutfitsWithFetchArt)
{
    // The alternative left walk is set to a value the alternative manifest then uses, so its
    // acceptance shows that supportsOutfit checks against the digests it is given.
    FetchArt::Digests digests = FetchArt::Digests::approved();
    digests.strawberryLeftWalkAlternative = QString(64, QLatin1Char('a'));
    NestManifest alternative = pebboManifest();
    alternative.outfits[QStringLiteral("strawberry")].leftWalk = asset(digests.strawberryLeftWalkAlternative);
    NestManifest noLeftWalk = pebboManifest();
    noLeftWalk.outfits[QStringLiteral("strawberry")].leftWalk.reset();
    NestManifest noLeftRun = pebboManifest();
    noLeftRun.outfits[QStringLiteral("strawberry")].leftRun.reset();
    NestManifest shiftedStripe = dustoManifest();
    shiftedStripe.outfits[QStringLiteral("stripe")].frameOffsets = QMap<QString, QList<qint64>>{{QStringLiteral("1"), {2, 0}}};
    NestManifest otherStrawberry = pebboManifest();
    otherStrawberry.outfits[QStringLiteral("strawberry")].atlas = asset(digests.dustoStripe);
    struct Case {
        const char *name;
        NestManifest manifest;
        QString outfit;
        size_t frames;
        bool expected;
    };
    // Frame counts must equal the manifest's (79 of 80 fails); strawberry needs the first pet, its
    // own atlas and both left strips; stripe needs the second pet and no offsets.
    const Case cases[] = {
        {"first pet natural", pebboManifest(), QStringLiteral("natural"), 80, true},
        {"second pet natural", dustoManifest(), QStringLiteral("natural"), 96, true},
        {"a frame missing", pebboManifest(), QStringLiteral("natural"), 79, false},
        {"first pet strawberry", pebboManifest(), QStringLiteral("strawberry"), 80, true},
        {"the other accepted left walk", alternative, QStringLiteral("strawberry"), 80, true},
        {"strawberry without left walk", noLeftWalk, QStringLiteral("strawberry"), 80, false},
        {"strawberry without left run", noLeftRun, QStringLiteral("strawberry"), 80, false},
        {"strawberry of another sheet", otherStrawberry, QStringLiteral("strawberry"), 80, false},
        {"first pet stripe", pebboManifest(), QStringLiteral("stripe"), 80, false},
        {"second pet stripe", dustoManifest(), QStringLiteral("stripe"), 96, true},
        {"stripe with offsets", shiftedStripe, QStringLiteral("stripe"), 96, false},
        {"second pet strawberry", dustoManifest(), QStringLiteral("strawberry"), 96, false},
        {"another outfit", pebboManifest(), QStringLiteral("sunny"), 80, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FetchArt::supportsOutfit(packOf(c.manifest, c.outfit, c.frames), digests), c.expected) << c.name;
}

TEST(FetchArtTest, PickupPosesAreCheckedOneByOne)
{
    FetchBundle bundle;
    const Frames poses = FetchArt::loadPickup(FetchCharacter::dusto, QStringLiteral("natural"), PickupFacing::standing);
    ASSERT_EQ(poses.size(), 6u);
    for (const Image &pose : poses) {
        EXPECT_EQ(pose->size(), QSize(384, 384));
        EXPECT_EQ(pose->format(), QImage::Format_RGBA8888_Premultiplied);
    }
    const QImage pose = solid(384, 384, QColor(200, 150, 100, 255));
    const QString file = QStringLiteral("strawberry/pickup-left-normalized/004.png");
    const auto load = [] { FetchArt::loadPickup(FetchCharacter::pebbo, QStringLiteral("strawberry"), PickupFacing::left); };
    // A pose encoded by png at FetchArt::pickupByteLimit loads and one byte more is refused, so
    // the limit is inclusive; a 384 by 383 image and one without alpha (RGB32) are refused too.
    bundle.write(file, png(pose, FetchArt::pickupByteLimit));
    EXPECT_FALSE(refused(load));
    bundle.write(file, png(pose, FetchArt::pickupByteLimit + 1));
    EXPECT_TRUE(refused(load));
    bundle.write(file, png(solid(384, 383, Qt::red)));
    EXPECT_TRUE(refused(load));
    bundle.write(file, png(pose.convertToFormat(QImage::Format_RGB32)));
    EXPECT_TRUE(refused(load));
    bundle.remove(file);
    // A missing file is not a refusal: it surfaces as PrivateFileError, which refused lets
    // through.
    EXPECT_THROW(load(), PrivateFileError);
    // Each outfit reads its own folder; an unknown outfit reads the character's.
    bundle.remove(QStringLiteral("dusto/stripe"));
    EXPECT_THROW(FetchArt::loadPickup(FetchCharacter::dusto, QStringLiteral("stripe"), PickupFacing::standing),
                 PrivateFileError);
    // bluebow has no folder of its own, so the character's poses are read and all six still load.
    EXPECT_EQ(FetchArt::loadPickup(FetchCharacter::dusto, QStringLiteral("bluebow"), PickupFacing::standing).size(), 6u);
}

TEST(FetchArtTest, MasksTakePixelsAboveAlpha38)
{
    QImage image = solid(384, 384, Qt::transparent);
    image.setPixelColor(5, 0, QColor(0, 0, 0, 38));
    image.setPixelColor(6, 0, QColor(0, 0, 0, 39));
    image.setPixelColor(0, 383, QColor(0, 0, 0, 255));
    const QByteArray mask = FetchArt::mask(image);
    // One bit per pixel: 384 × 384 / 8 = 18432 bytes.
    ASSERT_EQ(mask.size(), 18432);
    // Pixel (5, 0) at alpha 38 stays clear and (6, 0) at 39 sets bit 6 of byte 0, so bits run row
    // by row from the lowest bit.
    EXPECT_EQ(uchar(mask[0]), 1u << 6);
    const int last = 383 * 384;
    // Pixel (0, 383) is bit 383 × 384 = 147072, which is byte 18384, bit 0.
    EXPECT_EQ(uchar(mask[last / 8]), 1u << (last % 8));
    // Only those two bytes are non-zero.
    EXPECT_EQ(mask.count('\0'), 18430);
}

TEST(FetchArtTest, MirrorsHorizontally)
{
    QImage image = solid(384, 384, Qt::transparent);
    image.setPixelColor(0, 10, Qt::red);
    const Image mirrored = FetchArt::mirrored(image);
    // Column x moves to 383 − x.
    EXPECT_EQ(mirrored->pixelColor(383, 10), QColor(Qt::red));
    EXPECT_EQ(mirrored->pixelColor(0, 10).alpha(), 0);
}

TEST(FetchArtTest, PreparesNaturalArtWithMasksForEveryImage)
{
    FetchBundle bundle;
    const NestDecodedPack &pack = demoPack();
    const FetchPreparedArt art = FetchArt::load(pack);
    EXPECT_EQ(art.pickup.size(), 6u);
    EXPECT_EQ(art.bites.size(), 23u);
    EXPECT_EQ(art.grips.size(), 23u);
    EXPECT_TRUE(art.leftFrames.empty());
    EXPECT_TRUE(art.leftBites.empty());
    // The copy shares the pack's frames, so their masks still name them.
    EXPECT_EQ(art.pack.frames[24], pack.frames[24]);
    // 109 entries: the 80 frames, 6 pick-up poses and 23 bites.
    EXPECT_EQ(art.masks.size(), qsizetype(80 + 6 + 23));
    for (const Image &image : art.pickup)
        EXPECT_TRUE(art.masks.contains(image.get()));
    for (const auto &[frame, image] : art.bites) {
        EXPECT_TRUE(art.masks.contains(image.get())) << frame;
        EXPECT_EQ(art.masks.value(image.get()), FetchArt::mask(*image)) << frame;
    }
    // The closed mouth changes the frame only round the mouth.
    EXPECT_NE(art.bites.at(24)->pixel(316, 218), pack.frames[24]->pixel(316, 218));
    EXPECT_EQ(art.bites.at(24)->pixel(30, 370), pack.frames[24]->pixel(30, 370));
}

TEST(FetchArtTest, RefusesPacksThatCannotPlay)
{
    FetchBundle bundle;
    // A cat species and an outfit without fetch art are both refused as invalid rather than
    // loaded.
    NestDecodedPack cat = demoPack();
    cat.ready.manifest.species = QStringLiteral("cat");
    EXPECT_TRUE(refused([&] { FetchArt::load(cat); }));
    NestDecodedPack sunny = demoPack();
    sunny.ready.outfit = QStringLiteral("sunny");
    EXPECT_TRUE(refused([&] { FetchArt::load(sunny); }));
}

TEST(FetchArtTest, PreparesStrawberryWithLeftFacingArt)
{
    FetchBundle bundle;
    NestManifest manifest = pebboManifest();
    NestReadyPack ready{manifest, {}, QStringLiteral("strawberry"), artDir() + QStringLiteral("/Realistic/strawberry.png"),
                        artDir() + QStringLiteral("/Realistic/strawberry-walk-left.png"),
                        artDir() + QStringLiteral("/Realistic/strawberry-run-left.png")};
    // Decoding splits the left walk into 16 frames and the left run into 8.
    NestDecodedPack pack = NestDecodedPack::decode(ready, std::nullopt);
    ASSERT_EQ(pack.leftWalk.size(), 16u);
    ASSERT_EQ(pack.leftRun.size(), 8u);
    const FetchPreparedArt art = FetchArt::load(pack);
    EXPECT_EQ(art.bites.size(), 23u);
    // 30 = 16 walk + 8 run + 6 left pick-up poses; the checks below sample the ends of 24 to 39,
    // 72 to 79 and 80 to 85.
    EXPECT_EQ(art.leftFrames.size(), 30u);
    EXPECT_EQ(art.leftBites.size(), 23u);
    for (int k : {24, 39, 72, 79, 80, 85})
        EXPECT_TRUE(art.leftFrames.count(k)) << k;
    EXPECT_FALSE(art.leftFrames.count(40));
    // Left strips are stored mirrored; the left pick-up poses are stored as read.
    EXPECT_EQ(art.leftFrames.at(24)->pixel(10, 200), pack.leftWalk[0]->pixel(373, 200));
    // Frame 81 is pick-up pose 1, the second of frames 80 to 85.
    EXPECT_EQ(*art.leftFrames.at(81),
              *FetchArt::loadPickup(FetchCharacter::pebbo, QStringLiteral("strawberry"), PickupFacing::left)[1]);
    for (const auto &[frame, image] : art.leftBites)
        EXPECT_TRUE(art.masks.contains(image.get())) << frame;

    NestDecodedPack shortWalk = pack;
    // With one left-walk frame fewer (15) the pack is refused.
    shortWalk.leftWalk.pop_back();
    EXPECT_TRUE(refused([&] { FetchArt::load(shortWalk); }));
}

} // namespace
} // namespace pebbo
