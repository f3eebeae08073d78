/*
 * Exercises NestDecodedPack::decode, which turns a ready pack's atlas PNG, its optional left walk
 * and run strips and an optional local gait overlay into lists of shared frame images, each with a
 * packed hit mask and opaque bounds looked up by image pointer. The fixture writes sheet bytes
 * into a temporary folder and builds packs and gaits around those files, while failure() reduces a
 * decode to the NestHTTPError kind it threw. The tests pin down exact mask bits and bounds,
 * per-frame offsets, sheet size and byte limits, refused formats, strip and overlay handling,
 * agreement with a whole-sheet decode, frame identity and all-or-nothing failure.
 */
#include "pack_fixture.h"
#include "qt_printers.h"
#include "whole_decode_fixture.h"

#include "core/crypto.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

class NestDecodedPackTest : public ::testing::Test {
protected:
    // Writes the bytes under `name` in the temporary folder, replacing any earlier file of that
    // name, and returns the path; a failed open is recorded as a test failure but the path is
    // still returned.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A ready pack of `frameCount` frames of `size` whose atlas is `atlas`.
    NestReadyPack ready(const QImage &atlas, qint64 frameCount, qint64 size = 256,
                        std::optional<QMap<QString, QList<qint64>>> offsets = std::nullopt)
    {
        // Both outfit assets share the same PNG bytes, and the offsets go only onto the natural
        // outfit, which is the one the pack selects.
        const QByteArray bytes = png(atlas);
        NestClothes natural = clothes(assetFor(bytes, hexID(1)), assetFor(bytes, hexID(2)));
        natural.frameOffsets = std::move(offsets);
        NestReadyPack pack;
        pack.manifest = testManifest(hexID(0xabc), 1, {{QStringLiteral("natural"), natural}}, frameCount, size);
        pack.outfit = QStringLiteral("natural");
        // The counter gives every atlas its own file, so a later ready() never overwrites the
        // atlas of a pack built earlier in the same test.
        pack.atlas = write(QStringLiteral("atlas-%1.png").arg(++m_files), bytes);
        return pack;
    }

    // A development walk and run overlay of 28 frames over this sheet.
    LocalDesktopGait gaitOf(const QByteArray &sheet)
    {
        // Frames 0–15 form walk and 16–27 form run, eight to a row at 256 pixels; the gait keeps
        // both the file path and the bytes, and its hash is taken from those bytes.
        LocalDesktopGait gait;
        gait.atlas = write(QStringLiteral("gait.png"), sheet);
        gait.sha256 = Crypto::sha256Hex(sheet);
        gait.sheet = sheet;
        gait.manifest.previewOnly = true;
        gait.manifest.frameSize = 256;
        gait.manifest.columns = 8;
        gait.manifest.frameCount = 28;
        NestAnimation walk, run;
        for (int i = 0; i < 16; ++i)
            walk.frames.append(i);
        for (int i = 16; i < 28; ++i)
            run.frames.append(i);
        walk.strideLength = run.strideLength = 0.5;
        gait.manifest.animations = {{QStringLiteral("walk"), walk}, {QStringLiteral("run"), run}};
        return gait;
    }

    // Only NestHTTPError is caught; any other exception, such as the PrivateFileError for a
    // missing file, passes out to the test.
    static std::optional<NestHTTPError::Kind> failure(const NestReadyPack &pack,
                                                      const std::optional<LocalDesktopGait> &gait = std::nullopt)
    {
        try {
            NestDecodedPack::decode(pack, gait);
        } catch (const NestHTTPError &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir folder;
    int m_files = 0;
};

// Adapts sheetImage's cell painter to one that gets only the cell's top-left corner, so tests can
// place pixels relative to the frame's origin.
QImage cellPainted(int columns, int count, int size, const std::function<void(QImage &, int, QPoint)> &paint)
{
    return sheetImage(columns, count, size, [&](QImage &sheet, int index, const QRect &cell) {
        paint(sheet, index, cell.topLeft());
    });
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST_F(NestDecodedPackTest, OnePixelFrameMaskAndBounds)
{
    const NestReadyPack pack = ready(cellPainted(4, 1, 256, [](QImage &sheet, int, QPoint origin) {
        sheet.setPixelColor(origin + QPoint(5, 2), QColor(10, 20, 30, 255));
    }), 1);
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    ASSERT_EQ(decoded.frames.size(), 1u);
    const Image frame = decoded.frames[0];
    EXPECT_EQ(frame->size(), QSize(256, 256));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    const QByteArray mask = decoded.hitMaskOf(frame.get());
    // A 256×256 frame needs 65536 bits, so 8192 bytes. Pixel (5, 2) is bit 2·256+5 = 517, which is
    // byte 64, bit 5, giving 0x20: bits run row by row with the lowest bit first.
    ASSERT_EQ(mask.size(), 8192);
    EXPECT_EQ(uchar(mask[64]), 0x20);
    EXPECT_EQ(mask.count('\0'), 8191);
    EXPECT_EQ(decoded.opaqueBoundsOf(frame.get()), QRectF(5, 2, 1, 1));
    // With no strips and no gait, these stay empty and the ready pack is carried through
    // unchanged.
    EXPECT_TRUE(decoded.leftWalk.empty());
    EXPECT_TRUE(decoded.leftRun.empty());
    EXPECT_TRUE(decoded.localGaitAnimations.isEmpty());
    EXPECT_EQ(decoded.localGaitSHA256, std::nullopt);
    EXPECT_EQ(decoded.ready, pack);

    // Identity, not pixels: a copy has no entry.
    const Image copy = std::make_shared<const QImage>(frame->copy());
    EXPECT_TRUE(decoded.hitMaskOf(copy.get()).isEmpty());
    EXPECT_EQ(decoded.opaqueBoundsOf(copy.get()), std::nullopt);
}

TEST_F(NestDecodedPackTest, AlphaThresholdAndEmptyFrames)
{
    const NestReadyPack pack = ready(cellPainted(4, 2, 256, [](QImage &sheet, int index, QPoint origin) {
        if (index == 0) {
            // Alpha 38 stays out of the mask while alpha 39 counts: pixel (1, 0) is bit 1 of byte
            // 0, giving 0x02, and the bounds hold that pixel alone.
            sheet.setPixelColor(origin + QPoint(0, 0), QColor(255, 255, 255, 38));
            sheet.setPixelColor(origin + QPoint(1, 0), QColor(255, 255, 255, 39));
        }
    }), 2);
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    ASSERT_EQ(decoded.frames.size(), 2u);
    const Image first = decoded.frames[0];
    const QByteArray threshold = decoded.hitMaskOf(first.get());
    EXPECT_EQ(uchar(threshold[0]), 0x02);
    EXPECT_EQ(decoded.opaqueBoundsOf(first.get()), QRectF(1, 0, 1, 1));
    const Image second = decoded.frames[1];
    const QByteArray empty = decoded.hitMaskOf(second.get());
    EXPECT_EQ(empty, QByteArray(8192, '\0'));
    // A frame with nothing opaque gets an all-zero mask and an empty rectangle placed at the
    // frame's far corner, (256, 256), not at the origin.
    EXPECT_EQ(decoded.opaqueBoundsOf(second.get()), QRectF(256, 256, 0, 0));
}

TEST_F(NestDecodedPackTest, FrameOffsetsShiftOnlyTheirFrame)
{
    const QImage atlas = cellPainted(4, 4, 256, [](QImage &sheet, int index, QPoint origin) {
        QPainter painter(&sheet);
        painter.fillRect(QRect(origin, QSize(256, 256)), QColor::fromHsv(index * 60, 200, 200));
    });
    const NestDecodedPack plain = NestDecodedPack::decode(ready(atlas, 4), std::nullopt);
    // Keys are frame indices written as strings; frame 1 gets a zero offset and frame 3 moves 10
    // right and 5 up.
    const NestDecodedPack moved = NestDecodedPack::decode(
        ready(atlas, 4, 256, QMap<QString, QList<qint64>>{{QStringLiteral("1"), {0, 0}}, {QStringLiteral("3"), {10, -5}}}),
        std::nullopt);
    // Frames 0–2 come out identical to the plain decode, the zero-offset frame 1 included.
    for (int index : {0, 1, 2})
        EXPECT_EQ(*moved.frames[size_t(index)], *plain.frames[size_t(index)]) << index;

    const Image movedFrame = moved.frames[3];
    const QImage &shifted = *movedFrame;
    EXPECT_EQ(shifted.size(), QSize(256, 256));
    EXPECT_EQ(alphaAt(shifted, 9, 100), 0);     // the band uncovered on the left
    EXPECT_EQ(alphaAt(shifted, 100, 251), 0);   // and at the bottom
    EXPECT_EQ(alphaAt(shifted, 10, 250), 255);
    EXPECT_EQ(alphaAt(shifted, 255, 0), 255);
    // Shifting by (10, −5) puts source pixel (0, 5) at (10, 0), and the opaque area shrinks to
    // 256−10 = 246 wide and 256−5 = 251 high.
    EXPECT_EQ(shifted.pixel(10, 0), plain.frames[3]->pixel(0, 5));
    EXPECT_EQ(moved.opaqueBoundsOf(movedFrame.get()), QRectF(10, 0, 246, 251));
}

TEST_F(NestDecodedPackTest, SheetSizeMustMatchTheManifest)
{
    // At four columns, 10 frames need three rows, so sheets drawn for 10 or 12 frames have the
    // expected height; 16 frames give four rows, and 256-pixel cells against a 384 frame size give
    // the wrong dimensions, so both are invalid.
    EXPECT_EQ(failure(ready(sheetImage(4, 10, 384), 10, 384)), std::nullopt);
    EXPECT_EQ(failure(ready(sheetImage(4, 12, 384), 10, 384)), std::nullopt) << "three rows either way";
    EXPECT_EQ(failure(ready(sheetImage(4, 16, 384), 10, 384)), NestHTTPError::Kind::invalid);
    EXPECT_EQ(failure(ready(sheetImage(4, 10, 256), 10, 384)), NestHTTPError::Kind::invalid);
}

TEST_F(NestDecodedPackTest, RefusesWhatIsNotAPNGWithAlpha)
{
    NestReadyPack pack = ready(sheetImage(4, 1, 256), 1);
    // The opaque RGB32 copy, a JPEG, plain text and a PNG cut after 200 bytes are each refused as
    // invalid.
    const QImage opaque = sheetImage(4, 1, 256).convertToFormat(QImage::Format_RGB32);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(sheetImage(4, 1, 256).save(&buffer, "JPEG"));
    }
    for (const QByteArray &bytes : {jpeg, png(opaque), QByteArray("not a picture"), png(sheetImage(4, 1, 256)).left(200)}) {
        pack.atlas = write(QStringLiteral("refused.png"), bytes);
        EXPECT_EQ(failure(pack), NestHTTPError::Kind::invalid);
    }
    // A missing file is not an invalid sheet: reading it fails with PrivateFileError instead.
    pack.atlas = folder.filePath(QStringLiteral("missing.png"));
    EXPECT_THROW(NestDecodedPack::decode(pack, std::nullopt), PrivateFileError);
}

TEST_F(NestDecodedPackTest, SheetByteLimit)
{
    NestReadyPack pack = ready(sheetImage(4, 1, 256), 1);
    QFile atlas(pack.atlas);
    ASSERT_TRUE(atlas.open(QIODevice::ReadOnly));
    const QByteArray bytes = atlas.readAll();
    atlas.close();
    // Bytes after the end of a PNG are never read as picture data; the padding is a hole in the file.
    for (const qint64 size : {NestDecodedPack::sheetLimit, NestDecodedPack::sheetLimit + 1}) {
        pack.atlas = write(QStringLiteral("padded-%1.png").arg(size), bytes);
        // QFile::resize pads the copy with zero bytes up to `size`; exactly sheetLimit bytes still
        // decode, and one byte more is refused as invalid.
        ASSERT_TRUE(QFile::resize(pack.atlas, size));
        EXPECT_EQ(failure(pack), size == NestDecodedPack::sheetLimit ? std::nullopt
                                                                     : std::optional(NestHTTPError::Kind::invalid));
    }
}

TEST_F(NestDecodedPackTest, LeftStripsFollowTheirAnimations)
{
    NestReadyPack pack = ready(sheetImage(4, 8, 256), 8);
    // The test manifest gives walk 8 frames and run 4, so the strips are drawn with exactly those
    // counts.
    ASSERT_EQ(pack.manifest.animations.value(QStringLiteral("walk")).frames.size(), 8);
    ASSERT_EQ(pack.manifest.animations.value(QStringLiteral("run")).frames.size(), 4);
    pack.leftWalk = write(QStringLiteral("walk.png"), png(sheetImage(4, 8, 256)));
    pack.leftRun = write(QStringLiteral("run.png"), png(sheetImage(4, 4, 256)));
    const NestDecodedPack decoded = NestDecodedPack::decode(pack, std::nullopt);
    EXPECT_EQ(decoded.leftWalk.size(), 8u);
    EXPECT_EQ(decoded.leftRun.size(), 4u);
    // Every image of the three lists has its mask and bounds.
    for (const NestFrameList *list : {&decoded.frames, &decoded.leftWalk, &decoded.leftRun}) {
        for (const Image &image : *list) {
            EXPECT_EQ(decoded.hitMaskOf(image.get()).size(), 8192);
            // Each cell of a default sheetImage yields a 128-pixel opaque square at (64, 64), in
            // the main frames and in both strips alike.
            EXPECT_EQ(decoded.opaqueBoundsOf(image.get()), QRectF(64, 64, 128, 128));
        }
    }

    // A walk strip of the wrong height for its animation is refused.
    pack.leftWalk = write(QStringLiteral("short.png"), png(sheetImage(4, 4, 256)));
    EXPECT_EQ(failure(pack), NestHTTPError::Kind::invalid);
}

TEST_F(NestDecodedPackTest, OverlayFramesAreAppended)
{
    NestReadyPack pack = ready(sheetImage(4, 8, 256), 8);
    pack.leftWalk = write(QStringLiteral("walk.png"), png(sheetImage(4, 8, 256)));
    LocalDesktopGait gait = gaitOf(png(sheetImage(8, 28, 256)));

    const NestDecodedPack decoded = NestDecodedPack::decode(pack, gait);
    // The 28 gait frames follow the pack's 8, and the left walk strip set on the pack is not
    // decoded when a gait is given.
    ASSERT_EQ(decoded.frames.size(), 8u + 28u);
    EXPECT_TRUE(decoded.leftWalk.empty());
    EXPECT_TRUE(decoded.leftRun.empty());
    QList<qint64> expectedWalk;
    for (int i = 8; i < 24; ++i)
        expectedWalk.append(i);
    // Gait frame indices move past the pack's frames: walk 0–15 becomes 8–23, and run starts at 16
    // + 8 = 24.
    EXPECT_EQ(decoded.localGaitAnimations.value(QStringLiteral("walk")).frames, expectedWalk);
    EXPECT_EQ(decoded.localGaitAnimations.value(QStringLiteral("run")).frames.first(), 24);
    EXPECT_EQ(decoded.localGaitSHA256, gait.sha256);
    for (const Image &image : decoded.frames)
        EXPECT_FALSE(decoded.hitMaskOf(image.get()).isEmpty());

    // The verified bytes are decoded, not the file, which may have changed since.
    write(QStringLiteral("gait.png"), "changed after the check");
    EXPECT_EQ(NestDecodedPack::decode(pack, gait).frames.size(), 36u);

    // The overlay sheet is read at the pack's frame size.
    gait.sheet = png(sheetImage(8, 28, 128));
    EXPECT_EQ(failure(pack, gait), NestHTTPError::Kind::invalid);
}

namespace {

// Round patches whose alpha falls off through the hit threshold, a pixel at alpha 1 and one at 38 on
// the cell's edges, a little different in every cell.
void paintSoftEdges(QImage &sheet, int index, const QRect &cell)
{
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(cell.center(), cell.width() / 3.0);
    glow.setColorAt(0, QColor(200, 120, 40, 255));
    glow.setColorAt(0.7, QColor(90, 160, 220, 39));
    glow.setColorAt(1, QColor(10, 10, 10, 0));
    painter.setBrush(glow);
    painter.setPen(Qt::NoPen);
    // The ellipse's insets vary with index % 7 and index % 5, so neighbouring cells differ in
    // shape.
    painter.drawEllipse(QRectF(cell).adjusted(3 * (index % 7), 10.5, -20, -5.25 * (index % 5)));
    painter.end();
    // Both single pixels stay below the alpha of 39 that first counts in
    // AlphaThresholdAndEmptyFrames; the alpha-1 pixel moves along the top row with the index.
    sheet.setPixelColor(cell.topLeft() + QPoint(index % cell.width(), 0), QColor(255, 0, 0, 1));
    sheet.setPixelColor(cell.bottomRight(), QColor(0, 255, 0, 38));
}

} // namespace

// Frames made from a pack's compact cells are what decoding each sheet whole gives, pixel for pixel,
// and the pack answers for each with the mask and bounds worked out from those pixels.
TEST_F(NestDecodedPackTest, CompactFramesAreTheWholeDecode)
{
    using Offsets = QMap<QString, QList<qint64>>;
    // Each case picks the frame count and size, the painter (empty for the default), optional
    // offsets, and whether to add left strips or a gait overlay.
    struct Case {
        const char *name;
        int count;
        int size;
        CellPainter paint;
        std::optional<Offsets> offsets;
        bool strips;
        bool overlay;
    };
    // The moved frames include quarter-frame shifts and a one-pixel shift, and the 512-pixel case
    // moves frame 1 a quarter frame right and down.
    const QList<Case> cases{
        {"squares of their own colours", 10, 256, {}, std::nullopt, false, false},
        {"soft edges", 6, 384, paintSoftEdges, std::nullopt, false, false},
        {"moved frames",
         8,
         256,
         paintSoftEdges,
         Offsets{{"0", {0, 0}}, {"2", {64, -64}}, {"5", {-64, 30}}, {"7", {-1, 1}}},
         false,
         false},
        {"left strips", 8, 256, paintSoftEdges, std::nullopt, true, false},
        {"an overlay", 8, 256, paintSoftEdges, std::nullopt, false, true},
        {"512 pixels", 2, 512, paintSoftEdges, Offsets{{"1", {128, 128}}}, false, false},
    };
    for (const Case &c : cases) {
        NestReadyPack pack = ready(sheetImage(4, c.count, c.size, c.paint), c.count, c.size, c.offsets);
        // Starting the painter three cells on makes the strips and the overlay differ from the
        // atlas cells they would otherwise repeat.
        const auto shiftedPainter = [&c](QImage &sheet, int index, const QRect &cell) {
            paintSoftEdges(sheet, index + 3, cell);
        };
        if (c.strips) {
            pack.leftWalk = write(QStringLiteral("walk.png"), png(sheetImage(4, 8, c.size, shiftedPainter)));
            pack.leftRun = write(QStringLiteral("run.png"), png(sheetImage(4, 4, c.size, shiftedPainter)));
        }
        std::optional<LocalDesktopGait> gait;
        if (c.overlay)
            gait = gaitOf(png(sheetImage(8, 28, c.size, shiftedPainter)));

        const NestDecodedPack decoded = NestDecodedPack::decode(pack, gait);
        // WholeDecode::of gives the reference frames, taken by decoding each sheet whole; an empty
        // string from differenceFromWhole means no difference was found for that list.
        const WholeDecode whole = WholeDecode::of(pack, gait);
        EXPECT_EQ(differenceFromWhole(decoded, decoded.frames, whole.frames), QString()) << c.name;
        EXPECT_EQ(differenceFromWhole(decoded, decoded.leftWalk, whole.leftWalk), QString()) << c.name;
        EXPECT_EQ(differenceFromWhole(decoded, decoded.leftRun, whole.leftRun), QString()) << c.name;
        // Strips are decoded only when the case supplies them, and then the walk strip always has
        // eight frames.
        EXPECT_EQ(decoded.leftWalk.size(), c.strips ? 8u : 0u) << c.name;
    }
}

// A frame is the same image while anyone holds it, and its mask answers only for that image: a copy,
// or a frame made again once the first was let go, is another image.
TEST_F(NestDecodedPackTest, AFrameIsOneImageWhileHeld)
{
    const NestDecodedPack decoded = NestDecodedPack::decode(ready(sheetImage(4, 4, 256), 4), std::nullopt);
    // Copying the decoded pack shares its frame pointers, so a mask looked up through the copy
    // matches the original list's own mask at index 2.
    const NestDecodedPack copy = decoded;
    const Image held = decoded.frames[2];
    EXPECT_EQ(decoded.frames[2], held);
    EXPECT_EQ(copy.frames[2], held) << "copies share their frames";
    EXPECT_NE(decoded.frames[1], held);
    EXPECT_EQ(copy.hitMaskOf(held.get()), decoded.frames.hitMask(2));

    // `pixels` is a separate QImage with the same content; its address has no entry, so a lookup
    // through it finds nothing.
    const QImage pixels = *decoded.frames[3];
    const Image again = decoded.frames[3];
    EXPECT_EQ(*again, pixels) << "made again with the same pixels";
    EXPECT_EQ(decoded.opaqueBoundsOf(again.get()), decoded.frames.opaqueBounds(3));
    EXPECT_EQ(decoded.opaqueBoundsOf(&pixels), std::nullopt);
}

// A sheet that turns out broken anywhere fails the whole decode, whichever sheet it is: there is
// never a pack with some of its frames.
TEST_F(NestDecodedPackTest, ABrokenSheetFailsTheWholeDecode)
{
    // The good pack decodes with all three sheets, the baseline that each damaged variant departs
    // from by a single sheet.
    NestReadyPack good = ready(sheetImage(4, 8, 256, paintSoftEdges), 8);
    const QByteArray strip = png(sheetImage(4, 8, 256, paintSoftEdges));
    good.leftWalk = write(QStringLiteral("walk.png"), strip);
    good.leftRun = write(QStringLiteral("run.png"), png(sheetImage(4, 4, 256, paintSoftEdges)));
    ASSERT_EQ(failure(good), std::nullopt);

    // The pixels near the end of a sheet's data, damaged: the header and the first rows still read.
    const auto damaged = [](QByteArray bytes) {
        // XORs 28 bytes ending twelve before the IEND tag, which leaves the last four data bytes
        // of the preceding chunk, its CRC and IEND's length field untouched.
        const qsizetype end = bytes.lastIndexOf("IEND");
        for (qsizetype i = end - 40; i < end - 12; ++i)
            bytes[i] = char(uchar(bytes[i]) ^ 0x5A);
        return bytes;
    };
    const auto readBytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Each variant damages exactly one sheet: the atlas, the walk strip or the run strip.
    NestReadyPack atlas = good;
    atlas.atlas = write(QStringLiteral("atlas-damaged.png"), damaged(readBytes(good.atlas)));
    NestReadyPack walk = good;
    walk.leftWalk = write(QStringLiteral("walk-damaged.png"), damaged(strip));
    NestReadyPack run = good;
    run.leftRun = write(QStringLiteral("run-damaged.png"), damaged(readBytes(*good.leftRun)));
    for (const NestReadyPack &pack : {atlas, walk, run})
        EXPECT_EQ(failure(pack), NestHTTPError::Kind::invalid);

    // The overlay is checked without strips, since the decoded strips come out empty whenever a
    // gait is given.
    NestReadyPack plain = good;
    plain.leftWalk.reset();
    plain.leftRun.reset();
    ASSERT_EQ(failure(plain, gaitOf(png(sheetImage(8, 28, 256, paintSoftEdges)))), std::nullopt);
    EXPECT_EQ(failure(plain, gaitOf(damaged(png(sheetImage(8, 28, 256, paintSoftEdges))))),
              NestHTTPError::Kind::invalid);
}
