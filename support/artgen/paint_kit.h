#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include <vector>

class QPainter;

namespace pebbo::artgen {

// Small drawing helpers shared by every rig: geometry in cell pixels, y down, angles in degrees
// counter-clockwise as seen on screen.

QPointF polar(double degrees, double length = 1.0);
double length(const QPointF &v);
QPointF normalised(const QPointF &v);
QPointF perpendicular(const QPointF &v);   // rotated a quarter turn clockwise on screen

// The convex hull of two circles: a limb segment that tapers from ra to rb.
QPainterPath capsule(const QPointF &a, double ra, const QPointF &b, double rb);
// A tapering ribbon along a polyline, with round ends.
QPainterPath ribbon(const std::vector<QPointF> &points, const std::vector<double> &radii);
QPainterPath ellipse(const QPointF &centre, double rx, double ry, double rotation = 0);
QPainterPath heart(const QPointF &centre, double size);

// Knee or elbow of a two-segment limb from root to target; bend = +1 or -1 picks the side.
QPointF solveJoint(const QPointF &root, const QPointF &target, double upper, double lower, double bend);

struct Shape {
    QPainterPath path;
    QColor fill;
    QColor shade;                  // the fill fades to this toward `shadeTo`
    QPointF shadeFrom;
    QPointF shadeTo;
};

// Draws the outlines of all shapes first and their fills after, so shapes of one group merge into
// one silhouette without seams.
void paintGroup(QPainter &painter, const std::vector<Shape> &shapes, const QColor &outline, double width);
void paintShape(QPainter &painter, const Shape &shape, const QColor &outline, double width);

// Fills a path inside a clip path. Clipping is used instead of path intersection everywhere: Qt's
// boolean path operations are slow and their results can vary with memory layout.
void fillClipped(QPainter &painter, const QPainterPath &path, const QPainterPath &clip, const QBrush &brush);

} // namespace pebbo::artgen
