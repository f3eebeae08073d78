#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>

namespace pebbo {

// What the walk timing run samples during one leg of a walking pet, and the leg's report: how regularly
// the canvas drew and the pet was moved, and which frames were drawn. Times are seconds of uptime.
struct WalkLeg {
    // A motion tick is late when it comes more than this after the one before.
    static constexpr double lateTick = 0.05;

    double direction = 1;
    double start = 0;
    bool awakeAtStart = false;
    std::optional<double> lastDraw;
    QList<double> drawIntervals;
    QSet<qint64> phases;
    std::optional<double> lastTick;
    QList<double> tickIntervals;

    void drew(double time, qint64 frame);
    void ticked(double time);

    // The element at min(n - 1, floor(n * 0.95)) of the sorted intervals; 0 without any.
    static double percentile95(QList<double> intervals);
    static double maximum(const QList<double> &intervals);
    static qsizetype countOver(const QList<double> &intervals, double limit);

    // The ten keys of the leg's record, built at uptime `now`.
    QJsonObject report(double now, bool awakeAtEnd) const;
};

} // namespace pebbo
