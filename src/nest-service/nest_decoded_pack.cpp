#include "nest_decoded_pack.h"

#include "nest-service/nest_file.h"
#include "nest-service/nest_http_error.h"
#include "store/sprite_sheet.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace pebbo {

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// Sheets are at most 4096 by 32768 pixels by their manifest's limits; the reader's default allocation
// ceiling (256 MiB) would refuse the largest of them.
constexpr int readerAllocationLimitMiB = 600;

[[noreturn]] void refuse()
{
    throw NestHTTPError(NestHTTPError::Kind::invalid);
}

using Offsets = QMap<QString, QList<qint64>>;

QImage shifted(const QImage &frame, int size, qint64 dx, qint64 dy)
{
    QImage canvas(size, size, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        refuse();
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Right by dx and down by dy; what leaves the square is cut off, what it uncovers stays clear.
    painter.drawImage(QPoint(int(dx), int(dy)), frame);
    painter.end();
    return canvas;
}

QImage decodeSheet(const QByteArray &bytes, qint64 columns, qint64 count, qint64 size)
{
    if (bytes.size() > NestDecodedPack::sheetLimit || !bytes.startsWith(pngSignature))
        refuse();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAllocationLimit(readerAllocationLimitMiB);
    const qint64 rows = columns > 0 ? (count + columns - 1) / columns : 0;
    // The size comes from the header, before any pixel is decoded.
    if (!reader.canRead() || reader.size() != QSize(int(columns * size), int(rows * size)))
        refuse();
    const QImage image = reader.read();
    if (image.isNull() || !image.hasAlphaChannel() || image.format() == QImage::Format_Alpha8)
        refuse();
    return SpriteSheet::residentCopy(image);
}

// Moves each cell that has an offset within the sheet, as shifted() draws it on a square of its own.
void applyOffsets(QImage &sheet, qint64 columns, qint64 count, const Offsets &offsets, qint64 size)
{
    for (qint64 index = 0; index < count; ++index) {
        const auto offset = offsets.constFind(QString::number(index));
        if (offset == offsets.constEnd() || *offset == QList<qint64>{0, 0})
            continue;
        if (offset->size() != 2)
            refuse();
        const QRect cell(int(size * (index % columns)), int(size * (index / columns)), int(size), int(size));
        const QImage cut = sheet.copy(cell);
        if (cut.isNull() || cut.size() != cell.size())
            refuse();
        const QImage moved = shifted(cut, int(size), offset->at(0), offset->at(1));
        for (int y = 0; y < cell.height(); ++y) {
            std::memcpy(sheet.scanLine(cell.y() + y) + qsizetype(cell.x()) * 4, moved.constScanLine(y),
                        size_t(cell.width()) * 4);
        }
    }
}

// Cuts `count` square frames row by row, applying the outfit's per-frame shifts, and keeps them as
// compact cells with every frame's mask and bounds.
NestFrameList cut(const QByteArray &bytes, qint64 columns, qint64 count, const Offsets &offsets, qint64 size)
{
    if (columns < 1 || count < 0 || size < 1)
        refuse();
    QImage sheet = decodeSheet(bytes, columns, count, size);
    if (count == 0)
        return {};
    applyOffsets(sheet, columns, count, offsets, size);
    CompactSheet cells(int(size), int(columns), int(count), std::make_unique<CompactSheet::ImageRows>(std::move(sheet)));
    if (!cells.decodeCells(int(count)) || !cells.isComplete())
        refuse();
    std::vector<QByteArray> masks;
    std::vector<QRectF> bounds;
    masks.reserve(size_t(count));
    bounds.reserve(size_t(count));
    for (int index = 0; index < int(count); ++index) {
        const Image frame = cells.frame(index);
        if (!frame)
            refuse();
        QRectF rect;
        masks.push_back(NestDecodedPack::hitMask(*frame, size, &rect));
        bounds.push_back(rect);
    }
    // A pet makes a frame when an action that shows it starts and holds it while the action plays.
    if (!cells.deflateCells())
        refuse();
    return NestFrameList(std::move(cells), std::move(masks), std::move(bounds));
}

NestFrameList read(const QString &path, qint64 columns, qint64 count, const Offsets &offsets, qint64 size)
{
    return cut(NestFile::readCapped(path, NestDecodedPack::sheetLimit), columns, count, offsets, size);
}

qint64 animationLength(const NestManifest &manifest, const QString &name)
{
    const auto animation = manifest.animations.constFind(name);
    // A strip with no animation to size it cannot be matched to the walk cycle.
    if (animation == manifest.animations.constEnd())
        refuse();
    return animation->frames.size();
}

} // namespace

QByteArray NestDecodedPack::hitMask(const QImage &frame, qint64 frameSize, QRectF *bounds)
{
    const int size = int(frameSize);
    if (frame.isNull())
        refuse();
    // A frame of the size in the pets' format is its own rendering; any other is drawn into one.
    QImage canvas = frame;
    if (frame.size() != QSize(size, size) || frame.format() != QImage::Format_RGBA8888_Premultiplied) {
        canvas = QImage(size, size, QImage::Format_RGBA8888_Premultiplied);
        if (canvas.isNull())
            refuse();
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.drawImage(QRect(0, 0, size, size), frame);
        painter.end();
    }

    QByteArray mask((qsizetype(size) * size + 7) / 8, '\0');
    int left = size, top = size, right = 0, bottom = 0;
    for (int y = 0; y < size; ++y) {
        const uchar *row = canvas.constScanLine(y);
        for (int x = 0; x < size; ++x) {
            if (row[x * 4 + 3] <= alphaThreshold)
                continue;
            const qsizetype i = qsizetype(y) * size + x;
            mask[i / 8] = char(uchar(mask[i / 8]) | uchar(1u << (i % 8)));
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    if (bounds)
        *bounds = QRectF(left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1));
    return mask;
}

NestDecodedPack NestDecodedPack::decode(const NestReadyPack &ready, const std::optional<LocalDesktopGait> &localGait)
{
    const NestManifest &manifest = ready.manifest;
    const qint64 size = manifest.frameSize;
    const auto clothes = manifest.outfits.constFind(ready.outfit);
    const Offsets offsets = clothes != manifest.outfits.constEnd() ? clothes->frameOffsets.value_or(Offsets()) : Offsets();

    NestDecodedPack pack;
    pack.ready = ready;
    pack.frames = read(ready.atlas, manifest.columns, manifest.frameCount, offsets, size);
    if (localGait) {
        pack.localGaitAnimations = localGait->animations(qint64(pack.frames.size()));
        pack.frames.append(
            cut(localGait->sheet, localGait->manifest.columns, localGait->manifest.frameCount, Offsets(), size));
        pack.localGaitSHA256 = localGait->sha256;
    } else {
        if (ready.leftWalk)
            pack.leftWalk = read(*ready.leftWalk, 4, animationLength(manifest, QStringLiteral("walk")), Offsets(), size);
        if (ready.leftRun)
            pack.leftRun = read(*ready.leftRun, 4, animationLength(manifest, QStringLiteral("run")), Offsets(), size);
    }
    return pack;
}

QByteArray NestDecodedPack::hitMaskOf(const QImage *image) const
{
    for (const NestFrameList *list : {&frames, &leftWalk, &leftRun}) {
        if (const std::optional<size_t> index = list->indexOf(image))
            return list->hitMask(*index);
    }
    return {};
}

std::optional<QRectF> NestDecodedPack::opaqueBoundsOf(const QImage *image) const
{
    for (const NestFrameList *list : {&frames, &leftWalk, &leftRun}) {
        if (const std::optional<size_t> index = list->indexOf(image))
            return list->opaqueBounds(*index);
    }
    return std::nullopt;
}

} // namespace pebbo
