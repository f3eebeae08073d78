/*
 * Checks the fetch and gait art on disk against the rules the game applies when it reads them.
 * Pickup poses and bite patches must be PNGs of bounded size with alpha, and their ball centres
 * must land exactly on FetchAnchors::mouth for the matching frame. Other tests rebuild dressed
 * rigs, paint carry frames from a base picture, a bite patch and a ball, and compare them with the
 * atlas walk frames. One test regenerates the whole fetch tree and compares its bytes with the
 * files the build wrote. The gait tests match the review catalog's SHA-256 pins to the DesktopGait
 * sheets and manifests and check the manifests' frame layout.
 */
#include "artgen/art_catalog.h"
#include "artgen/dog_animator.h"
#include "artgen/fetch_art.h"
#include "artgen/paint_kit.h"
#include "artgen/gait_sheets.h"
#include "artgen/sheet_writer.h"
#include "core/crypto.h"
#include "core/nest_manifest.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

using namespace pebbo;
using namespace pebbo::artgen;

namespace {

// The roots come from compile definitions, so every test reads whichever tree the build pointed it
// at.
QString fetchRoot() { return QStringLiteral(PEBBO_FETCH_ART_DIR); }
QString gaitRoot() { return QStringLiteral(PEBBO_GAIT_ART_DIR); }

// Gives an empty array when the file cannot be opened, so callers detect a missing file with
// isEmpty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result of loadFromData is ignored, so undecodable bytes give a null image that callers catch
// through isNull or a size check.
QImage decode(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image;
}

// True only for a finite number strictly between 0 and 1: 0.5 passes, while 0, 1.0, NaN and
// non-numbers fail.
bool fraction(const QJsonValue &v) { return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() > 0 && v.toDouble() < 1; }

// The pet is chosen by whether the path contains "dusto", so both strawberry folders are checked
// against Pebbo's anchors; each folder holds poses 000 to 005.
const QStringList kPickupFolders = {"Fetch/pickup-standing", "Fetch/dusto/pickup-standing",
                                    "Fetch/strawberry/pickup-standing", "Fetch/strawberry/pickup-left-normalized",
                                    "Fetch/dusto/stripe/pickup-standing"};

} // namespace

// Frames -1, 0, 40, 79 and 86 all give the same Pebbo point, so indexes outside the tabled walk
// (24..39) and pickup (80..85) frames share one point, and walkOffset at 40 is zero.
TEST(FetchAnchors, FollowTheCharacterTables)
{
    EXPECT_EQ(FetchAnchors::mouth(FetchPet::Pebbo, 24), QPointF(0.824067164179, 0.569078341014));
    const QPointF d29 = FetchAnchors::mouth(FetchPet::Dusto, 29) - QPointF(0.847092760181, 0.551817857143);
    // Measured in 384ths of the cell, Dusto's frame-29 anchor sits one pixel left of and six
    // pixels above the table value it is compared with.
    EXPECT_NEAR(d29.x(), -1 / 384.0, 1e-12);
    EXPECT_NEAR(d29.y(), -6 / 384.0, 1e-12);
    for (int k : {-1, 0, 40, 79, 86})
        EXPECT_EQ(FetchAnchors::mouth(FetchPet::Pebbo, k), QPointF(0.528294117647, 0.515845559846)) << k;
    EXPECT_EQ(FetchAnchors::mouth(FetchPet::Dusto, 80), QPointF(0.73815, 0.533175287532));
    EXPECT_EQ(FetchAnchors::mouth(FetchPet::Pebbo, 85), QPointF(0.799983333333, 0.908676948052));
    EXPECT_EQ(FetchAnchors::walkOffset(FetchPet::Pebbo, 40), QPointF());
}

TEST(FetchTree, PickupPosesHaveExactSizeAlphaAndAnOpaqueMouthOnTheAnchor)
{
    for (const QString &folder : kPickupFolders) {
        const FetchPet pet = folder.contains("dusto") ? FetchPet::Dusto : FetchPet::Pebbo;
        for (int n = 0; n < 6; ++n) {
            // arg(n, 3, 10, '0') pads to three digits, e.g. n = 3 in the first folder gives
            // ".../Fetch/pickup-standing/003.png".
            const QString path = QStringLiteral("%1/%2/%3.png").arg(fetchRoot(), folder).arg(n, 3, 10, QLatin1Char('0'));
            SCOPED_TRACE(qPrintable(path));
            const QByteArray bytes = readFile(path);
            ASSERT_FALSE(bytes.isEmpty());
            EXPECT_LE(bytes.size(), 2097151);
            const QImage image = decode(bytes);
            EXPECT_EQ(image.size(), QSize(384, 384));
            EXPECT_TRUE(image.hasAlphaChannel());
            // Pickup pose n is game frame 80 + n. The anchor is a fraction of the 384-pixel cell,
            // so scaling it by 384 gives pixel coordinates, which toPoint rounds.
            const QPoint mouth = (FetchAnchors::mouth(pet, 80 + n) * 384).toPoint();
            EXPECT_GT(qAlpha(image.pixel(mouth)), 200);
            // The corner pixel at (2, 2) must be fully transparent, so the pose never fills the
            // cell edge.
            EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
        }
    }
    // The ball must be square, clear at its corner and fully opaque at its centre.
    const QImage ball = decode(readFile(fetchRoot() + "/Fetch/tennis-ball.png"));
    EXPECT_EQ(ball.width(), ball.height());
    EXPECT_TRUE(ball.hasAlphaChannel());
    EXPECT_EQ(qAlpha(ball.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(ball.pixel(ball.width() / 2, ball.height() / 2)), 255);
}

// The rules the game applies when it reads bite art, on both characters' folders.
TEST(FetchTree, BiteLayoutsPassTheReadersRules)
{
    for (const char *folder : {"Fetch/bite", "Fetch/dusto/bite"}) {
        SCOPED_TRACE(folder);
        // The C string is wrapped in a QByteArray only so that contains can be used to choose the
        // pet.
        const FetchPet pet = QByteArray(folder).contains("dusto") ? FetchPet::Dusto : FetchPet::Pebbo;
        const QString dir = fetchRoot() + "/" + folder;
        const QJsonDocument layout = QJsonDocument::fromJson(readFile(dir + "/layout.json"));
        ASSERT_TRUE(layout.isArray());
        // Exactly eight entries; together with the set check after the loop, this forces indexes 0
        // to 7 to appear once each.
        ASSERT_EQ(layout.array().size(), 8);
        QSet<int> indices;
        for (const QJsonValue &entry : layout.array()) {
            const QJsonObject o = entry.toObject();
            ASSERT_TRUE(o.value("index").isDouble());
            const int index = o.value("index").toInt();
            indices.insert(index);
            const QJsonArray rect = o.value("rect").toArray();
            ASSERT_EQ(rect.size(), 4);
            for (const QJsonValue &v : rect)
                EXPECT_TRUE(fraction(v));
            // rect is x, y, width and height as fractions, so x + width and y + height must stay
            // within the unit square.
            EXPECT_LE(rect[0].toDouble() + rect[2].toDouble(), 1.0);
            EXPECT_LE(rect[1].toDouble() + rect[3].toDouble(), 1.0);
            const QJsonArray centre = o.value("ballCenter").toArray();
            ASSERT_EQ(centre.size(), 2);
            EXPECT_TRUE(fraction(centre[0]) && fraction(centre[1]));
            // The ball sits on the character's mouth anchor for the patch's first target frame.
            const int frame = index == 0 ? 24 : index == 1 ? 0 : index + 78;
            // The comparison is exact rather than near, so the layout must hold the same doubles
            // the anchor table returns. For example, index 4 maps to pickup frame 82, and index 1
            // maps to the sitting frame 0.
            EXPECT_EQ(QPointF(centre[0].toDouble(), centre[1].toDouble()), FetchAnchors::mouth(pet, frame));
            // ...and inside the patch.
            EXPECT_TRUE(QRectF(rect[0].toDouble(), rect[1].toDouble(), rect[2].toDouble(), rect[3].toDouble())
                            .contains(QPointF(centre[0].toDouble(), centre[1].toDouble())));
            // Each entry needs an image and a mask named after the padded index, e.g. index 2
            // needs "002.png" and "002-mask.png".
            for (const QString &name : {QStringLiteral("%1.png"), QStringLiteral("%1-mask.png")}) {
                const QByteArray bytes = readFile(dir + "/" + name.arg(index, 3, 10, QLatin1Char('0')));
                ASSERT_FALSE(bytes.isEmpty());
                EXPECT_LE(bytes.size(), 249999);
                const QImage image = decode(bytes);
                ASSERT_FALSE(image.isNull());
                EXPECT_LE(image.width(), 256);
                EXPECT_LE(image.height(), 256);
                EXPECT_TRUE(image.hasAlphaChannel());
            }
        }
        // A repeated index collapses in the set, so it fails this equality even though the entry
        // count was eight.
        EXPECT_EQ(indices, QSet<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST(FetchTree, CarryFramesShowTheBallInTheMouthAtEveryAnchor)
{
    const DogRig rig = dressedRig(Pet::Pebbo, *findOutfit(Pet::Pebbo, "natural"));
    const FetchArtPainter painter(rig, FetchPet::Pebbo);
    // Both the patches and the pickup poses are painted here from the rig, not read from disk.
    const std::vector<BitePatch> bites = painter.bitePatches();
    const std::vector<QImage> pickup = painter.pickupPoses();
    const QImage atlas = decode(readFile(QStringLiteral(PEBBO_ART_DIR "/Realistic/natural.png")));
    const QImage ball = FetchArtPainter::tennisBall();
    for (int k : {0, 24, 29, 39, 80, 85}) {
        SCOPED_TRACE(k);
        // For k of 80 or more the base is pickup pose k − 80; otherwise it is atlas cell k in 8
        // columns of 384 px. For example, k = 29 is column 5, row 3, with its origin at (1920,
        // 1152).
        const QImage base = k >= 80 ? pickup[size_t(k - 80)] : atlas.copy((k % 8) * 384, (k / 8) * 384, 384, 384);
        // The patch choice follows the layout's mapping: frame 0 uses patch 1, walk frames use
        // patch 0, and pickup frame k uses patch k − 78, e.g. 85 uses patch 7.
        const BitePatch &bite = bites[size_t(k == 0 ? 1 : k < 80 ? 0 : k - 78)];
        const QPointF offset = FetchAnchors::walkOffset(FetchPet::Pebbo, k);
        const QImage frame = carryFrame(base, bite, offset, ball);
        const QPoint centre = (FetchAnchors::mouth(FetchPet::Pebbo, k) * 384).toPoint();
        const QRgb c = frame.pixel(centre);
        // Tennis-ball yellow-green where the mouth is, and the dog's head drawn round it.
        EXPECT_GT(qGreen(c), qBlue(c) + 60);
        // The pixel 40 px above the mouth centre must be mostly opaque.
        EXPECT_GT(qAlpha(frame.pixel(centre + QPoint(0, -40))), 200);
    }
}

// The walk and sit pictures of both fetching dogs put the mouth on the game's anchors, so the bite patches
// only open the mouth: laid over every walk frame at its offset, and over the first frame, they leave the
// rest of the dog as drawn.
TEST(FetchTree, WalkFramesHoldTheMouthOnTheAnchorsAndTheBitePatchMatchesThem)
{
    // Each case pairs a rig (pet and outfit) with the anchor table it must match and its atlas
    // path under PEBBO_ART_DIR.
    struct Case {
        Pet pet;
        const char *outfit;
        FetchPet fetch;
        const char *atlas;
    };
    for (const Case &c : {Case{Pet::Pebbo, "natural", FetchPet::Pebbo, "Realistic/natural.png"},
                          Case{Pet::Pebbo, "strawberry", FetchPet::Pebbo, "Realistic/strawberry.png"},
                          Case{Pet::Dusto, "natural", FetchPet::Dusto, "Dusto/natural.png"},
                          Case{Pet::Dusto, "stripe", FetchPet::Dusto, "Dusto/stripe.png"}}) {
        SCOPED_TRACE(c.atlas);
        const DogRig rig = dressedRig(c.pet, *findOutfit(c.pet, c.outfit));
        const DogAnimator animator(rig);
        // Frames 24 to 39 are the walk cells. The solved mouth, in pixels, must lie within half a
        // pixel of the anchor on each axis.
        for (int k = 24; k < 40; ++k) {
            const DogPose pose = animator.cellPose(k);
            const QPointF mouth = rig.solve(pose).mouth;
            const QPointF anchor = FetchAnchors::mouth(c.fetch, k) * 384;
            EXPECT_NEAR(mouth.x(), anchor.x(), 0.5) << k;
            EXPECT_NEAR(mouth.y(), anchor.y(), 0.5) << k;
            // A natural neck, not one pulled out to reach.
            EXPECT_GT(pose.neckStretch, 0.85) << k;
            EXPECT_LT(pose.neckStretch, 1.3) << k;
        }
        // The first frame, a sitting dog, holds its mouth on the anchor as well.
        const DogPose sitting = animator.cellPose(0);
        // length of the difference vector bounds the distance itself, not each axis separately.
        EXPECT_LT(length(rig.solve(sitting).mouth - FetchAnchors::mouth(c.fetch, 0) * 384), 0.5);
        EXPECT_GT(sitting.neckStretch, 0.7);
        EXPECT_LT(sitting.neckStretch, 1.3);
        const std::vector<BitePatch> bites = FetchArtPainter(rig, c.fetch).bitePatches();
        for (int index : {0, 1}) {
            // The walk and sitting patches, indexes 0 and 1, may be at most 120 px on each side.
            EXPECT_LE(bites[size_t(index)].patch.width(), 120);
            EXPECT_LE(bites[size_t(index)].patch.height(), 120);
        }
        // Converting to ARGB32 makes the per-pixel reads below compare the base and the carry
        // frame in the same format.
        const QImage atlas = decode(readFile(QStringLiteral(PEBBO_ART_DIR "/") + c.atlas)).convertToFormat(QImage::Format_ARGB32);
        const QImage noBall = SheetWriter::canvas(QSize(8, 8));
        for (int k : {0, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}) {
            // Frame 0 takes the sitting patch 1 and every walk frame takes patch 0, as in the
            // layout mapping.
            const BitePatch &walk = bites[k == 0 ? 1 : 0];
            const QImage base = atlas.copy((k % 8) * 384, (k / 8) * 384, 384, 384);
            const QPointF offset = FetchAnchors::walkOffset(c.fetch, k);
            const QImage frame = carryFrame(base, walk, offset, noBall).convertToFormat(QImage::Format_ARGB32);
            // Along the patch's rim, outside the mouth, the carry frame is the walk frame itself.
            const QRect rim = QRectF((walk.rect.topLeft() + offset) * 384, walk.rect.size() * 384).toAlignedRect();
            // The rim is the patch rect shifted by the frame's walk offset and scaled to pixels;
            // toAlignedRect rounds outward to whole pixels.
            double difference = 0;
            int samples = 0;
            for (int y = rim.top(); y <= rim.bottom(); ++y) {
                for (int x = rim.left(); x <= rim.right(); ++x) {
                    // A pixel is sampled only if it lies within 12 px of any side of the rim and
                    // inside the 384-pixel cell, so parts of the rim that fall off the cell are
                    // skipped.
                    const bool edge = x - rim.left() < 12 || rim.right() - x < 12 || y - rim.top() < 12 || rim.bottom() - y < 12;
                    if (!edge || x < 0 || y < 0 || x >= 384 || y >= 384)
                        continue;
                    const QRgb a = frame.pixel(x, y), b = base.pixel(x, y);
                    // The sum of absolute channel differences, up to 1020 per pixel; the mean over
                    // the samples must stay below 8.
                    difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                  std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
                    ++samples;
                }
            }
            // This stops the division below by zero and fails when the whole rim falls outside the
            // cell.
            ASSERT_GT(samples, 0);
            // What remains is the resampling of sub-pixel offsets; a head or chest out of place costs more.
            EXPECT_LT(difference / samples, 8.0) << "frame " << k;
        }
    }
}

// Two runs of the generator give the same bytes: a fresh drawing here equals what the build wrote.
TEST(FetchTree, DrawingAgainGivesTheSameBytes)
{
    const DogRig pebbo = dressedRig(Pet::Pebbo, *findOutfit(Pet::Pebbo, "natural"));
    const DogRig strawberry = dressedRig(Pet::Pebbo, *findOutfit(Pet::Pebbo, "strawberry"));
    const DogRig dusto = dressedRig(Pet::Dusto, *findOutfit(Pet::Dusto, "natural"));
    const DogRig stripe = dressedRig(Pet::Dusto, *findOutfit(Pet::Dusto, "stripe"));
    // All four dressed rigs feed a single fetchTree call, which returns each file's path and
    // bytes.
    const std::vector<PackFile> files = fetchTree(FetchTreeInput{&pebbo, &strawberry, &dusto, &stripe});
    // This is one tennis ball, six poses for each of the five pickup folders, and 17 files for
    // each of the two bite folders (8 images, 8 masks and layout.json).
    EXPECT_EQ(files.size(), size_t(1 + 5 * 6 + 2 * 17));
    for (const PackFile &f : files)
        EXPECT_TRUE(readFile(fetchRoot() + "/" + f.path) == f.bytes) << qPrintable(f.path);
}

TEST(GaitReview, CatalogPinsEveryOverlayFileAndTheManifestsFollowTheRules)
{
    const QJsonObject catalog = QJsonDocument::fromJson(readFile(gaitRoot() + "/local-review.json")).object();
    EXPECT_TRUE(catalog.value("previewOnly").toBool());
    // Each of these catalog keys must hold a JSON object, not merely be present.
    for (const char *key : {"desktopGaitPets", "catSHA256", "catManifestSHA256", "desktopGaitSHA256",
                            "desktopGaitManifestSHA256"})
        EXPECT_TRUE(catalog.value(key).isObject()) << key;
    const QJsonObject pets = catalog.value("desktopGaitPets").toObject();
    EXPECT_EQ(pets.value(kZellPetId).toString(), "zell");
    EXPECT_EQ(pets.value(kWumiPetId).toString(), "wumi");
    for (const char *cat : {"zell", "wumi"}) {
        SCOPED_TRACE(cat);
        const QString dir = gaitRoot() + "/DesktopGait/" + cat;
        const QByteArray manifestBytes = readFile(dir + "/manifest.json");
        ASSERT_FALSE(manifestBytes.isEmpty());
        EXPECT_LE(manifestBytes.size(), 65535);
        // Each cat's manifest digest is pinned under desktopGaitManifestSHA256 and keyed by the
        // cat's name.
        EXPECT_EQ(catalog.value("desktopGaitManifestSHA256").toObject().value(cat).toString(),
                  Crypto::sha256Hex(manifestBytes));
        // One pinned sheet for every outfit of the cat's pack, and no other.
        const QJsonObject sheets = catalog.value("desktopGaitSHA256").toObject().value(cat).toObject();
        const QJsonObject pack = QJsonDocument::fromJson(readFile(QStringLiteral(PEBBO_NEST_PACKS_DIR "/") + cat + "/pack.json")).object();
        // QJsonObject keeps its keys sorted, so the lists are equal only when the pinned sheets
        // and the pack's outfits name the same set.
        EXPECT_EQ(sheets.keys(), pack.value("outfits").toObject().keys());
        EXPECT_EQ(sheets.size(), 9);
        QSet<QString> digests;
        for (const QString &outfit : sheets.keys()) {
            SCOPED_TRACE(qPrintable(outfit));
            const QByteArray sheet = readFile(dir + "/" + outfit + ".png");
            // Each sheet must stay within this byte limit.
            EXPECT_LE(sheet.size(), 16777215);
            EXPECT_EQ(sheets.value(outfit).toString(), Crypto::sha256Hex(sheet));
            digests.insert(Crypto::sha256Hex(sheet));
            const QImage image = decode(sheet);
            // A 3072 × 1536 sheet holds 8 columns by 4 rows of 384-pixel cells, which is 32 cells
            // for 28 frames.
            EXPECT_EQ(image.size(), QSize(3072, 1536));
            EXPECT_TRUE(image.hasAlphaChannel());
            // The last four cells of the last row stay empty: the sheet holds 28 frames.
            EXPECT_EQ(qAlpha(image.pixel(3072 - 192, 1536 - 192)), 0);
            // Cell 0 must show a figure more than 150 px wide.
            EXPECT_GT(SheetWriter::visibleBounds(image.copy(0, 0, 384, 384)).width(), 150);
        }
        EXPECT_EQ(digests.size(), sheets.size()) << "every garment has its own sheet";

        const QJsonObject m = QJsonDocument::fromJson(manifestBytes).object();
        EXPECT_TRUE(m.value("previewOnly").toBool());
        // The default of true means a missing key fails as well as a true one.
        EXPECT_FALSE(m.value("qualityApproved").toBool(true));
        EXPECT_EQ(m.value("frameSize").toInt(), 384);
        EXPECT_EQ(m.value("columns").toInt(), 8);
        EXPECT_EQ(m.value("frameCount").toInt(), 28);
        const QJsonObject animations = m.value("animations").toObject();
        // The animations must be exactly run and walk, which is the sorted key order.
        EXPECT_EQ(animations.keys(), QStringList({"run", "walk"}));
        for (const QString &name : animations.keys()) {
            const NestAnimation a = NestAnimation::fromJson(animations.value(name));
            // Walk uses frames 0 to 15 and run uses 16 to 27, filling the 28 frames in order.
            const int first = name == "walk" ? 0 : 16;
            ASSERT_EQ(a.frames.size(), name == "walk" ? 16 : 12);
            for (int i = 0; i < a.frames.size(); ++i)
                EXPECT_EQ(a.frames[i], first + i);
            EXPECT_TRUE(a.loop);
            EXPECT_GE(a.fps, 1);
            EXPECT_LE(a.fps, 30);
            ASSERT_TRUE(a.strideLength.has_value());
            EXPECT_GE(*a.strideLength, 0.08);
            EXPECT_LE(*a.strideLength, 1.5);
            EXPECT_FALSE(a.displayScale.has_value());
        }
    }
    // The GaitCandidate trees, which also include tamba, get lighter checks: the frame count, a
    // run stride, and the size of the natural sheet.
    for (const char *cat : {"zell", "tamba", "wumi"}) {
        const QJsonObject m = QJsonDocument::fromJson(readFile(gaitRoot() + "/GaitCandidate/" + cat + "/manifest.json")).object();
        EXPECT_EQ(m.value("frameCount").toInt(), 28) << cat;
        EXPECT_TRUE(m.value("animations").toObject().value("run").toObject().contains("strideLength")) << cat;
        EXPECT_EQ(decode(readFile(gaitRoot() + "/GaitCandidate/" + cat + "/natural.png")).size(), QSize(3072, 1536)) << cat;
    }
}
