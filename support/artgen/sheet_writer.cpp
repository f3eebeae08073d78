/*
 * Renders pictures and packs them into sheets and files, using only static functions and no shared
 * state. Drawing starts on canvas(), whose 64-byte-aligned rows keep blending results stable.
 * cell() and the painter form of grid() paint into such canvases, while the image form of grid()
 * copies finished cells in byte for byte. keyedSheet() trims each pose with visibleBounds() and
 * fits it onto an opaque key colour, and contactSheet() makes scaled previews. Finished images
 * pass through encodePng(), then sha256Hex() and writeFile() as the caller needs.
 */
#include "artgen/sheet_writer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pebbo::artgen {

QRect GridLayout::cellRect(int index) const
{
    // Cells fill row by row: with 8 columns of 384, index 10 is column 2, row 1, so its square
    // starts at (768, 384).
    return QRect((index % columns) * cellSize, (index / columns) * cellSize, cellSize, cellSize);
}

QImage SheetWriter::canvas(QSize size, QImage::Format format)
{
    // Each row holds four bytes per pixel, rounded up to a multiple of 64: a width of 100 gives
    // 400 bytes, padded to 448.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
    // aligned_alloc needs a size that is a multiple of the alignment, which the padded row length
    // gives; a zero height still asks for one row, so the request is never for zero bytes.
    void *data = std::aligned_alloc(64, size_t(bytesPerLine * std::max(size.height(), 1)));
    Q_CHECK_PTR(data);
    // The image wraps the buffer without copying and calls the cleanup function to free it when
    // the last image sharing it is released.
    QImage image(static_cast<uchar *>(data), size.width(), size.height(), bytesPerLine, format,
                 [](void *memory) { std::free(memory); }, data);
    // Starts fully transparent; keyedSheet's RGB32 canvas has no alpha and is refilled with the
    // key colour afterwards.
    image.fill(Qt::transparent);
    return image;
}

QImage SheetWriter::cell(int size, const std::function<void(QPainter &)> &paint)
{
    QImage image = canvas(QSize(size, size));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paint(painter);
    painter.end();
    return image;
}

QImage SheetWriter::grid(const GridLayout &layout, const CellPainter &paint)
{
    QImage image = canvas(layout.size());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // save and restore around each cell keep one cell's clip, translation and any state the
    // callback changes from reaching the next.
    for (int i = 0; i < layout.cells(); ++i) {
        const QRect r = layout.cellRect(i);
        painter.save();
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        paint(painter, i);
        painter.restore();
    }
    painter.end();
    return image;
}

QImage SheetWriter::grid(const GridLayout &layout, const std::vector<QImage> &cells)
{
    // Plain row copies: the cells land in the sheet bit for bit.
    QImage image = canvas(layout.size());
    // Cells beyond the layout's count are ignored, and missing cells leave their squares
    // transparent.
    for (int i = 0; i < layout.cells() && i < int(cells.size()); ++i) {
        // Converting to the canvas's premultiplied format makes the raw row copy below
        // byte-compatible.
        const QImage cell = cells[size_t(i)].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect r = layout.cellRect(i);
        // Oversized cells are cut at the square's right and bottom edges; smaller ones sit at its
        // top-left.
        const int w = std::min(cell.width(), r.width()), h = std::min(cell.height(), r.height());
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(r.y() + y) + r.x() * 4, cell.constScanLine(y), size_t(w) * 4);
    }
    return image;
}

QImage SheetWriter::mirrored(const QImage &image)
{
    return image.mirrored(true, false);
}

QRect SheetWriter::visibleBounds(const QImage &source, int alphaThreshold)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Starting left and top past the far edge, and right and bottom at -1, lets the first visible
    // pixel set all four.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > alphaThreshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // No pixel passed the threshold, so the result is an empty rectangle; keyedSheet skips such
    // poses.
    if (right < 0)
        return {};
    // The corner form is inclusive: a single visible pixel at (3, 5) gives a 1 x 1 rectangle
    // there.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QImage SheetWriter::keyedSheet(const std::vector<QImage> &poses, QSize size, const std::vector<double> &rowBoundaries,
                               QColor key)
{
    QImage sheet = canvas(size, QImage::Format_RGB32);
    sheet.fill(key);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // N boundaries make N - 1 rows, and poses past rows x 4 are dropped: boundaries {0, 0.5, 1}
    // hold at most 8 poses.
    const int rows = int(rowBoundaries.size()) - 1;
    for (int i = 0; i < int(poses.size()) && i < rows * 4; ++i) {
        const int c = i % 4, r = i / 4;
        // Columns are quarters of the width; with width 1000, column 1 spans x 250 to 500.
        const int x0 = int(c * size.width() * 0.25), x1 = int((c + 1) * size.width() * 0.25);
        const int y0 = int(rowBoundaries[size_t(r)] * size.height());
        const int y1 = int(rowBoundaries[size_t(r) + 1] * size.height());
        const QRect box(x0, y0, x1 - x0, y1 - y0);
        const QImage &pose = poses[size_t(i)];
        const QRect visible = visibleBounds(pose);
        if (visible.isEmpty())
            continue;
        // The room leaves 6% margins at the sides and top but only 4% at the bottom, where poses
        // stand.
        const QRectF room = QRectF(box).adjusted(box.width() * 0.06, box.height() * 0.06, -box.width() * 0.06,
                                                 -box.height() * 0.04);
        // The visible part scales to fit while keeping its aspect: a 220 x 270 room and a 100 x
        // 200 pose give min(2.2, 1.35) = 1.35, so 135 x 270.
        const double scale = std::min(room.width() / visible.width(), room.height() / visible.height());
        const QSizeF drawn(visible.width() * scale, visible.height() * scale);
        const QRectF target(room.center().x() - drawn.width() / 2, room.bottom() - drawn.height(), drawn.width(),
                            drawn.height());
        painter.drawImage(target, pose, visible);
    }
    painter.end();
    return sheet;
}

QImage SheetWriter::contactSheet(const std::vector<QImage> &cells, int columns, int thumbSize)
{
    // Rows round up: 10 cells in 4 columns take 3 rows, and unused squares keep the plain ground.
    const int rows = (int(cells.size()) + columns - 1) / columns;
    QImage sheet = canvas(QSize(columns * thumbSize, rows * thumbSize));
    sheet.fill(QColor(0xEE, 0xE6, 0xDA));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int i = 0; i < int(cells.size()); ++i) {
        const QRect r((i % columns) * thumbSize, (i / columns) * thumbSize, thumbSize, thumbSize);
        // Tiles alternate by the parity of row plus column, and the one-pixel inset leaves a line
        // of ground between neighbours.
        painter.fillRect(r.adjusted(1, 1, -1, -1), (i / columns + i % columns) % 2 ? QColor(0xF7, 0xF2, 0xEA)
                                                                                    : QColor(0xE6, 0xDC, 0xCD));
        // The whole cell is scaled into the thumbnail square, not trimmed.
        painter.drawImage(r, cells[size_t(i)]);
    }
    painter.end();
    return sheet;
}

// Straight alpha by plain integer arithmetic, independent of Qt's vectorised conversions.
static QImage unpremultiplied(const QImage &source)
{
    const QImage in = source.format() == QImage::Format_ARGB32_Premultiplied
                          ? source
                          : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(in.size(), QImage::Format_ARGB32);
    for (int y = 0; y < in.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(in.constScanLine(y));
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            const uint a = qAlpha(src[x]);
            // Fully transparent pixels become all zeros, so hidden colour never varies between
            // runs.
            if (a == 0) {
                dst[x] = 0;
            } else if (a == 255) {
                dst[x] = src[x];
            } else {
                // Rounded division back to straight colour, clamped to 255: with alpha 128, a
                // premultiplied 64 gives (64 x 255 + 64) / 128 = 128.
                auto un = [a](uint c) { return std::min(255u, (c * 255 + a / 2) / a); };
                dst[x] = qRgba(int(un(qRed(src[x]))), int(un(qGreen(src[x]))), int(un(qBlue(src[x]))), int(a));
            }
        }
    }
    return out;
}

QByteArray SheetWriter::encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Pictures with alpha are stored as straight alpha from the routine above; opaque ones are
    // stored as RGB32, with no alpha to carry.
    writer.write(image.hasAlphaChannel() ? unpremultiplied(image) : image.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

QString SheetWriter::sha256Hex(const QByteArray &bytes)
{
    // Lowercase hex of the 32-byte digest, 64 characters.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool SheetWriter::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace pebbo::artgen
