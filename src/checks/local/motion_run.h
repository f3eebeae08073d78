#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

namespace pebbo {

// The measures and verdicts of the motion rules run that need no window.
namespace MotionRun {

// A point in the number form of the check lines: "(160.0, 160.0)".
QString point(QPointF value);

// Two seconds of walking at size 120 are 100.8 points; the window allows for frame timing.
bool travelsAsExpected(double displacement, double direction);
bool symmetric(double rightDisplacement, double leftDisplacement);
// A movement goes the offset's way on both axes.
bool followsOffset(QPointF offset, QPointF movement);
// The straight-line length of a movement strictly inside (low, high).
bool withinSpeed(QPointF movement, double low, double high);
// The origin inside the bounds grown by one point on every side, low edges in and high edges out.
// Rectangles are y up: top() is the lowest y.
bool insideGrownBounds(QPointF origin, const QRectF &bounds);

// Quiet rest sleeps 720 s of every 900 s: one sampled cycle sees 720 sleeping seconds, give or take the
// moment sampling started, and a single change of posture.
bool sleepsMostOfCycle(int sleepingSeconds);
bool holdsPosture(int transitions);

} // namespace MotionRun

} // namespace pebbo
