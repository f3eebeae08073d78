#pragma once

#include "tools/review_pet.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pebbo {

// The gait review's playback, shared by the window's view and the desktop overlay, and what was
// measured of the drawing. Times are uptime seconds handed in by the caller.
class ReviewState {
public:
    std::vector<std::shared_ptr<const ReviewPet>> pets;
    QString action = QStringLiteral("walk");
    double direction = 1;
    double size = 260;
    double speed = 1;
    bool travel = true;
    bool paused = false;
    double time = 0;
    double start = 0;

    // Measurements.
    qint64 lastIndex = -1;
    std::optional<double> lastDraw;
    QList<double> samples;
    std::set<qint64> coverage;
    qint64 skipped = 0;
    QList<double> drawCosts;
    QList<double> tickIntervals;
    std::optional<double> lastTick;

    // Restarts playback at time 0 and forgets the measurements; the choices stay.
    void reset(double now);
    // Keeps `time` continuous across a change of rate or a resumption.
    void rebase(double now);
    // Playback time at `now`, unless paused.
    void advance(double now);
    // Pauses and moves on exactly one frame of the current clip.
    void stepFrame();

    // The first shown pet's clip for the action; none without pets.
    const ReviewClip *clip() const;
    // The position in that clip at the current time.
    qint64 index() const;
    // Whole clips played.
    double cycles() const;

    // A draw of the window's view: a frame change since the last one is measured.
    void recordDraw(double now);
    void recordTick(double now);

    // The sample at position min(n - 1, floor(0.95 n)) of the sorted samples; 0 when there are none.
    static double percentile95(QList<double> samples);
    static double largest(const QList<double> &values);
};

} // namespace pebbo
