/*
 * Tests SpriteSheet's decoders for drawn and photographic sheets. Drawn sheets are built by
 * DrawnSheet, with brown poses on a magenta ground. The tests check that the ground is keyed out,
 * that each pose is scaled from its group's reference pose into a 380-pixel frame, and the rules
 * on sheet and pose sizes. Photographic decoders cut 384-pixel cells from PNGs with an alpha
 * channel and refuse wrong formats, sizes, counts and oversized input; refusesAsInvalid checks for
 * the invalid TransferError. Further tests cover inspectPhotographic, residentCopy, and frames
 * outliving the rest of their decode.
 */
#include "store/sprite_sheet.h"
#include "store/sprite_sheet_fixture.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <array>
#include <functional>

namespace pebbo {
namespace {

using namespace pebbo::testing;

// True when the call refuses its input with the decoders' one error.
bool refusesAsInvalid(const std::function<void()> &call)
{
    // Only an invalid TransferError counts. Any other exception propagates and fails the test, and
    // a call that returns normally yields false.
    try {
        call();
    } catch (const TransferError &error) {
        return error == TransferError(TransferError::Kind::invalid);
    }
    return false;
}

const QColor kMagenta(255, 0, 255);
const QColor kBrown(120, 80, 50);

QRect drawnCell(int cell, QSize size)
{
    // These are the same row fractions as drawnSheetPng. At 800 pixels, cell 0 spans x 0 to 200
    // and y 0 to 206 (0.258 × 800 = 206.4, truncated); at 1200 pixels, the first row is 309 tall.
    static constexpr std::array<double, 6> rows{0, 0.258, 0.431, 0.637, 0.817, 1.0};
    const int c = cell % 4, r = cell / 4;
    const int x0 = int(c * size.width() * 0.25), x1 = int((c + 1) * size.width() * 0.25);
    const int y0 = int(rows[r] * size.height()), y1 = int(rows[r + 1] * size.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// A drawn sheet on a magenta ground: pose k is a brown block of poses[k] pixels, 10 pixels in from its
// cell's top-left corner. Without alpha, as such sheets usually come.
struct DrawnSheet {
    QSize size{800, 800};
    std::array<QSize, 20> poses;
    int inset = 10;

    DrawnSheet() { poses.fill(QSize(60, 60)); }

    // Pose k starts inset pixels below and to the right of its cell's top-left corner.
    QPoint poseOrigin(int cell) const { return drawnCell(cell, size).topLeft() + QPoint(inset, inset); }

    QImage image(QImage::Format format = QImage::Format_RGB32) const
    {
        QImage sheet(size, format);
        sheet.fill(kMagenta);
        QPainter painter(&sheet);
        for (int k = 0; k < 20; ++k)
            painter.fillRect(QRect(poseOrigin(k), poses[size_t(k)]), kBrown);
        return sheet;
    }
};

QColor at(const Image &frame, int x, int y)
{
    return frame->pixelColor(x, y);
}

// Opaque extent of a frame along one row or one column.
int opaqueRun(const QImage &frame, bool alongRow, int line)
{
    int count = 0;
    const int length = alongRow ? frame.width() : frame.height();
    for (int i = 0; i < length; ++i)
        count += (alongRow ? frame.pixelColor(i, line) : frame.pixelColor(line, i)).alpha() > 0;
    return count;
}

TEST(SpriteSheet, KeysOutTheDrawnBackgroundAndSoftensOnlyTheFringe)
{
    DrawnSheet sheet;
    sheet.size = QSize(1200, 1200); // a first row of 309 pixels
    sheet.inset = 2;
    sheet.poses[0] = QSize(200, 305); // the reference height itself: drawn at scale 1
    QImage image = sheet.image();
    const QPoint pose = sheet.poseOrigin(0);
    const struct {
        QPoint where;
        QColor colour;
    } painted[] = {
        {{50, 50}, kMagenta},
        {{100, 100}, QColor(200, 180, 230)},
        {{100, 120}, QColor(60, 20, 40)},
        {{100, 140}, QColor(250, 100, 140)},
        {{0, 150}, QColor(200, 100, 115)},   // on the figure's left edge, next to the ground
        {{100, 160}, QColor(200, 100, 115)}, // inside the figure
    };
    for (const auto &p : painted)
        image.setPixelColor(pose + p.where, p.colour);

    const Frames frames = SpriteSheet::decode(encodePng(image), false);
    ASSERT_EQ(frames.size(), 20u);
    const Image &frame = frames[0];
    EXPECT_EQ(frame->size(), QSize(380, 380));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    // Scale 1, centred, standing 8 pixels above the bottom: pose pixel (x, y) lands at (90 + x, 67 + y).
    const QPoint origin(90, 67);
    // The pose is 200 wide, so (380 − 200) / 2 = 90; it is 305 tall and stands 8 above the bottom,
    // so 380 − 8 − 305 = 67.
    EXPECT_EQ(at(frame, 0, 0).alpha(), 0);
    EXPECT_EQ(at(frame, 89, 200).alpha(), 0);
    EXPECT_EQ(at(frame, 90 + 199, 67 + 304), kBrown);
    EXPECT_EQ(at(frame, 90 + 200, 67 + 304).alpha(), 0);
    EXPECT_EQ(at(frame, 150, 66).alpha(), 0);
    EXPECT_EQ(at(frame, 150, 67 + 305).alpha(), 0);

    // Magenta inside the figure is keyed out too, while colours near it are kept exactly.
    EXPECT_EQ(frame->pixelColor(origin + QPoint(50, 50)).alpha(), 0);
    EXPECT_EQ(frame->pixelColor(origin + QPoint(100, 100)), QColor(200, 180, 230));
    EXPECT_EQ(frame->pixelColor(origin + QPoint(100, 120)), QColor(60, 20, 40));
    EXPECT_EQ(frame->pixelColor(origin + QPoint(100, 140)), QColor(250, 100, 140));
    // Only the pixel beside the ground is softened: its blue falls from 115 to 103, while the same
    // colour inside the figure keeps 115.
    EXPECT_EQ(frame->pixelColor(origin + QPoint(0, 150)), QColor(200, 100, 103));
    EXPECT_EQ(frame->pixelColor(origin + QPoint(100, 160)), QColor(200, 100, 115));
}

TEST(SpriteSheet, DrawnGroupsTakeTheirScaleFromTheReferencePose)
{
    DrawnSheet sheet;
    sheet.poses[0] = QSize(60, 100); // row 1 reference height: scale 3.05
    sheet.poses[2] = QSize(60, 200); // twice as tall: 610 pixels, cut off at the top
    sheet.poses[4] = QSize(100, 60); // row 2 reference width: scale 3.5
    sheet.poses[5] = QSize(50, 40);
    sheet.poses[14] = QSize(140, 50); // row 4, second half: reference width, scale 2.5
    sheet.poses[15] = QSize(70, 100);
    // The scales imply a reference height of 305 and a reference width of 350: 305 / 100 = 3.05,
    // 350 / 100 = 3.5 and 350 / 140 = 2.5.
    const Frames frames = SpriteSheet::decode(encodePng(sheet.image()), false);
    ASSERT_EQ(frames.size(), 20u);

    EXPECT_EQ(at(frames[0], 190, 66).alpha(), 0);
    EXPECT_EQ(at(frames[0], 190, 67).alpha(), 255);
    // Pose 0 becomes 305 tall, and its top sits at y 67, as in the scale-1 test.
    EXPECT_EQ(opaqueRun(*frames[0], false, 190), 305);

    // At 3.05, pose 2 is 610 tall, more than the frame, so it keeps the same baseline (last opaque
    // row 371) and is cut at the top; its width is 60 × 3.05 = 183.
    EXPECT_EQ(at(frames[2], 190, 0).alpha(), 255);
    EXPECT_EQ(at(frames[2], 190, 371).alpha(), 255);
    EXPECT_EQ(at(frames[2], 190, 372).alpha(), 0);
    EXPECT_NEAR(opaqueRun(*frames[2], true, 200), 183, 1);

    // At 3.5, pose 5 becomes 50 × 3.5 = 175 wide and 40 × 3.5 = 140 tall; at 2.5, pose 15 becomes
    // 175 wide and 250 tall.
    EXPECT_NEAR(opaqueRun(*frames[5], true, 371), 175, 1);
    EXPECT_NEAR(opaqueRun(*frames[5], false, 190), 140, 1);
    EXPECT_NEAR(opaqueRun(*frames[15], true, 371), 175, 1);
    EXPECT_NEAR(opaqueRun(*frames[15], false, 190), 250, 1);
    // Unrelated groups keep their own scale: the third row's reference is itself.
    EXPECT_EQ(opaqueRun(*frames[8], false, 190), 305);
}

TEST(SpriteSheet, EveryDrawnPoseMustSpanAtLeast32Pixels)
{
    const struct {
        QSize pose;
        bool accepted;
    } cases[] = {
        {QSize(32, 60), true},
        {QSize(31, 60), false},
        {QSize(60, 32), true},
        {QSize(60, 31), false},
    };
    // Either side of a single pose falling below 32 pixels refuses the whole sheet.
    for (const auto &c : cases) {
        DrawnSheet sheet;
        sheet.poses[7] = c.pose;
        const QByteArray bytes = encodePng(sheet.image());
        EXPECT_EQ(refusesAsInvalid([&] { SpriteSheet::decode(bytes, false); }), !c.accepted)
            << c.pose.width() << "x" << c.pose.height();
    }
    DrawnSheet empty;
    QImage image = empty.image();
    // Painting cell 19 magenta leaves that pose empty.
    QPainter(&image).fillRect(drawnCell(19, image.size()), kMagenta);
    EXPECT_TRUE(refusesAsInvalid([&] { SpriteSheet::decode(encodePng(image), false); }));
}

TEST(SpriteSheet, DrawnSheetSizeRules)
{
    const struct {
        QSize size;
        bool accepted;
    } cases[] = {
        {QSize(800, 800), true},   {QSize(799, 800), false},  {QSize(800, 799), false},
        {QSize(4097, 800), false}, {QSize(800, 4097), false}, {QSize(1000, 4096), true},
    };
    // Both sides need at least 800 and at most 4096 pixels, and the sheet need not be square.
    for (const auto &c : cases) {
        DrawnSheet sheet;
        sheet.size = c.size;
        const QByteArray bytes = encodePng(sheet.image());
        EXPECT_EQ(refusesAsInvalid([&] { SpriteSheet::decode(bytes, false); }), !c.accepted)
            << c.size.width() << "x" << c.size.height();
    }
    DrawnSheet sheet;
    // A JPEG of an accepted size is still refused.
    EXPECT_TRUE(refusesAsInvalid([&] { SpriteSheet::decode(encodeJpeg(sheet.image()), false); }));
}

// The largest drawn sheet, with 16-bit channels, needs exactly Qt's default allocation ceiling.
TEST(SpriteSheet, LargestDrawnSheetIsNotRefusedByTheImageAllocationLimit)
{
    DrawnSheet sheet;
    sheet.size = QSize(4096, 4096);
    // RGBA64 takes 8 bytes per pixel, so the decoded sheet is 4096 × 4096 × 8 = 134,217,728 bytes.
    const QByteArray bytes = encodePng(sheet.image(QImage::Format_RGBA64));
    ASSERT_LE(bytes.size(), SpriteSheet::drawnByteLimit);
    const Frames frames = SpriteSheet::decode(bytes, false);
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(at(frames[0], 190, 371), kBrown);
}

using Decoder = std::function<Frames(const QByteArray &)>;

const Decoder kRealistic = [](const QByteArray &b) { return SpriteSheet::decodeRealistic(b); };
const Decoder kExtended = [](const QByteArray &b) {
    return SpriteSheet::decodeExtended(b, Residency::Shared);
};
const Decoder kExtendedResident = [](const QByteArray &b) {
    return SpriteSheet::decodeExtended(b, Residency::Resident);
};
const Decoder kWalk16 = [](const QByteArray &b) { return SpriteSheet::decodeDirectionalWalk(b, 16); };
const Decoder kRun8 = [](const QByteArray &b) { return SpriteSheet::decodeDirectionalWalk(b, 8); };

// A GIF signature, then width and height as little-endian 16-bit values, then 64 zero bytes:
// enough to report the right size without any image data.
QByteArray gifHeader(int width, int height)
{
    QByteArray gif("GIF89a");
    gif.append(char(width & 0xFF))
        .append(char(width >> 8))
        .append(char(height & 0xFF))
        .append(char(height >> 8));
    gif.append(QByteArray(64, '\0'));
    return gif;
}

// A cheap sheet with an alpha channel: one transparent palette entry.
QImage transparentSheet(int width, int height)
{
    // An indexed image whose one colour is fully transparent has an alpha channel, so refusals in
    // these cases come from size alone.
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0)});
    image.fill(0);
    return image;
}

TEST(SpriteSheet, PhotographicDecodersCutEveryCellInOrder)
{
    const struct {
        const char *name;
        Decoder decoder;
        int columns, rows;
    } cases[] = {
        {"realistic", kRealistic, 4, 8},
        {"extended", kExtended, 8, 10},
        {"extended resident", kExtendedResident, 8, 10},
        {"walk", kWalk16, 4, 4},
        {"run", kRun8, 4, 2},
    };
    for (const auto &c : cases) {
        // Realistic 4 × 8 cells is 1536 by 3072 pixels and extended 8 × 10 is 3072 by 3840; the
        // walk strip is 4 × 4 cells and the run strip 4 × 2.
        const Frames frames = c.decoder(photoSheetPng(c.columns, c.rows));
        ASSERT_EQ(int(frames.size()), c.columns * c.rows) << c.name;
        for (int k = 0; k < int(frames.size()); ++k) {
            ASSERT_EQ(frames[size_t(k)]->size(), QSize(384, 384)) << c.name;
            ASSERT_EQ(frames[size_t(k)]->format(), QImage::Format_RGBA8888_Premultiplied) << c.name;
            ASSERT_EQ(cellShown(*frames[size_t(k)]), k) << c.name;
            // (10, 10) lies outside the block, which starts 64 pixels in, so it must be
            // transparent.
            ASSERT_EQ(frames[size_t(k)]->pixelColor(10, 10).alpha(), 0) << c.name;
        }
    }
}

TEST(SpriteSheet, PhotographicDecodersRefuseWrongKindsAndSizes)
{
    const struct {
        const char *name;
        Decoder decoder;
        QByteArray bytes;
    } cases[] = {
        {"jpeg of the right size", kRealistic, encodeJpeg(photoSheet(4, 8, false))},
        {"gif of the right size", kRealistic, gifHeader(1536, 3072)},
        {"one pixel narrower", kRealistic, encodePng(transparentSheet(1535, 3072))},
        {"one pixel wider", kRealistic, encodePng(transparentSheet(1537, 3072))},
        {"one pixel shorter", kRealistic, encodePng(transparentSheet(1536, 3071))},
        {"without alpha", kRealistic, photoSheetPng(4, 8, false)},
        {"extended one pixel narrower", kExtended, encodePng(transparentSheet(3071, 3840))},
        {"extended one pixel taller", kExtended, encodePng(transparentSheet(3072, 3841))},
        {"extended without alpha", kExtended, photoSheetPng(8, 10, false)},
        {"extended given a photographic sheet", kExtended, photoSheetPng(4, 8)},
        {"walk strip of run height", kWalk16, photoSheetPng(4, 2)},
        {"run strip of walk height", kRun8, photoSheetPng(4, 4)},
        {"strip without alpha", kRun8, photoSheetPng(4, 2, false)},
        {"not an image", kExtended, QByteArray("\x89PNG\r\n\x1a\nnot really", 18)},
        {"empty", kRealistic, QByteArray()},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(refusesAsInvalid([&] { c.decoder(c.bytes); })) << c.name;

    const QByteArray strip = photoSheetPng(4, 2);
    // The run strip holds 8 cells, and every other count listed, including 0, is refused.
    for (int count : {0, 4, 7, 9, 12, 32})
        EXPECT_TRUE(refusesAsInvalid([&] { SpriteSheet::decodeDirectionalWalk(strip, count); })) << count;
}

TEST(SpriteSheet, ByteLimitsAdmitTheLimitAndRefuseOneByteMore)
{
    DrawnSheet drawn;
    const struct {
        const char *name;
        Decoder decoder;
        QByteArray sheet;
        qsizetype limit;
    } cases[] = {
        {"drawn", [](const QByteArray &b) { return SpriteSheet::decode(b, false); }, encodePng(drawn.image()),
         12582912},
        {"realistic", kRealistic, photoSheetPng(4, 8), 25165824},
        {"extended", kExtended, photoSheetPng(8, 10), 50331648},
        {"walk", kWalk16, photoSheetPng(4, 4), 16777216},
    };
    for (const auto &c : cases) {
        // Padded to exactly the limit, each sheet still decodes; the frame counts 20, 32, 80 and
        // 16 are all multiples of 4. The limits are 12, 24, 48 and 16 MiB.
        EXPECT_EQ(c.decoder(paddedTo(c.sheet, c.limit)).size() % 4, 0u) << c.name;
        EXPECT_TRUE(refusesAsInvalid([&] { c.decoder(paddedTo(c.sheet, c.limit + 1)); })) << c.name;
    }
}

TEST(SpriteSheet, InspectionFindsWhatDecodingWouldRefuse)
{
    const auto oneCell = [](QSize size) { return size == QSize(384, 384); };
    const QByteArray good = photoSheetPng(1, 1);
    QByteArray flipped = good;
    // Flipping one bit 20 bytes past the IDAT type damages the compressed data without changing
    // the length.
    const qsizetype data = flipped.indexOf("IDAT");
    flipped[data + 20] = char(flipped[data + 20] ^ 0x01);
    QByteArray withoutEnd = good;
    // The IEND chunk is 12 bytes: length, type and CRC.
    withoutEnd.chop(12);
    const struct {
        const char *name;
        QByteArray bytes;
        qsizetype limit;
        bool accepted;
    } cases[] = {
        {"whole sheet", good, good.size(), true},
        {"bytes after the end chunk", paddedTo(good, good.size() + 100), good.size() + 100, true},
        {"one byte over the limit", good, good.size() - 1, false},
        {"truncated", good.left(good.size() / 2), good.size(), false},
        {"without end chunk", withoutEnd, good.size(), false},
        {"damaged image data", flipped, good.size(), false},
        {"without alpha", photoSheetPng(1, 1, false), good.size() * 2, false},
        {"other size", photoSheetPng(2, 1), 50331648, false},
        {"jpeg", encodeJpeg(photoSheet(1, 1)), 50331648, false},
        {"empty", QByteArray(), 10, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpriteSheet::inspectPhotographic(c.bytes, c.limit, oneCell), c.accepted) << c.name;
    // A PNG of the right size whose only colour is a transparent palette entry is accepted, so
    // inspection does not demand true-colour input.
    EXPECT_TRUE(SpriteSheet::inspectPhotographic(encodePng(transparentSheet(384, 384)), 1 << 20, oneCell));
}

TEST(SpriteSheet, ResidentCopyOwnsItsPixels)
{
    QImage source = photoSheet(1, 1);
    const QImage copy = SpriteSheet::residentCopy(source);
    EXPECT_EQ(copy.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(copy.size(), source.size());
    EXPECT_EQ(cellShown(copy), 0);

    const QImage premultipliedSource = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage second = SpriteSheet::residentCopy(premultipliedSource);
    // Even when the source is already in the target format, the copy gets its own pixel buffer
    // with equal content.
    EXPECT_NE(second.constBits(), premultipliedSource.constBits());
    EXPECT_EQ(second, premultipliedSource);

    EXPECT_TRUE(refusesAsInvalid([] { SpriteSheet::residentCopy(QImage()); }));
}

TEST(SpriteSheet, FramesOutliveEverythingElseOfTheirDecode)
{
    Image kept;
    {
        Frames frames = SpriteSheet::decodeExtended(photoSheetPng(8, 10), Residency::Shared);
        // Frame 79 is the last cell of the 8 × 10 sheet, and it must stay valid after the vector
        // and everything else from the decode are gone.
        kept = frames[79];
    }
    EXPECT_EQ(cellShown(*kept), 79);
    // Copying a corner reads the frame's pixels, which must still hold the transparent ground.
    EXPECT_EQ(kept->copy(0, 0, 4, 4).pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace pebbo
