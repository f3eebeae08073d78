#pragma once

#include "core/pet_action.h"
#include "core/reminder_presentation.h"

#include <QImage>
#include <QPointF>
#include <QFontMetricsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace pebbo {

// The rules of a local desktop pet that need no window: panel sizes, where it may walk, how far a
// frame moves it, what the pointer hits and what shows above it. Geometry is in points, y up.
namespace DesktopPetRules {

// Used when no screen is known.
inline const QRectF fallbackFrame{0, 0, 1200, 800};
// A late frame moves and ages the pet by at most this much.
constexpr double maximumFrameSeconds = 0.1;
// Pointer travel (|dx| + |dy|) beyond which a press becomes a drag.
constexpr double dragThreshold = 4;
// Alpha above which a pixel belongs to the pet.
constexpr double opaqueAlpha = 0.15;

// The panel's content size for a pet of size S: room for the pet, its base and the bubble above it.
QSizeF panelSize(double size);

// Where a route may end (panel origins). With `bottomOnly` a strip of height 0 on the bottom line
// around `anchorX`, `wanderWidth` wide.
QRectF movementBounds(const QRectF &visible, QSizeF panel, bool bottomOnly, double anchorX,
                      double wanderWidth);

// The panel origin moved back inside the visible frame; the lower bound wins when the panel is larger.
QPointF clampPosition(QPointF origin, const QRectF &visible, QSizeF panel);

// A point clamped into a rectangle (x into minX...maxX, y into minY...maxY).
QPointF clampInto(QPointF point, const QRectF &bounds);

// The x range of a random route from `originX`: right when close to the left bound or, after a leftward
// route, when there is room on the right; otherwise left. At least 100 points unless a bound is nearer.
struct RouteRange {
    double low = 0;
    double high = 0;
    bool rightward = true;
};
RouteRange routeRange(double originX, const QRectF &bounds, double lastWalkDirection);

// How far one frame moves a walking or running pet: no more than `maximumFrameSeconds` of the gait's
// speed, and never past the target.
double frameTravelTime(double dt, double distance, double size, bool running);

// Which pose the walk cycle shows and where in the stride it is.
struct WalkFrame {
    int frame = 20;
    double phase = 0;
};
WalkFrame walkFrame(double distance, double size, bool running);

// Where the pet picture goes in its canvas: fitted into a square of 1.12 S (15 % more while running),
// centred, 5 points above the bottom edge.
QRectF dogRect(QSizeF imageSize, QSizeF view, double size, bool running);
QRectF badgeRect(QSizeF view, const QRectF &dog);
QRectF bubbleRect(QSizeF view, const QRectF &dog);
// The width to wrap a bubble's text at: the narrowest that keeps the line count the full width gives, so
// the lines come out even instead of leaving one or two characters alone on the last line.
double balancedWrapWidth(const QFontMetricsF &metrics, const QString &text, double width);

// What shows above a pet.
enum class Overlay { none, badge, bubble };
// Only the speaking pet shows anything: the badge for a due reminder in quiet mode, the bubble for a due
// reminder otherwise or for a hint while quiet mode is off.
Overlay overlay(bool speaks, ReminderPresentation presentation, bool dnd, bool hasHint);

// The pet takes the pointer on its badge or bubble, and on pixels of its picture more than 15 % opaque
// (the picture read mirrored when it is drawn mirrored). `point` is in view coordinates, y up.
bool interactive(QPointF point, const QRectF &dog, const QRectF &badge, const QRectF &bubble,
                 const QImage &pixels, bool mirror);

// A press becomes a drag once the pointer has moved more than the threshold.
bool isDrag(QPointF delta);

} // namespace DesktopPetRules

} // namespace pebbo
