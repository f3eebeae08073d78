/*
 * Builds the reference a decoded pack is compared against. Each sheet is converted to
 * premultiplied RGBA, cut into cells, and each cell is shifted by its outfit's per-frame offset;
 * every cell then gets a one-bit-per-pixel hit mask and its opaque bounds. WholeDecode::of does
 * this for the atlas, then either appends an overlay gait's cells or decodes the left walk and run
 * strips. differenceFromWhole walks a decoded frame list against those frames and reports the
 * first mismatch as text.
 */
#include "whole_decode_fixture.h"

#include <QPainter>

namespace pebbo::testing {

namespace {

using Offsets = QMap<QString, QList<qint64>>;

WholeFrame wholeFrame(QImage pixels, int size)
{
    // The mask holds one bit per pixel, rounded up to whole bytes: size 10 has 100 bits, so it
    // takes 13 bytes.
    WholeFrame frame{std::move(pixels), QByteArray((qsizetype(size) * size + 7) / 8, '\0'), QRectF()};
    // The bounds start inverted so the first opaque pixel sets all four edges; right stays -1 if
    // no pixel is opaque.
    int left = size, top = size, right = -1, bottom = -1;
    // Premultiplied RGBA bytes: alpha is the fourth of each pixel.
    for (int y = 0; y < size; ++y) {
        const uchar *line = frame.pixels.constScanLine(y);
        for (int x = 0; x < size; ++x) {
            // A pixel counts as opaque only when its alpha is strictly above alphaThreshold; alpha
            // equal to the threshold counts as clear.
            if (line[4 * x + 3] <= NestDecodedPack::alphaThreshold)
                continue;
            // Bits run row-major, least significant bit first: pixel (3, 1) in a size-10 frame is
            // bit 13, which is bit 5 of byte 1.
            const qsizetype bit = qsizetype(y) * size + x;
            frame.mask[bit / 8] = char(uchar(frame.mask[bit / 8]) | (1u << (bit % 8)));
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // An empty cell gets a zero-sized rectangle at (size, size); otherwise the edges are
    // inclusive, so opaque x from 2 to 4 gives a width of 3.
    frame.bounds = right < 0 ? QRectF(size, size, 0, 0) : QRectF(left, top, right - left + 1, bottom - top + 1);
    return frame;
}

std::vector<WholeFrame> cells(const QImage &decoded, int columns, int count, int size, const Offsets &offsets)
{
    // Converting once up front gives every cell the four-bytes-per-pixel layout that wholeFrame
    // reads alpha from.
    const QImage sheet = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<WholeFrame> frames;
    for (int index = 0; index < count; ++index) {
        QImage cell = sheet.copy((index % columns) * size, (index / columns) * size, size, size);
        // Offsets are keyed by the frame index as text; a missing key gives an empty list, which
        // means no move.
        const QList<qint64> offset = offsets.value(QString::number(index));
        // Only a two-value, non-zero offset redraws the cell; pixels pushed past the edge are
        // dropped, and the uncovered area stays transparent.
        if (offset.size() == 2 && offset != QList<qint64>{0, 0}) {
            QImage moved(size, size, QImage::Format_RGBA8888_Premultiplied);
            moved.fill(Qt::transparent);
            QPainter painter(&moved);
            painter.drawImage(QPoint(int(offset[0]), int(offset[1])), cell);
            painter.end();
            cell = moved;
        }
        frames.push_back(wholeFrame(cell, size));
    }
    return frames;
}

} // namespace

WholeDecode WholeDecode::of(const NestReadyPack &ready, const std::optional<LocalDesktopGait> &gait)
{
    const NestManifest &manifest = ready.manifest;
    const int size = int(manifest.frameSize);
    // Offsets come from the outfit the ready pack names; an unknown outfit, or one without
    // frameOffsets, gives none.
    const Offsets offsets = manifest.outfits.value(ready.outfit).frameOffsets.value_or(Offsets());
    WholeDecode whole;
    whole.frames = cells(QImage(ready.atlas), int(manifest.columns), int(manifest.frameCount), size, offsets);
    if (gait) {
        // The gait sheet is decoded from its file bytes with its own columns and frame count, but
        // with the pack's frame size and no offsets.
        const std::vector<WholeFrame> overlay = cells(QImage::fromData(gait->sheet), int(gait->manifest.columns),
                                                      int(gait->manifest.frameCount), size, {});
        whole.frames.insert(whole.frames.end(), overlay.begin(), overlay.end());
        // With an overlay the function returns here, so leftWalk and leftRun stay empty.
        return whole;
    }
    if (ready.leftWalk)
        whole.leftWalk = cells(QImage(*ready.leftWalk), 4, int(manifest.animations.value("walk").frames.size()), size, {});
    if (ready.leftRun)
        whole.leftRun = cells(QImage(*ready.leftRun), 4, int(manifest.animations.value("run").frames.size()), size, {});
    return whole;
}

QString differenceFromWhole(const NestDecodedPack &pack, const NestFrameList &list,
                            const std::vector<WholeFrame> &whole)
{
    // Counts are compared first so the loop can index both lists by the same position.
    if (list.size() != whole.size())
        return QStringLiteral("%1 frames instead of %2").arg(list.size()).arg(whole.size());
    for (size_t index = 0; index < whole.size(); ++index) {
        const Image frame = list.at(index);
        const QString at = QStringLiteral("frame %1: ").arg(index);
        // A missing frame, or one in another format, is reported before any pixels are compared.
        if (!frame || frame->format() != QImage::Format_RGBA8888_Premultiplied)
            return at + QStringLiteral("no frame in the pets' format");
        if (*frame != whole[index].pixels)
            return at + QStringLiteral("other pixels");
        // The mask and bounds are asked of the pack for this very frame, so the check covers what
        // the pack answers, not just the decoded pixels.
        if (pack.hitMaskOf(frame.get()) != whole[index].mask)
            return at + QStringLiteral("another hit mask");
        if (pack.opaqueBoundsOf(frame.get()) != whole[index].bounds)
            return at + QStringLiteral("other opaque bounds");
    }
    // An empty string means every frame matched.
    return {};
}

} // namespace pebbo::testing
