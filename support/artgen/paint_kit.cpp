/*
 * Geometry and painting helpers for the rigs: angle-to-vector conversion, closed paths for tapered
 * limbs, ribbons, ellipses and hearts, and a two-segment joint solver. The path builders return
 * QPainterPaths that callers wrap in Shape records with a fill and an optional gradient shade.
 * paintGroup then paints a list of shapes in two passes, all outlines and then all fills, so
 * overlapping shapes read as one outlined silhouette.
 */
#include "artgen/paint_kit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

QPointF polar(double degrees, double len)
{
    const double r = degrees * kPi / 180.0;
    // The sine is negated because y grows downward, so positive degrees turn counter-clockwise on
    // screen: polar(90, 10) gives (0, -10), straight up.
    return QPointF(std::cos(r) * len, -std::sin(r) * len);
}

double length(const QPointF &v) { return std::sqrt(v.x() * v.x() + v.y() * v.y()); }

QPointF normalised(const QPointF &v)
{
    const double l = length(v);
    // A zero-length vector yields (1, 0) instead of dividing by zero.
    return l > 1e-9 ? v / l : QPointF(1, 0);
}

QPointF perpendicular(const QPointF &v) { return QPointF(-v.y(), v.x()); }

QPainterPath capsule(const QPointF &a, double ra, const QPointF &b, double rb)
{
    // The hull of two sampled circles is exact enough at cell scale and has no special cases.
    constexpr int kSteps = 40;
    std::vector<QPointF> points;
    points.reserve(2 * kSteps);
    for (int i = 0; i < kSteps; ++i) {
        const double ang = 2 * kPi * i / kSteps;
        const QPointF d(std::cos(ang), std::sin(ang));
        points.push_back(a + d * ra);
        points.push_back(b + d * rb);
    }
    // Sorting by x, then y, prepares a monotone-chain hull over the 80 sampled points.
    std::sort(points.begin(), points.end(), [](const QPointF &p, const QPointF &q) {
        return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
    });
    auto cross = [](const QPointF &o, const QPointF &p, const QPointF &q) {
        return (p.x() - o.x()) * (q.y() - o.y()) - (p.y() - o.y()) * (q.x() - o.x());
    };
    std::vector<QPointF> hull(2 * points.size());
    size_t k = 0;
    for (const QPointF &p : points) {
        // A turn with cross product <= 0 pops the last hull point, which also drops collinear
        // points.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The second chain walks back from the next-to-last point; t = k + 1 keeps it from popping
    // points of the first chain.
    for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The final point repeats the first one, so it is dropped.
    hull.resize(k > 0 ? k - 1 : 0);
    QPainterPath path;
    if (hull.empty())
        return path;
    path.moveTo(hull[0]);
    for (size_t i = 1; i < hull.size(); ++i)
        path.lineTo(hull[i]);
    path.closeSubpath();
    return path;
}

QPainterPath ribbon(const std::vector<QPointF> &points, const std::vector<double> &radii)
{
    QPainterPath path;
    // Fewer than two points, or a radius count that differs from the point count, gives an empty
    // path.
    if (points.size() < 2 || radii.size() != points.size())
        return path;
    const size_t n = points.size();
    std::vector<QPointF> left, right;
    for (size_t i = 0; i < n; ++i) {
        // Each direction spans both neighbours, which smooths the normal at corners; the end
        // points use the one-sided difference.
        const QPointF d = normalised(points[std::min(i + 1, n - 1)] - points[i > 0 ? i - 1 : 0]);
        const QPointF nrm(-d.y(), d.x());
        left.push_back(points[i] + nrm * radii[i]);
        right.push_back(points[i] - nrm * radii[i]);
    }
    path.moveTo(left[0]);
    for (size_t i = 1; i < n; ++i)
        path.lineTo(left[i]);
    const QPointF endDir = normalised(points[n - 1] - points[n - 2]);
    const double endAng = std::atan2(endDir.y(), endDir.x());
    // k = 1..9 sweeps from endAng + π/2 (the left side) through the forward direction toward the
    // right side, rounding the end cap.
    for (int k = 1; k < 10; ++k) {
        const double a = endAng + kPi / 2 - kPi * k / 10;
        path.lineTo(points[n - 1] + QPointF(std::cos(a), std::sin(a)) * radii[n - 1]);
    }
    for (size_t i = n; i-- > 0;)
        path.lineTo(right[i]);
    const QPointF startDir = normalised(points[1] - points[0]);
    const double startAng = std::atan2(startDir.y(), startDir.x());
    // The start cap runs from the right side back around to left[0], where the path began.
    for (int k = 1; k < 10; ++k) {
        const double a = startAng - kPi / 2 - kPi * k / 10;
        path.lineTo(points[0] + QPointF(std::cos(a), std::sin(a)) * radii[0]);
    }
    path.closeSubpath();
    return path;
}

QPainterPath ellipse(const QPointF &centre, double rx, double ry, double rotation)
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), rx, ry);
    if (rotation == 0)
        return path.translated(centre);
    QTransform t;
    t.translate(centre.x(), centre.y());
    // QTransform turns clockwise on a y-down screen, so the angle is negated to match polar's
    // counter-clockwise degrees.
    t.rotate(-rotation);
    return t.map(path);
}

QPainterPath heart(const QPointF &c, double s)
{
    QPainterPath p;
    p.moveTo(c + QPointF(0, s * 0.35));
    p.cubicTo(c + QPointF(-s * 0.1, s * 0.2), c + QPointF(-s * 0.55, s * 0.05), c + QPointF(-s * 0.5, -s * 0.22));
    p.cubicTo(c + QPointF(-s * 0.45, -s * 0.5), c + QPointF(-s * 0.05, -s * 0.5), c + QPointF(0, -s * 0.2));
    p.cubicTo(c + QPointF(s * 0.05, -s * 0.5), c + QPointF(s * 0.45, -s * 0.5), c + QPointF(s * 0.5, -s * 0.22));
    p.cubicTo(c + QPointF(s * 0.55, s * 0.05), c + QPointF(s * 0.1, s * 0.2), c + QPointF(0, s * 0.35));
    p.closeSubpath();
    return p;
}

QPointF solveJoint(const QPointF &root, const QPointF &target, double upper, double lower, double bend)
{
    const QPointF d = target - root;
    double dist = length(d);
    // Clamping keeps the limb from folding flat or locking fully straight, so acos stays defined.
    const double minReach = std::abs(upper - lower) + 0.5;
    const double maxReach = upper + lower - 0.01;
    dist = std::clamp(dist, minReach, maxReach);
    const double base = std::atan2(d.y(), d.x());
    // This is the law of cosines at the root. With upper = lower = 10 and the target 10 px to the
    // right, cosA = 0.5 and the angle is 60°, so bend = +1 puts the joint at about (5, 8.66).
    const double cosA = std::clamp((upper * upper + dist * dist - lower * lower) / (2 * upper * dist), -1.0, 1.0);
    const double a = base + bend * std::acos(cosA);
    return root + QPointF(std::cos(a), std::sin(a)) * upper;
}

static QBrush shapeBrush(const Shape &s)
{
    // An invalid shade, or a zero-length gradient span, falls back to a flat fill.
    if (!s.shade.isValid() || s.shadeFrom == s.shadeTo)
        return QBrush(s.fill);
    QLinearGradient g(s.shadeFrom, s.shadeTo);
    g.setColorAt(0, s.fill);
    g.setColorAt(1, s.shade);
    return QBrush(g);
}

void paintGroup(QPainter &painter, const std::vector<Shape> &shapes, const QColor &outline, double width)
{
    // The pen is twice the width because the fill pass covers the inner half of each stroke.
    QPen pen(outline, width * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);
    for (const Shape &s : shapes)
        painter.drawPath(s.path);
    painter.setPen(Qt::NoPen);
    for (const Shape &s : shapes) {
        painter.setBrush(shapeBrush(s));
        painter.drawPath(s.path);
    }
}

void paintShape(QPainter &painter, const Shape &shape, const QColor &outline, double width)
{
    paintGroup(painter, {shape}, outline, width);
}

} // namespace pebbo::artgen

namespace pebbo::artgen {

void fillClipped(QPainter &painter, const QPainterPath &path, const QPainterPath &clip, const QBrush &brush)
{
    painter.save();
    // IntersectClip narrows any clip the caller already set, and save/restore returns the
    // painter's clip, pen and brush afterwards.
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace pebbo::artgen
