#pragma once

#include "core/date.h"
#include "core/nest_manifest.h"
#include "core/quiet_rest.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// The rules of a nest desktop pet that need no window: sizes, action timing, where it may stand and
// walk, and when its picture changes next. Geometry is in points, y up.
namespace NestPetRules {

// The visible frame when no screen is known.
inline const QRectF fallbackFrame{0, 0, 1280, 800};
// A panel stays this far above the bottom of the visible frame; walk targets keep a little more.
constexpr double clampBottomMargin = 5;
constexpr double targetBottomMargin = 8;
// A late frame moves and ages the pet by at most this much, unless the pet planned a longer sleep.
constexpr double maximumFrameSeconds = 0.1;
constexpr double minimumSize = 110;
constexpr double maximumSize = 260;

// "Never" and "long ago" for deadlines and protections.
inline constexpr Date distantFuture{63113904000.0};
inline constexpr Date distantPast{-63114076800.0};

// 110...260; a value that is not a number counts as the smallest size.
double clampSize(double size);
// 1.6 S wide and 1.6 S + 115 high, at least 300 by 390.
QSizeF panelSize(double size);
// The side of the drawn picture's square.
double imageSide(double size, double displayScale);

// Seconds until an action ends by itself: none for "sit", "lie" and "sleep"; 7 for "run", 14 for "walk",
// otherwise the animation's duration but at least 2.
std::optional<double> actionSeconds(const QString &name, const NestAnimation &animation);
// How long a manual action is protected from quiet-mode poses: the animation's duration, at least 2 s.
double protectionSeconds(const NestAnimation &animation);
bool isLocomotion(const QString &name);
bool isResting(const QString &name);

// The idle actions, in the order they are offered, and the reactions to a click on the pet.
const QStringList &idleNames();
const QStringList &reactionNames();

// How long a spoken line stays: one second per seven characters, within 5 to 10 seconds.
double speechSeconds(const std::optional<QString> &line);

// Seconds from `elapsed` until the animation shows another atlas frame; none when it never will (a
// single picture, or a non-looping animation holding its last frame).
std::optional<double> nextFrameChange(const NestAnimation &animation, double elapsed);
// Seconds until quiet rest switches between "sleep" and "lie" (the cycle must have begun).
double quietSwitchIn(const QuietRest &quiet, Date now);

// The allowed panel origins: x from the visible frame's left edge to its right edge less the panel
// width, y from `bottomMargin` above its bottom to its top less the panel height; the lower bound wins
// on a screen too small for the panel. The rectangle is y up (top() is the lowest y).
QRectF originBounds(const QRectF &visible, QSizeF panel, double bottomMargin);

} // namespace NestPetRules

} // namespace pebbo
