/*
 * Turns the timestamped pointer samples of a drag into a throw velocity. begin clears the samples
 * and records the first point. move appends later samples and drops the old ones. release adds the
 * final point, computes a recency-weighted average of the velocities of consecutive sample pairs,
 * and clears the samples whatever the result.
 */
#include "core/fetch_throw_gesture.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

bool isFinite(FetchGame::Point point, double time)
{
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(time);
}

} // namespace

void FetchThrowGesture::begin(FetchGame::Point at, double time)
{
    m_samples.clear();
    move(at, time);
}

void FetchThrowGesture::move(FetchGame::Point to, double time)
{
    // Non-finite input and times not later than the last sample are ignored, so every stored
    // interval is positive.
    if (!isFinite(to, time) || (!m_samples.empty() && time <= m_samples.back().time))
        return;
    const bool hadTwo = m_samples.size() >= 2;
    m_samples.push_back({time, to});
    if (!hadTwo)
        return;
    // Drops the oldest sample while the second one is already outside the window. The window
    // therefore opens with one sample. Example: samples at 0, 0.05 and 0.1, then a new one at 0.2;
    // the window starts at 0.08, so only 0 is dropped.
    while (m_samples.size() > 2 && m_samples[1].time < time - sampleWindow)
        m_samples.erase(m_samples.begin());
}

FetchGame::Point FetchThrowGesture::release(FetchGame::Point at, double time)
{
    FetchGame::Point result(0, 0);
    // A release at the last sample's time passes here, but move ignores that point. A release
    // without begin returns (0, 0).
    if (isFinite(at, time) && !m_samples.empty() && time >= m_samples.back().time) {
        move(at, time);
        if (m_samples.size() >= 2)
            result = weightedVelocity(time);
    }
    m_samples.clear();
    return result;
}

FetchGame::Point FetchThrowGesture::weightedVelocity(double releaseTime) const
{
    const double windowStart = releaseTime - throwWindow;
    double sumX = 0;
    double sumY = 0;
    double sumWeights = 0;
    for (size_t i = 1; i < m_samples.size(); ++i) {
        const Sample &from = m_samples[i - 1];
        const Sample &to = m_samples[i];
        const double interval = to.time - from.time;
        // Pairs under 1 ms apart or further apart than sampleWindow add nothing, so a pause ends
        // the throw.
        if (interval < 0.001 || interval > sampleWindow)
            continue;
        const double start = std::max(from.time, windowStart);
        if (to.time - start <= 0)
            continue;
        // The weight is the pair's overlap with the throw window times the decay of its midpoint's
        // age. Example: release at 1.0 and a pair from 0.95 to 0.98 give an overlap of 0.03 and an
        // age of 0.035, so the weight is about 0.03·e^-1.4 ≈ 0.0074.
        const double weight =
            (to.time - start) * std::exp(-(releaseTime - (to.time + start) / 2) / decayTime);
        sumX += weight * (to.point.x - from.point.x) / interval;
        sumY += weight * (to.point.y - from.point.y) / interval;
        sumWeights += weight;
    }
    if (!(sumWeights > 0))
        return FetchGame::Point(0, 0);
    const FetchGame::Point velocity(sumX / sumWeights, sumY / sumWeights);
    if (std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y) < minimumSpeed)
        return FetchGame::Point(0, 0);
    return velocity;
}

} // namespace pebbo
