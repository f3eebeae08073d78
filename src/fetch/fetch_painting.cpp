/*
 * Converts between the fetch views' y-up geometry and Qt's y-down painter and rectangles.
 */
#include "fetch/fetch_painting.h"

#include <QPainter>

namespace pebbo {

void FetchPainting::flip(QPainter &painter, double height)
{
    // Translate, then scale, so y-up y lands at device y = height - y; with height 100, y 10 lands
    // at 90.
    painter.translate(0, height);
    painter.scale(1, -1);
}

void FetchPainting::drawUpright(QPainter &painter, const QImage &image, const QRectF &rect)
{
    painter.save();
    // Through a flipped painter an image would come out upside down. Anchoring at the rect's y-up
    // top and flipping again makes image rows run downward, so the picture is upright.
    painter.translate(rect.x(), rect.y() + rect.height());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, rect.width(), rect.height()), image);
    painter.restore();
}

bool FetchPainting::contains(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

QRectF FetchPainting::toQt(const QRectF &rect, double height)
{
    // With height 100, a rect at y 10 and 20 high starts at Qt y 70.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace pebbo
