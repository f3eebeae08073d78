#pragma once

#include "store/image.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <list>
#include <memory>

class QPainter;

namespace pebbo {

// Which picture a frame is, for caches of what is drawn from it: a sheet's cell stays the same picture
// when the cell is made again as a new image object; any other image is itself while it lives.
// Holds nothing alive.
struct FrameIdentity {
    QString cell;
    const QImage *image = nullptr;
    std::weak_ptr<const QImage> alive;

    static FrameIdentity of(const Image &frame);
    bool sameAs(const FrameIdentity &other) const;
};

// Frames already scaled to where a canvas draws them: a paint copies one of these pixel for pixel
// instead of smoothly scaling a whole sprite cell. An entry is keyed by the picture, the target
// rectangle in widget points, the device pixel ratio and the mirroring; the few pictures of a walk at
// one size stay, older ones make room.
class ScaledFrameCache {
public:
    struct Scaled {
        QImage image;     // device pixels, with the device pixel ratio set
        QPointF position; // where it goes, in widget points (on whole device pixels)
        QRect opaque;     // the image's pixels that are not fully transparent (device pixels)
        // The widget points the picture covers: all a paint of it changes.
        QRect covered() const;
    };

    explicit ScaledFrameCache(int capacity = 24);

    // The frame drawn into `target` (widget points, y down), mirrored about the middle of a widget
    // `widgetWidth` points wide when asked, as a smooth drawImage() onto the widget would draw it.
    const Scaled &scaled(const Image &frame, const QRectF &target, bool mirror, int widgetWidth,
                         double ratio);

    // How many frames were scaled so far (a paint that finds its frame here scales nothing).
    long long scalings() const { return m_scalings; }
    int size() const { return int(m_entries.size()); }
    // Lets all but the `count` most recently used frames go.
    void keepRecent(int count);

private:
    struct Entry {
        FrameIdentity frame;
        QRectF target;
        bool mirror = false;
        int widgetWidth = 0;
        double ratio = 1;
        Scaled scaled;
    };

    int m_capacity;
    std::list<Entry> m_entries; // most recently used first
    long long m_scalings = 0;
};

// The raster engine hands the blend of an image of more than about 96 rows to its thread pool, waking
// worker threads at every paint; for a pet's frame the hand-off costs more than the blend itself. Draws
// the image at `at` in bands of fewer rows, on whole pixels where the painter only translates: the same
// pixels.
void drawInBands(QPainter &painter, QPointF at, const QImage &image);

} // namespace pebbo
