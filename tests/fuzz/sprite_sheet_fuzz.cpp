// The sprite-sheet decoders on PNG bytes: the first byte picks the decoder, the rest is the sheet.
#include "fuzz_target.h"

#include "store/sprite_sheet.h"
#include "store/transfer_error.h"

using namespace pebbo;

namespace {

// The first byte modulo decoderCount picks the entry; inspection runs the sheet inspections rather
// than a decoder.
enum Decoder { drawn, realistic, extended, walkStrip, runStrip, inspection, smallGrid, decoderCount };

// The grid the cheap slot decodes: two photographic cells side by side.
bool isSmallGrid(QSize size)
{
    // Accepts exactly two photographic cells across and one down.
    return size == QSize(2 * SpriteSheet::photoCell, SpriteSheet::photoCell);
}

// Requires exactly count frames, each a square of side pixels in premultiplied RGBA, with its last
// row and last pixel readable.
void requireFrames(const Frames &frames, size_t count, int side)
{
    fuzz::require(frames.size() == count, "a decoder returned another number of frames");
    for (const Image &frame : frames) {
        fuzz::require(frame && !frame->isNull() && frame->width() == side && frame->height() == side,
                      "a frame of the wrong size");
        fuzz::require(frame->format() == QImage::Format_RGBA8888_Premultiplied, "a frame in another format");
        // Every pixel of the frame must be readable.
        fuzz::require(frame->constScanLine(side - 1) != nullptr, "a frame without its last row");
        (void)frame->pixel(side - 1, side - 1);
    }
}

// The 16 and 8 passed to the strip decoder are the frame counts that expectedCount requires of the
// walk and run strips.
Frames decode(Decoder decoder, const QByteArray &sheet)
{
    switch (decoder) {
    case drawn:
        return SpriteSheet::decode(sheet, false);
    case realistic:
        return SpriteSheet::decodeRealistic(sheet);
    case extended:
        return SpriteSheet::decodeExtended(sheet, Residency::Shared);
    case walkStrip:
        return SpriteSheet::decodeDirectionalWalk(sheet, 16);
    case runStrip:
        return SpriteSheet::decodeDirectionalWalk(sheet, 8);
    case smallGrid:
        return SpriteSheet::decodePhotographicGrid(sheet, SpriteSheet::directionalByteLimit, isSmallGrid, 2, 2,
                                                   Residency::Resident);
    case inspection:
    // Inspection is handled before any decode and never reaches this switch.
    case decoderCount:
        break;
    }
    return {};
}

// The number of frames each decoder must return.
size_t expectedCount(Decoder decoder)
{
    switch (decoder) {
    case drawn:
        return 20;
    case realistic:
        return 32;
    case extended:
        return 80;
    case walkStrip:
        return 16;
    case runStrip:
        return 8;
    case smallGrid:
        return 2;
    case inspection:
    case decoderCount:
        break;
    }
    return 0;
}

} // namespace

PEBBO_FUZZ_TARGET(sprite_sheet)
{
    if (size < 1)
        return 0;
    const Decoder decoder = Decoder(data[0] % decoderCount);
    const QByteArray sheet = fuzz::bytes(data + 1, size - 1);
    if (decoder == inspection) {
        // Bitwise | rather than ||, so all three inspections run on every input, the last one with
        // a size check that accepts anything.
        const bool passed =
            SpriteSheet::inspectPhotographic(sheet, SpriteSheet::extendedByteLimit, SpriteSheet::isExtendedSize) |
            SpriteSheet::inspectPhotographic(sheet, SpriteSheet::directionalByteLimit, isSmallGrid) |
            SpriteSheet::inspectPhotographic(sheet, SpriteSheet::directionalByteLimit, [](QSize) { return true; });
        if (passed)
            fuzz::accepted();
        return 0;
    }
    Frames frames;
    try {
        frames = decode(decoder, sheet);
    } catch (const TransferError &error) {
        fuzz::require(error.kind() == TransferError::Kind::invalid, "a refused sheet reported as another error");
        return 0;
    }
    // Drawn frames are drawnCanvas pixels on a side; every other decoder's frames are photoCell.
    requireFrames(frames, expectedCount(decoder),
                  decoder == drawn ? SpriteSheet::drawnCanvas : SpriteSheet::photoCell);
    fuzz::accepted();
    return 0;
}
