/*
 * Keeps the review's playback clock, where time = (now - start) * speed, plus what was measured
 * while drawing. rebase moves start so a new speed or a resumption keeps time continuous, and
 * stepFrame pauses and moves time on exactly one frame. The current clip always comes from the
 * first pet. recordDraw and recordTick collect intervals, skipped frames and covered positions,
 * which percentile95 and largest summarise.
 */
#include "tools/review_state.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

void ReviewState::reset(double now)
{
    time = 0;
    start = now;
    lastIndex = -1;
    lastDraw.reset();
    samples.clear();
    coverage.clear();
    skipped = 0;
    drawCosts.clear();
    tickIntervals.clear();
    lastTick.reset();
}

void ReviewState::rebase(double now)
{
    // Example: time 6 when speed becomes 2 at now 100 gives start 97, so advance at 100 still
    // yields 6.
    start = now - time / speed;
}

void ReviewState::advance(double now)
{
    if (!paused)
        time = (now - start) * speed;
}

void ReviewState::stepFrame()
{
    paused = true;
    const ReviewClip *current = clip();
    if (!current)
        return;
    // The next whole frame number the step must reach.
    const double target = std::floor(time * current->fps) + 1;
    time += 1 / current->fps;
    // Sums of 1/fps can land a hair short of the next frame.
    while (std::floor(time * current->fps) < target)
        time = std::nextafter(time, INFINITY);
}

const ReviewClip *ReviewState::clip() const
{
    return pets.empty() ? nullptr : pets.front()->clip(action);
}

qint64 ReviewState::index() const
{
    const ReviewClip *current = clip();
    return current ? current->position(time) : 0;
}

double ReviewState::cycles() const
{
    const ReviewClip *current = clip();
    return current ? time * current->fps / double(current->frameCount()) : 0;
}

void ReviewState::recordDraw(double now)
{
    const qint64 i = index();
    // Paused draws and redraws of the same frame are not measured.
    if (paused || i == lastIndex)
        return;
    if (lastDraw)
        samples.append(now - *lastDraw);
    if (lastIndex >= 0) {
        const qint64 n = clip() ? clip()->frameCount() : 1;
        // Forward distance around the loop; e.g. 8 frames, last 6, now 1: (8 + 1 - 6) % 8 = 3, so
        // 2 frames were skipped.
        const qint64 step = (n + i - lastIndex) % n;
        if (step >= 2)
            skipped += step - 1;
    }
    lastDraw = now;
    lastIndex = i;
    coverage.insert(i);
}

void ReviewState::recordTick(double now)
{
    if (lastTick)
        tickIntervals.append(now - *lastTick);
    lastTick = now;
}

double ReviewState::percentile95(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // n 10 gives index 9, n 100 gives 95; n 1 gives 0.
    return values.at(std::min(n - 1, n * 95 / 100));
}

double ReviewState::largest(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace pebbo
