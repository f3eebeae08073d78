/*
 * Compares CompactSheet, built by SpriteSheet::decodeCompact, with the whole-image photographic
 * decoder and pins down how it decodes lazily. Frames must equal the whole decoder's cells pixel
 * for pixel as premultiplied RGBA8888, and indices outside the sheet give null. The inputs the
 * photographic decoders refuse must throw TransferError here too. Further cases cover later rows
 * decoding on demand, damage beyond the first rows, frame identity while held, subsets, deflated
 * storage and per-sheet keys.
 */
#include "store/compact_sheet.h"
#include "store/sprite_sheet.h"
#include "store/sprite_sheet_fixture.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace pebbo {
namespace {

using namespace pebbo::testing;

// 50331648 bytes is 48 MiB, the ceiling on encoded input wherever a case is not about the limit
// itself.
constexpr qsizetype kLimit = 50331648;

// Accepts only a 2-by-2 grid of 384-pixel cells: 2 × 384 = 768 on both axes.
bool isTwoByTwo(QSize size)
{
    return size == QSize(768, 768);
}

// Accepts only 8 columns by 10 rows of 384-pixel cells: 8 × 384 = 3072 wide and 10 × 384 = 3840
// tall.
bool isEightByTen(QSize size)
{
    return size == QSize(3072, 3840);
}

// Four cells whose poses cover every alpha value in varied colours, with transparent rows and columns
// around them, so that premultiplication and the spans are both exercised.
QImage gradedSheet(QImage::Format format)
{
    QImage sheet(768, 768, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    for (int cell = 0; cell < 4; ++cell) {
        const int left = (cell % 2) * 384, top = (cell / 2) * 384;
        for (int y = 30 + cell * 7; y < 330; ++y) {
            // Each row starts at a column shifted by y % 13, so the transparent margin is ragged,
            // and each cell ends at a different column.
            for (int x = 20 + (y % 13); x < 300 + cell * 11; ++x) {
                // Alpha walks through 0 to 255 along each row, so fully transparent pixels also
                // appear inside the pose.
                const int alpha = (x * 7 + y * 3 + cell * 50) % 256;
                sheet.setPixel(left + x, top + y,
                               qRgba((x * 5 + cell * 40) % 256, (y * 3) % 256, (x + y) % 256, alpha));
            }
        }
    }
    return sheet.convertToFormat(format);
}

TEST(CompactSheet, FramesAreTheCellsOfTheWholeImageDecoder)
{
    const struct {
        const char *name;
        QImage image;
    } cases[] = {
        {"8-bit RGBA, read row by row", gradedSheet(QImage::Format_ARGB32)},
        {"16-bit RGBA, read whole", gradedSheet(QImage::Format_RGBA64)},
        {"palette with transparency, read whole",
         gradedSheet(QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = encodePng(c.image);
        const Frames whole = SpriteSheet::decodePhotographicGrid(png, kLimit, isTwoByTwo, 2, 4, Residency::Shared);
        const CompactSheet compact = SpriteSheet::decodeCompact(png, kLimit, isTwoByTwo, 2, 4, 1);
        ASSERT_EQ(compact.count(), 4);
        EXPECT_EQ(compact.side(), 384);
        for (int cell = 0; cell < 4; ++cell) {
            const Image frame = compact.frame(cell);
            ASSERT_TRUE(frame);
            // Whatever the PNG's depth or palette, frames come out in this one format.
            EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
            EXPECT_TRUE(*frame == *whole[size_t(cell)]) << "cell " << cell;
        }
        EXPECT_EQ(compact.frame(4), nullptr);
        EXPECT_EQ(compact.frame(-1), nullptr);
    }
}

TEST(CompactSheet, RefusesWhatThePhotographicDecodersRefuse)
{
    QImage opaque = photoSheet(2, 2, false);
    const struct {
        const char *name;
        QByteArray bytes;
        qsizetype limit;
    } cases[] = {
        {"a JPEG", encodeJpeg(photoSheet(2, 2)), kLimit},
        {"a PNG one pixel too wide", encodePng(photoSheet(2, 2).copy(0, 0, 769, 768)), kLimit},
        {"a PNG without alpha", encodePng(opaque), kLimit},
        {"bytes over the limit", photoSheetPng(2, 2), photoSheetPng(2, 2).size() - 1},
        {"a PNG cut short in its header", photoSheetPng(2, 2).left(40), kLimit},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(SpriteSheet::decodeCompact(c.bytes, c.limit, isTwoByTwo, 2, 4, 4), TransferError) << c.name;
    }
    // A limit exactly equal to the byte count is accepted, so the limit is inclusive.
    EXPECT_NO_THROW(SpriteSheet::decodeCompact(photoSheetPng(2, 2), photoSheetPng(2, 2).size(), isTwoByTwo, 2, 4, 4));
}

TEST(CompactSheet, LaterRowsOfCellsDecodeWhenTheirCellsAreFirstAskedFor)
{
    // Decoded with these arguments, the sheet at first holds only its first row of eight cells, as
    // the byte count below shows.
    const CompactSheet sheet = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 8);
    EXPECT_FALSE(sheet.isComplete());
    const qsizetype firstRow = sheet.pixelBytes();
    // Each pose of the fixture is one 256 x 256 block: only those pixels are kept.
    EXPECT_EQ(firstRow, 8 * 256 * 256 * 4);
    EXPECT_EQ(cellShown(*sheet.frame(5)), 5);
    // Cell 5 lies in the first row, so asking for it decodes nothing more.
    EXPECT_EQ(sheet.pixelBytes(), firstRow);

    // Asking for the last cell decodes every remaining row: 80 poses × 262,144 bytes is
    // 20,971,520.
    EXPECT_EQ(cellShown(*sheet.frame(79)), 79);
    EXPECT_TRUE(sheet.isComplete());
    EXPECT_EQ(sheet.pixelBytes(), 80 * 256 * 256 * 4);
    for (int cell : {0, 17, 40, 63})
        EXPECT_EQ(cellShown(*sheet.frame(cell)), cell);
}

TEST(CompactSheet, ASheetBrokenPastItsFirstRowsFailsOnlyForTheCellsBeyond)
{
    QByteArray damaged = photoSheetPng(8, 10);
    // Late in the image data: a chunk checksum there fails long after the first row of cells.
    for (qsizetype at = damaged.size() * 8 / 10; at < damaged.size() * 8 / 10 + 64; ++at)
        damaged[at] = char(damaged[at] ^ 0x5A);
    // Decoding still returns a sheet because the damage lies after the first row of cells.
    const CompactSheet sheet = SpriteSheet::decodeCompact(damaged, kLimit, isEightByTen, 8, 80, 8);
    EXPECT_EQ(cellShown(*sheet.frame(3)), 3);
    // Reaching cell 79 runs into the damage, so that cell yields null and the sheet is marked
    // failed.
    EXPECT_EQ(sheet.frame(79), nullptr);
    EXPECT_TRUE(sheet.hasFailed());
    EXPECT_FALSE(sheet.isComplete());
    // What was decoded before the damage stays.
    EXPECT_EQ(cellShown(*sheet.frame(3)), 3);
    // A non-const copy is needed to call decodeCells. The copy carries the failure, so decoding
    // all 80 cells still reports false.
    EXPECT_FALSE(CompactSheet(sheet).decodeCells(80));
}

TEST(CompactSheet, AFrameStaysOneImageWhileItIsHeld)
{
    const CompactSheet sheet = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 80);
    const Image held = sheet.frame(5);
    std::weak_ptr<const QImage> dropped = sheet.frame(6);
    for (int cell = 10; cell < 30; ++cell)
        sheet.frame(cell);
    // The held frame comes back as the same pointer, not as a fresh decode.
    EXPECT_EQ(sheet.frame(5), held);
    EXPECT_TRUE(dropped.expired()); // nobody held it: it was not kept
    const Image again = sheet.frame(6);
    EXPECT_EQ(cellShown(*again), 6);
    EXPECT_EQ(sheet.frame(6), again);
}

TEST(CompactSheet, SubsetKeepsTheChosenCellsInOrder)
{
    const CompactSheet sheet = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 8);
    // Indices may repeat. The result lists them in the given order and already holds all its
    // cells.
    const CompactSheet chosen = sheet.subset({42, 3, 42});
    ASSERT_EQ(chosen.count(), 3);
    EXPECT_TRUE(chosen.isComplete());
    EXPECT_EQ(cellShown(*chosen.frame(0)), 42);
    EXPECT_EQ(cellShown(*chosen.frame(1)), 3);
    EXPECT_TRUE(*chosen.frame(2) == *sheet.frame(42));
    // Three cells of 256 × 256 × 4 bytes, with the repeated cell counted in full, make 786,432.
    EXPECT_EQ(chosen.pixelBytes(), 3 * 256 * 256 * 4);
}

// Deflated cells make the same frames in less memory; a sheet still decoding cannot be deflated.
TEST(CompactSheet, DeflatedCellsMakeTheSameFrames)
{
    const QByteArray png = encodePng(gradedSheet(QImage::Format_ARGB32));
    const CompactSheet spans = SpriteSheet::decodeCompact(png, kLimit, isTwoByTwo, 2, 4, 4);
    CompactSheet deflated = SpriteSheet::decodeCompact(png, kLimit, isTwoByTwo, 2, 4, 4);
    // On a complete sheet deflating succeeds, and it must shrink the stored pixels.
    ASSERT_TRUE(deflated.deflateCells());
    EXPECT_LT(deflated.pixelBytes(), spans.pixelBytes());
    for (int cell = 0; cell < 4; ++cell) {
        const Image frame = deflated.frame(cell);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(*frame == *spans.frame(cell)) << "cell " << cell;
        EXPECT_EQ(deflated.frame(cell), frame) << "the same image while held";
    }
    const CompactSheet chosen = deflated.subset({3, 1});
    EXPECT_TRUE(*chosen.frame(0) == *spans.frame(3));
    EXPECT_TRUE(*chosen.frame(1) == *spans.frame(1));

    CompactSheet partial = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 8);
    // Only the first row is decoded, so deflating is refused until decodeCells(80) fills in the
    // rest.
    EXPECT_FALSE(partial.deflateCells());
    EXPECT_TRUE(partial.decodeCells(80));
    EXPECT_TRUE(partial.deflateCells());
    EXPECT_EQ(cellShown(*partial.frame(57)), 57);
}

// A sheet that keeps no recent frames lets a frame go as soon as nobody holds it; whether an image is
// the frame of a cell is asked of the very image, never of a copy of it.
TEST(CompactSheet, OwnersThatHoldTheirFramesNeedNoRecentOnes)
{
    CompactSheet sheet = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 80);
    sheet.keepRecentFrames(0);
    std::weak_ptr<const QImage> dropped = sheet.frame(6);
    EXPECT_TRUE(dropped.expired());

    const Image held = sheet.frame(5);
    // The key read from the held image matches the key the sheet gives for cell 5, and
    // isCurrentFrame accepts it for that cell alone.
    EXPECT_EQ(CompactSheet::cellKey(*held), sheet.keyOf(5));
    EXPECT_TRUE(sheet.isCurrentFrame(5, *held));
    EXPECT_FALSE(sheet.isCurrentFrame(4, *held));
    const QImage copy = *held;
    EXPECT_FALSE(sheet.isCurrentFrame(5, copy));
    // A second sheet decoded from the same bytes gets different keys, so it does not claim the
    // first sheet's frame.
    const CompactSheet other = SpriteSheet::decodeCompact(photoSheetPng(8, 10), kLimit, isEightByTen, 8, 80, 80);
    EXPECT_NE(other.keyOf(5), sheet.keyOf(5));
    EXPECT_FALSE(other.isCurrentFrame(5, *held));
}

} // namespace
} // namespace pebbo
