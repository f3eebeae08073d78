/*
 * ScaledFrameCache keeps recent renderings of frames, scaled to a target rectangle and optionally
 * mirrored, as device-pixel images in a most-recently-used list bounded by its capacity.
 * FrameIdentity decides whether two frames are the same, by sheet cell key or else by the same,
 * still-living image. Scaled::covered turns a rendering's opaque pixel bounds back into widget
 * coordinates, and drawInBands paints tall images in 64-row strips.
 */
#include "local/scaled_frame_cache.h"

#include "store/compact_sheet.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pebbo {

FrameIdentity FrameIdentity::of(const Image &frame)
{
    // A null frame gets an empty identity, which matches only other null frames.
    if (!frame)
        return {};
    return {CompactSheet::cellKey(*frame), frame.get(), frame};
}

bool FrameIdentity::sameAs(const FrameIdentity &other) const
{
    // If either side has a cell key, the keys alone decide; otherwise the images must be the same
    // object and still alive, so a freed image whose address is reused does not match.
    if (!cell.isEmpty() || !other.cell.isEmpty())
        return cell == other.cell;
    return image == other.image && (!image || !alive.expired());
}

namespace {

// Fewer rows than the raster engine hands to its thread pool.
constexpr int bandRows = 64;

// Scans each row inward from both ends for a non-zero alpha, skipping fully transparent rows, and
// returns inclusive bounds, or an empty QRect when every pixel is transparent.
QRect opaqueBounds(const QImage &image)
{
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && qAlpha(line[first]) == 0)
            ++first;
        if (first == image.width())
            continue;
        int last = image.width() - 1;
        // This loop always stops, since the forward scan already found an opaque pixel in this
        // row.
        while (qAlpha(line[last]) == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QRect ScaledFrameCache::Scaled::covered() const
{
    if (opaque.isEmpty())
        return {};
    const double ratio = image.devicePixelRatio();
    // Device pixels are divided by the ratio and offset by position, then widened to whole points:
    // at ratio 2, position (10, 20) and opaque (4, 6) sized 8 by 8 give (12, 23) sized 4 by 4.
    return QRectF(position + QPointF(opaque.topLeft()) / ratio, QSizeF(opaque.size()) / ratio).toAlignedRect();
}

ScaledFrameCache::ScaledFrameCache(int capacity)
    : m_capacity(std::max(capacity, 1))
{
}

const ScaledFrameCache::Scaled &ScaledFrameCache::scaled(const Image &frame, const QRectF &target,
                                                         bool mirror, int widgetWidth, double ratio)
{
    const FrameIdentity identity = FrameIdentity::of(frame);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // A hit needs all five inputs to match; it moves to the front.
        if (it->frame.sameAs(identity) && it->target == target && it->mirror == mirror &&
            it->widgetWidth == widgetWidth && it->ratio == ratio) {
            if (it != m_entries.begin())
                m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front().scaled;
        }
    }
    // Where the frame lands on the device once mirrored, and the whole device pixels round it: drawn at
    // its fractional offset inside them, the picture samples the cell exactly as a paint straight onto
    // the widget would.
    const double left = mirror ? widgetWidth - target.right() : target.left();
    // At ratio 2 a target whose left is 10.3 and width 50 spans device x 20.6 to 120.6, so x0 is
    // 20, x1 is 121, the image is 101 pixels wide and position.x is 10.
    const QRectF device(left * ratio, target.top() * ratio, target.width() * ratio, target.height() * ratio);
    const int x0 = int(std::floor(device.left()));
    const int y0 = int(std::floor(device.top()));
    const int x1 = int(std::ceil(device.right()));
    const int y1 = int(std::ceil(device.bottom()));
    Scaled result;
    result.position = QPointF(x0 / ratio, y0 / ratio);
    // A null or zero-sized frame is still cached with an empty image, so the next call hits
    // instead of trying again.
    if (frame && !frame->isNull() && x1 > x0 && y1 > y0) {
        result.image = QImage(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
        result.image.fill(Qt::transparent);
        QPainter painter(&result.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // In bands, as drawInBands() does: the same pixels, without waking the raster engine's thread
        // pool for every new picture.
        for (int y = 0; y < result.image.height(); y += bandRows) {
            // The clip is set before the translation, in image pixels, which is why the transform
            // is reset for every band.
            painter.resetTransform();
            painter.setClipRect(QRect(0, y, result.image.width(), bandRows), Qt::ReplaceClip);
            painter.translate(-x0, -y0);
            if (mirror) {
                painter.translate(widgetWidth * ratio, 0);
                painter.scale(-1, 1);
            }
            painter.drawImage(
                QRectF(target.x() * ratio, target.y() * ratio, target.width() * ratio, target.height() * ratio),
                *frame);
        }
        painter.end();
        // The ratio is set only after painting, so the drawing above worked in raw device pixels.
        result.image.setDevicePixelRatio(ratio);
        result.opaque = opaqueBounds(result.image);
        // m_scalings counts only real renderings, not hits or empty entries.
        ++m_scalings;
    }
    m_entries.push_front({identity, target, mirror, widgetWidth, ratio, std::move(result)});
    if (int(m_entries.size()) > m_capacity)
        m_entries.pop_back();
    return m_entries.front().scaled;
}

void drawInBands(QPainter &painter, QPointF at, const QImage &image)
{
    // Images with a pixel ratio other than 1, painters with more than a translation, and images of
    // 64 rows or fewer are drawn in one call.
    if (painter.deviceTransform().type() > QTransform::TxTranslate || image.devicePixelRatio() != 1 ||
        image.height() <= bandRows) {
        painter.drawImage(at, image);
        return;
    }
    for (int y = 0; y < image.height(); y += bandRows) {
        const int rows = std::min(bandRows, image.height() - y);
        painter.drawImage(at + QPointF(0, y), image, QRectF(0, y, image.width(), rows));
    }
}

void ScaledFrameCache::keepRecent(int count)
{
    // A negative count keeps nothing; the least recently used entries go first.
    while (int(m_entries.size()) > std::max(count, 0))
        m_entries.pop_back();
}

} // namespace pebbo
