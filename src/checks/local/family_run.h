#pragma once

#include "core/date.h"
#include "core/pet_action.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace pebbo {

class PetRuntime;

// The family run's measures that need no window.
namespace FamilyRunRules {

// How a series of sampled actions rests: the samples showing sleep, and how often the action changed
// from one sample to the next (the first sample is compared with nothing).
struct RestPattern {
    int sleeps = 0;
    int changes = 0;
    bool operator==(const RestPattern &) const = default;
};
RestPattern restPattern(const QList<PetAction> &samples);

// Steps the runtime once a second in quiet mode while idle, from a fresh rest cycle at `start`, and
// measures the actions it shows.
RestPattern sampleQuietRest(PetRuntime &runtime, Date start, int seconds);

// The pet moved from `start` to `end` towards `offset` on both axes.
bool movedTowards(QPointF offset, QPointF start, QPointF end);

// "dusto-<outfit>-<action>.png".
QString frameReviewCapture(const QString &outfitID, PetAction action);

} // namespace FamilyRunRules

} // namespace pebbo
