/*
 * Collects draw and motion-tick times for one leg as gaps between successive calls, and turns them
 * into a report. The report contains the largest gap, the 95th-percentile draw gap, the count of
 * late ticks and the sorted set of drawn frames.
 */
#include "checks/nest/walk_leg.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace pebbo {

void WalkLeg::drew(double time, qint64 frame)
{
    // The first call only records its time, so n draws give n - 1 intervals.
    if (lastDraw)
        drawIntervals.append(time - *lastDraw);
    lastDraw = time;
    phases.insert(frame);
}

void WalkLeg::ticked(double time)
{
    if (lastTick)
        tickIntervals.append(time - *lastTick);
    lastTick = time;
}

double WalkLeg::percentile95(QList<double> intervals)
{
    if (intervals.isEmpty())
        return 0;
    std::sort(intervals.begin(), intervals.end());
    const qsizetype n = intervals.size();
    // The index is min(n - 1, floor(0.95 n)). With n = 10 that is floor(9.5) = 9, the largest
    // value. With n = 100 it is 95, the 96th smallest value.
    return intervals.at(std::min(n - 1, qsizetype(std::floor(double(n) * 0.95))));
}

double WalkLeg::maximum(const QList<double> &intervals)
{
    return intervals.isEmpty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
}

qsizetype WalkLeg::countOver(const QList<double> &intervals, double limit)
{
    // The comparison is strict, so a gap of exactly the limit is not counted.
    return std::count_if(intervals.begin(), intervals.end(),
                         [limit](double interval) { return interval > limit; });
}

QJsonObject WalkLeg::report(double now, bool awakeAtEnd) const
{
    // A QSet has no order, so the frames are sorted to keep the report stable.
    QList<qint64> drawn = phases.values();
    std::sort(drawn.begin(), drawn.end());
    QJsonArray phaseList;
    for (const qint64 frame : std::as_const(drawn))
        phaseList.append(frame);
    // "drawCount" is the number of draw intervals, one less than the number of draws.
    return QJsonObject{
        {QStringLiteral("direction"), direction},
        {QStringLiteral("seconds"), now - start},
        {QStringLiteral("drawCount"), qint64(drawIntervals.size())},
        {QStringLiteral("phases"), phaseList},
        {QStringLiteral("maxDrawInterval"), maximum(drawIntervals)},
        {QStringLiteral("p95DrawInterval"), percentile95(drawIntervals)},
        {QStringLiteral("maxTickInterval"), maximum(tickIntervals)},
        {QStringLiteral("ticksOver50ms"), qint64(countOver(tickIntervals, lateTick))},
        {QStringLiteral("displayAwakeAtStart"), awakeAtStart},
        {QStringLiteral("displayAwakeAtEnd"), awakeAtEnd},
    };
}

} // namespace pebbo
