#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

namespace pebbo {

// Painting in the fetch views' own geometry: points with y growing upwards from the bottom-left
// corner. A painter set up by `flip` takes that geometry; pictures and text drawn through it are put
// upright again here.
namespace FetchPainting {

// Turns the painter's y axis upwards over a device `height` points high.
void flip(QPainter &painter, double height);
// Draws the image upright in a y-up rectangle of the painter's current coordinates.
void drawUpright(QPainter &painter, const QImage &image, const QRectF &rect);
// Whether the rectangle holds the point, its left and bottom edges included, its right and top ones not.
bool contains(const QRectF &rect, QPointF point);
// A rectangle of y-up coordinates over a device `height` points high, in Qt's y-down coordinates.
QRectF toQt(const QRectF &rect, double height);

} // namespace FetchPainting

} // namespace pebbo
