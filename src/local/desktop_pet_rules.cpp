/*
 * Computes window-free geometry and decisions for a desktop pet in y-up points. It covers panel
 * size, route bounds and clamping, per-frame travel time and walk poses, where picture, badge and
 * bubble sit, a balanced bubble wrap width, which overlay shows and whether a point hits the pet.
 */
#include "local/desktop_pet_rules.h"

#include <algorithm>
#include <cmath>

namespace pebbo::DesktopPetRules {

namespace {

// ceil(1.3 S) without the binary rounding of 1.3 pushing a whole result up by one.
double drawnExtent(double size)
{
    return std::ceil(13.0 * size / 10.0);
}

} // namespace

QSizeF panelSize(double size)
{
    const double extent = drawnExtent(size);
    // For size 100 the drawn extent is 130, giving max(155, 138) by max(215, 223), a 155 x 223
    // panel.
    return {std::max(size + 55, extent + 8), std::max(size + 115, extent + 93)};
}

QRectF movementBounds(const QRectF &visible, QSizeF panel, bool bottomOnly, double anchorX,
                      double wanderWidth)
{
    const double minX = visible.left();
    const double minY = visible.top() + 10; // QRectF's top() is the smaller y: the bottom edge in y-up terms
    // Each upper bound is at least the lower one, so a panel larger than the frame pins to the
    // left and lower edges.
    const double maxOriginX = std::max(minX, visible.right() - panel.width());
    const double maxOriginY = std::max(minY, visible.bottom() - panel.height());
    if (!bottomOnly)
        return QRectF(QPointF(minX, minY), QPointF(maxOriginX, maxOriginY));
    const double half = wanderWidth * 0.5;
    const double left = std::min(std::max(minX, anchorX - half), maxOriginX);
    const double right = std::min(anchorX + half, maxOriginX);
    // For a 1200 x 800 frame, a 155 x 223 panel, anchor 500 and width 300, the strip is x
    // 350...650 at y 10. If anchorX + half lies left of minX, right falls below left and the width
    // becomes 0.
    return QRectF(left, minY, std::max(right - left, 0.0), 0);
}

QPointF clampPosition(QPointF origin, const QRectF &visible, QSizeF panel)
{
    const double minX = visible.left();
    // Clamping keeps 4 above the lower edge, less than the 10 that route bounds keep.
    const double minY = visible.top() + 4;
    const double x = std::min(std::max(origin.x(), minX), std::max(minX, visible.right() - panel.width()));
    const double y = std::min(std::max(origin.y(), minY), std::max(minY, visible.bottom() - panel.height()));
    return {x, y};
}

QPointF clampInto(QPointF point, const QRectF &bounds)
{
    return {std::clamp(point.x(), bounds.left(), std::max(bounds.left(), bounds.right())),
            std::clamp(point.y(), bounds.top(), std::max(bounds.top(), bounds.bottom()))};
}

RouteRange routeRange(double originX, const QRectF &bounds, double lastWalkDirection)
{
    // With bounds 0...1045, origin 500 and a leftward last route, the range is 600...1045; after a
    // rightward route it is 0...400. Within 40 of the left bound the route goes right regardless.
    const bool rightward =
        originX - bounds.left() < 40 || (bounds.right() - originX >= 40 && lastWalkDirection < 0);
    if (rightward)
        return {std::min(originX + 100, bounds.right()), bounds.right(), true};
    return {bounds.left(), std::max(bounds.left(), originX - 100), false};
}

double frameTravelTime(double dt, double distance, double size, bool running)
{
    const double speed = size * (running ? 1.05 : 0.42);
    // Time is capped at what the remaining distance takes at the gait's speed. At size 100 walking
    // (42 points per second), a 10-point gap allows 0.238 s; below speed 1 the distance itself is
    // the cap.
    const double limit = speed < 1 ? distance : distance / speed;
    return std::min({std::max(dt, 0.0), limit, maximumFrameSeconds});
}

WalkFrame walkFrame(double distance, double size, bool running)
{
    const double stride = std::max(1.0, size * (running ? 0.8 : 0.5));
    // At size 100 walking the stride is 50, so distance 130 gives phase 0.6 and frame 24. A NaN or
    // infinite phase falls back to 0, giving frame 20.
    double phase = distance / stride - std::floor(distance / stride);
    if (!(phase >= 0 && phase < 1))
        phase = 0;
    return {20 + std::clamp(int(8 * phase), 0, 7), phase};
}

QRectF dogRect(QSizeF imageSize, QSizeF view, double size, bool running)
{
    const double box = size * 1.12 * (running ? 1.15 : 1.0);
    double width = box;
    double height = box;
    if (imageSize.width() > 0 && imageSize.height() > 0) {
        // The longer image side fills the box and the other keeps the aspect ratio, so a 200 x 100
        // image at size 100 gets 112 x 56.
        if (imageSize.width() > imageSize.height())
            height = box * imageSize.height() / imageSize.width();
        else
            width = box * imageSize.width() / imageSize.height();
    }
    return {(view.width() - width) / 2, 5, width, height};
}

QRectF badgeRect(QSizeF view, const QRectF &dog)
{
    return {view.width() / 2 - 13, dog.bottom() + 8, 26, 29};
}

QRectF bubbleRect(QSizeF view, const QRectF &dog)
{
    return {4, dog.bottom() + 10, view.width() - 8, 72};
}

double balancedWrapWidth(const QFontMetricsF &metrics, const QString &text, double width)
{
    const auto bounds = [&](double w) {
        return metrics.boundingRect(QRectF(0, 0, w, 1e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    };
    const double full = bounds(width).height();
    // A run that cannot be broken (a word, a character and its stop) overflows a narrower box instead
    // of taking another line: such a width does not fit either.
    const auto fitsIn = [&](double w) {
        const QRectF laidOut = bounds(w);
        return laidOut.height() <= full && laidOut.width() <= w + 0.5;
    };
    double fits = width;
    double tooNarrow = 1;
    // Bisection keeps fits as a fitting width and tooNarrow as a failing one until they are within
    // 0.5. The result is then rounded up and never exceeds the given width.
    while (fits - tooNarrow > 0.5) {
        const double middle = (fits + tooNarrow) / 2;
        if (fitsIn(middle))
            fits = middle;
        else
            tooNarrow = middle;
    }
    return std::min(width, std::ceil(fits));
}

Overlay overlay(bool speaks, ReminderPresentation presentation, bool dnd, bool hasHint)
{
    if (!speaks)
        return Overlay::none;
    if (presentation == ReminderPresentation::badge)
        return Overlay::badge;
    // A badge presentation wins regardless of dnd, while a hint alone shows a bubble only when dnd
    // is off.
    if (presentation == ReminderPresentation::bubble || (!dnd && hasHint))
        return Overlay::bubble;
    return Overlay::none;
}

bool interactive(QPointF point, const QRectF &dog, const QRectF &badge, const QRectF &bubble,
                 const QImage &pixels, bool mirror)
{
    // Rectangles here are y-up: top() is the lower edge, so contains() works unchanged.
    if ((!badge.isEmpty() && badge.contains(point)) || (!bubble.isEmpty() && bubble.contains(point)))
        return true;
    if (pixels.isNull() || dog.isEmpty() || !dog.contains(point))
        return false;
    double u = (point.x() - dog.left()) / dog.width();
    if (mirror)
        u = 1 - u;
    // v is flipped because image rows run top-down while the view is y-up, and the clamps keep
    // points on the rectangle's far edges inside the image.
    const double v = 1 - (point.y() - dog.top()) / dog.height();
    const int column = std::clamp(int(u * pixels.width()), 0, pixels.width() - 1);
    const int row = std::clamp(int(v * pixels.height()), 0, pixels.height() - 1);
    return pixels.pixelColor(column, row).alphaF() > opaqueAlpha;
}

bool isDrag(QPointF delta)
{
    // Delta (3, 2) sums to 5 and is a drag; (2, 2) sums to 4 and is not.
    return std::abs(delta.x()) + std::abs(delta.y()) > dragThreshold;
}

} // namespace pebbo::DesktopPetRules
