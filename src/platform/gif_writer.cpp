/*
 * Encodes a list of QImages as a looping animated GIF with giflib. GifWriter::write opens a
 * QSaveFile and gives giflib a callback that writes into it. It then writes the screen descriptor
 * and a looping application block. Each frame is quantized to its own palette and written with its
 * own graphics control block. The target file is only replaced once giflib has closed without
 * error and the save is committed.
 */
#include "platform/gif_writer.h"

#include <QFile>
#include <QSaveFile>

#include <gif_lib.h>

#include <vector>

namespace pebbo {

namespace {

// Palette slot kept for pixels under half alpha. quantize limits giflib to 255 colours to leave it
// free, and writeFrame names it as the transparent colour.
constexpr int kTransparentIndex = 255;

// giflib's output callback: UserData is the QSaveFile passed to EGifOpen in write, and the return
// value is the count QIODevice::write reports.
int writeToDevice(GifFileType *gif, const GifByteType *bytes, int length)
{
    auto *file = static_cast<QSaveFile *>(gif->UserData);
    return int(file->write(reinterpret_cast<const char *>(bytes), length));
}

// One frame as row-major palette indices, one byte per pixel, plus the 256-entry colour map they
// index.
struct IndexedFrame {
    std::vector<GifByteType> pixels;
    std::vector<GifColorType> colors;
};

// Quantizes to at most 255 colours and keeps index 255 for transparent pixels.
bool quantize(const QImage &source, int width, int height, IndexedFrame &out)
{
    // Every frame is stretched, ignoring aspect ratio, to the first frame's size. ARGB32 makes
    // each scan line an array of QRgb.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32).scaled(width, height);
    const size_t count = size_t(width) * size_t(height);
    std::vector<GifByteType> red(count), green(count), blue(count);
    std::vector<bool> transparent(count);
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            red[i] = GifByteType(qRed(line[x]));
            green[i] = GifByteType(qGreen(line[x]));
            blue[i] = GifByteType(qBlue(line[x]));
            // Alpha 127 counts as transparent; alpha 128 stays opaque with its colour.
            transparent[i] = qAlpha(line[x]) < 128;
        }
    }
    // In and out: giflib reads the wanted palette size and writes back the count it used. Unused
    // slots of the 256-entry map stay black.
    int colorCount = 255;
    out.colors.assign(256, GifColorType{0, 0, 0});
    out.pixels.assign(count, 0);
    if (GifQuantizeBuffer(unsigned(width), unsigned(height), &colorCount, red.data(), green.data(), blue.data(),
                          out.pixels.data(), out.colors.data())
        == GIF_ERROR)
        return false;
    // Done after quantizing, because giflib also indexes the transparent pixels.
    for (size_t i = 0; i < count; ++i) {
        if (transparent[i])
            out.pixels[i] = kTransparentIndex;
    }
    return true;
}

bool writeFrame(GifFileType *gif, const IndexedFrame &frame, int width, int height, int delayHundredths)
{
    GraphicsControlBlock control{};
    // Clears the frame's area before the next frame, so the previous frame does not show through
    // transparent pixels.
    control.DisposalMode = DISPOSE_BACKGROUND;
    control.DelayTime = delayHundredths;
    control.TransparentColor = kTransparentIndex;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_ERROR)
        return false;
    // The map is freed right after the descriptor is written, whether or not that succeeded.
    ColorMapObject *map = GifMakeMapObject(256, frame.colors.data());
    const bool ok = map && EGifPutImageDesc(gif, 0, 0, width, height, false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok)
        return false;
    for (int y = 0; y < height; ++y) {
        // Row y starts y*width bytes in; for example, row 2 of a 10-wide frame starts at byte 20.
        auto *row = const_cast<GifByteType *>(frame.pixels.data() + size_t(y) * size_t(width));
        if (EGifPutLine(gif, row, width) == GIF_ERROR)
            return false;
    }
    return true;
}

} // namespace

bool GifWriter::write(const QString &path, const QList<QImage> &frames, int delayHundredths)
{
    // The first frame fixes the canvas size, so it must exist and be non-null.
    if (frames.isEmpty() || frames.first().isNull())
        return false;
    const int width = frames.first().width();
    const int height = frames.first().height();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    int error = 0;
    GifFileType *gif = EGifOpen(&file, writeToDevice, &error);
    if (!gif)
        return false;
    // true selects GIF89, which the graphics control and application extensions need.
    EGifSetGifVersion(gif, true);
    // No global colour map, since every frame brings its own.
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) != GIF_ERROR;
    // NETSCAPE2.0 application block: loop forever.
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR
         && EGifPutExtensionBlock(gif, sizeof netscape, netscape) != GIF_ERROR
         && EGifPutExtensionBlock(gif, sizeof loop, loop) != GIF_ERROR && EGifPutExtensionTrailer(gif) != GIF_ERROR;
    for (const QImage &image : frames) {
        IndexedFrame frame;
        // Once ok is false, && skips quantizing and writing, and the break ends the loop.
        ok = ok && quantize(image, width, height, frame) && writeFrame(gif, frame, width, height, delayHundredths);
        if (!ok)
            break;
    }
    // The close runs even after a failure, because it is evaluated before ok. A close error also
    // fails the write.
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    // An uncommitted QSaveFile is discarded, which leaves any existing file at path untouched.
    return ok && file.commit();
}

} // namespace pebbo
