/*
 * Turns what the draw recorders and the canvas collected into pass or fail judgements and JSON
 * metric records, with no window needed. The small helpers (distinct, changing, sortedIntervals,
 * largestGap, eightyFivePercent) feed the per-check functions: lickTiming, gaitLeg, cadence and
 * daily each reduce recorded times and frames to percentiles, gaps and frame counts. Image checks
 * compare an atlas frame with its packed click mask, test the mask's footprint against the canvas,
 * or cut a PNG band from a capture. None of these functions keep state between calls.
 */
#include "checks/nest/art_statistics.h"

#include "checks/local/check_files.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace pebbo::ArtStatistics {

namespace {

// Converts each seconds value to milliseconds, keeping the order of the input.
QJsonArray millisecondsList(const QList<double> &seconds)
{
    QJsonArray list;
    for (double value : seconds)
        list.append(value * 1000);
    return list;
}

// Each entry gives its time in milliseconds after `start`, together with its frame.
QJsonArray sequence(const QList<FrameSample> &samples, double start)
{
    QJsonArray list;
    for (const FrameSample &sample : samples)
        list.append(QJsonObject{{QStringLiteral("ms"), (sample.time - start) * 1000},
                                {QStringLiteral("frame"), sample.frame}});
    return list;
}

// The largest time between consecutive samples; none with fewer than two.
std::optional<double> largestGap(const QList<FrameSample> &samples)
{
    if (samples.size() < 2)
        return std::nullopt;
    // Starting from 0 means a list whose times go backwards reports 0 rather than a negative gap.
    double largest = 0;
    for (qsizetype i = 1; i < samples.size(); ++i)
        largest = std::max(largest, samples.at(i).time - samples.at(i - 1).time);
    return largest;
}

// Mask bits are packed least significant first: index 10 is bit 2 of byte 1. Indices before or
// past the mask read as unset.
bool maskBit(const QByteArray &mask, qint64 index)
{
    if (index < 0 || index / 8 >= mask.size())
        return false;
    return (uchar(mask.at(index / 8)) >> (index % 8)) & 1;
}

} // namespace

// Examples: 20 gives (1700 + 99) / 100 = 17; 19 gives (1615 + 99) / 100 = 17; 0 gives 0.
qint64 eightyFivePercent(qint64 count)
{
    // In whole numbers: 0.85 × 20 in floating point lies just above 17.
    return (85 * count + 99) / 100;
}

QSet<qint64> distinct(const QList<qint64> &frames)
{
    return QSet<qint64>(frames.begin(), frames.end());
}

qint64 longestHold(const QList<qint64> &frames)
{
    // Starting at 1 makes an empty list report a hold of 1.
    qint64 longest = 1;
    qint64 run = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // A repeat extends the current run, and any change restarts it at 1.
        run = i > 0 && frames.at(i) == frames.at(i - 1) ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

QList<double> sortedIntervals(const QList<double> &times)
{
    QList<double> intervals;
    // With fewer than two times the result is empty.
    for (qsizetype i = 1; i < times.size(); ++i)
        intervals.append(times.at(i) - times.at(i - 1));
    std::sort(intervals.begin(), intervals.end());
    return intervals;
}

bool clickMaskAgrees(const QImage &frame, const QByteArray &mask, qint64 frameSize)
{
    const QImage straight = frame.convertToFormat(QImage::Format_ARGB32);
    // The mask is row major and frameSize wide. Grid points outside the image count as
    // transparent, so their mask bits must be unset.
    for (qint64 y = 0; y < frameSize; y += 7) {
        for (qint64 x = 0; x < frameSize; x += 7) {
            const bool inside = x < straight.width() && y < straight.height();
            const bool opaque = inside && straight.pixelColor(int(x), int(y)).alphaF() > 0.15;
            if (opaque != maskBit(mask, y * frameSize + x))
                return false;
        }
    }
    return true;
}

bool fitsCanvas(const QSizeF &canvas, double size, double displayScale, const QByteArray &mask, qint64 frameSize)
{
    // Example: size 100 at displayScale 2 gives w = 224; on a canvas 300 wide the frame starts at
    // x0 = 38.
    const double w = size * 1.12 * displayScale;
    const double x0 = (canvas.width() - w) * 0.5;
    const double n = double(frameSize);
    const qint64 pixels = frameSize * frameSize;
    // The scan stops at the end of the mask or once its bytes cover every pixel. Zero bytes are
    // skipped whole.
    for (qint64 byte = 0; byte < mask.size() && byte * 8 < pixels; ++byte) {
        const uchar bits = uchar(mask.at(byte));
        if (!bits)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            const qint64 index = byte * 8 + bit;
            if (!((bits >> bit) & 1) || index >= pixels)
                continue;
            const qint64 column = index % frameSize;
            const qint64 row = index / frameSize;
            const double x = x0 + (double(column) + 0.5) / n * w;
            // Canvas y points up, so row 0, the top of the frame, maps to the largest y: w × (1 −
            // 0.5 / n) + 5.
            const double y = w * (1 - (double(row) + 0.5) / n) + 5;
            if (!(x >= 0 && x < canvas.width() && y >= 0 && y < canvas.height()))
                return false;
        }
    }
    return true;
}

QByteArray anchorBand(const QImage &capture, const QRectF &dogRect, double viewHeight)
{
    if (capture.isNull() || !(viewHeight > 0))
        return {};
    // scale maps view points to capture pixels. Example: a capture 400 px high of a 200-point view
    // gives scale 2; with dogRect y 10 and height 100, rows = 2 × (10 + 35) = 90 bottom rows. The
    // count is at least 1 and at most the capture's height.
    const double scale = double(capture.height()) / viewHeight;
    const int rows = std::max(1, int(scale * (dogRect.y() + 0.35 * dogRect.height())));
    const int height = std::min(rows, capture.height());
    QImage band = capture.copy(0, capture.height() - height, capture.width(), height);
    // The band is reset to a device pixel ratio of 1 before it is encoded.
    band.setDevicePixelRatio(1);
    return CheckFiles::png(band);
}

// ---- Lick timing ----

QJsonObject LickTiming::toJson() const
{
    return QJsonObject{{QStringLiteral("requiredFrames"), requiredFrames},
                       {QStringLiteral("drawnFrames"), drawnFrames},
                       {QStringLiteral("samples"), samples},
                       {QStringLiteral("withinActionP95ms"), withinActionP95ms},
                       {QStringLiteral("allIntervalsMs"), millisecondsList(allIntervalsMs)}};
}

LickTiming lickTiming(const QList<qint64> &animationFrames, const QSet<qint64> &drawn, const QList<double> &times)
{
    // required counts each distinct animation frame once, whatever its repeats.
    const QSet<qint64> required = distinct(animationFrames);
    LickTiming timing;
    timing.requiredFrames = required.size();
    timing.drawnFrames = drawn.size();
    timing.samples = times.size();
    timing.allIntervalsMs = sortedIntervals(times);
    QList<double> within;
    for (double interval : std::as_const(timing.allIntervalsMs)) {
        // The pause between the two plays, and any other long gap, is not inside the action.
        if (interval < 0.25)
            within.append(interval);
    }
    if (!within.isEmpty())
        timing.withinActionP95ms = within.at(95 * (within.size() - 1) / 100) * 1000;
    // QSet::contains of a set holds only when drawn has every required frame; an empty animation
    // passes.
    timing.liveFrames = drawn.contains(required);
    return timing;
}

// ---- Gait sampling ----

QJsonObject GaitLeg::toJson() const
{
    return QJsonObject{{QStringLiteral("frames"), frames},       {QStringLiteral("observerP95ms"), observerP95ms},
                       {QStringLiteral("dx"), dx},               {QStringLiteral("dy"), dy},
                       {QStringLiteral("timerValid"), timerValid}, {QStringLiteral("registered"), registered}};
}

GaitLeg gaitLeg(qint64 images, const QList<double> &intervals, QPointF start, QPointF end, double direction,
                qint64 required)
{
    GaitLeg leg;
    leg.frames = images;
    QList<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.isEmpty())
        leg.observerP95ms = sorted.at(std::min<qsizetype>(85, sorted.size() - 1)) * 1000;
    leg.dx = end.x() - start.x();
    leg.dy = end.y() - start.y();
    // direction is −1 or 1, so dx must exceed 30 points the way the pet faced. A larger end y
    // means it ended higher in y-up points.
    leg.passed = leg.dx * direction > 30 && end.y() > start.y() && images >= required;
    return leg;
}

qint64 requiredGaitImages(const NestAnimation &gait)
{
    // Repeated frames count once, and gaits with more than 12 distinct frames still need only 12.
    return std::min<qint64>(distinct(gait.frames).size(), 12);
}

// ---- Live gait cadence ----

double strideFactor(const QString &gait, const NestAnimation &animation)
{
    // A missing display scale counts as 1.
    if (animation.strideLength)
        return *animation.strideLength * 1.12 * animation.displayScale.value_or(1);
    return gait == QLatin1String("run") ? 0.8 : 0.5;
}

double cycleSeconds(const QString &gait, const NestAnimation &animation)
{
    // Without authored speed, a walk with no stride takes 0.5 / 0.42 ≈ 1.19 s per cycle, and a run
    // takes 0.8 / 1.05 ≈ 0.76 s.
    if (animation.useAuthoredSpeed.value_or(false))
        return animation.duration();
    return strideFactor(gait, animation) / (gait == QLatin1String("run") ? 1.05 : 0.42);
}

QList<FrameSample> changing(const QList<FrameSample> &samples)
{
    QList<FrameSample> kept;
    for (const FrameSample &sample : samples) {
        // Only consecutive repeats go: frames A, A, B, A keep A, B, A.
        if (kept.isEmpty() || kept.last().frame != sample.frame)
            kept.append(sample);
    }
    return kept;
}

Cadence cadence(const CadenceInput &input)
{
    QList<double> intervals = input.tickIntervals;
    std::sort(intervals.begin(), intervals.end());
    const qsizetype n = intervals.size();
    // Nearest-rank index min(n − 1, 95n / 100): 125 ticks use index 118. With no ticks, 1 s stands
    // in for p95 and for the largest value, which fails the check.
    const double p95 = n > 0 ? intervals.at(std::min(n - 1, 95 * n / 100)) : 1.0;
    const double largest = n > 0 ? intervals.last() : 1.0;
    // slow counts tick intervals longer than 50 ms.
    const qsizetype slow = std::count_if(intervals.cbegin(), intervals.cend(), [](double i) { return i > 0.05; });
    // needed is 85 % of the animation's frame list as listed, repeats included.
    const qint64 needed = eightyFivePercent(input.animation.frames.size());
    const double distance = std::abs(input.endX - input.startX);
    // A stride of zero or less gives 0 cycles, which fails the 5-cycle bar.
    const double cycles = input.stride > 0 ? distance / input.stride : 0;

    const QList<FrameSample> changes = changing(input.draws);
    const QSet<qint64> animationFrames = distinct(input.animation.frames);
    QSet<qint64> drawn;
    // Only changing draws of frames that belong to the animation count as drawn.
    for (const FrameSample &sample : changes) {
        if (animationFrames.contains(sample.frame))
            drawn.insert(sample.frame);
    }
    const std::optional<double> gap = largestGap(changes);
    // perSecond counts frame changes, not draw calls, per review second.
    const double perSecond = input.reviewSeconds > 0 ? double(changes.size()) / input.reviewSeconds : 0;

    Cadence result;
    // Passing needs at least 125 ticks with p95 under 25 ms, at most one tick over 50 ms, and
    // enough gait frames and drawn frames. The pet must travel over 100 points the right way and
    // cover at least 5 strides. The changes need a largest gap under 180 ms, which needs at least
    // two changes, and at least 10 changes a second.
    result.passed = n >= 125 && p95 < 0.025 && slow < 2 && qint64(input.gaitFrames.size()) >= needed &&
                    (input.endX - input.startX) * input.direction > 100 && cycles >= 5.0 &&
                    qint64(drawn.size()) >= needed && gap && *gap < 0.18 && perSecond >= 10.0;

    // Sorting gives the metrics a fixed order, which a QSet does not have.
    QList<qint64> frames(input.gaitFrames.begin(), input.gaitFrames.end());
    std::sort(frames.begin(), frames.end());
    QJsonArray gaitFrames;
    for (qint64 frame : frames)
        gaitFrames.append(frame);
    result.metrics = QJsonObject{
        {QStringLiteral("ticks"), qint64(n)},
        {QStringLiteral("p95Milliseconds"), p95 * 1000},
        {QStringLiteral("maxMilliseconds"), largest * 1000},
        {QStringLiteral("gapsOver50ms"), qint64(slow)},
        {QStringLiteral("gaitFrames"), gaitFrames},
        {QStringLiteral("distance"), distance},
        {QStringLiteral("cyclesTravelled"), cycles},
        {QStringLiteral("reviewSeconds"), input.reviewSeconds},
        {QStringLiteral("actualDrawnFrames"), qint64(drawn.size())},
        {QStringLiteral("changingDrawsPerSecond"), perSecond},
        {QStringLiteral("maxChangingDrawGapMs"), gap.value_or(0) * 1000},
    };
    return result;
}

// ---- Daily action draw sequences ----

Daily daily(const DailyInput &input)
{
    const NestAnimation &animation = input.animation;
    const QSet<qint64> frames = distinct(animation.frames);
    QList<FrameSample> own;
    for (const FrameSample &draw : input.draws) {
        // A leftover picture of the pose before is no frame of the action.
        if (frames.contains(draw.frame))
            own.append(draw);
    }
    const QList<FrameSample> changes = changing(own);
    QSet<qint64> shown;
    for (const FrameSample &sample : changes)
        shown.insert(sample.frame);
    // expected counts distinct frames, and authored divides it by the duration: 12 distinct frames
    // over 1 s is 12 per second.
    const qint64 expected = frames.size();
    const double duration = animation.duration();
    const double authored = duration > 0 ? double(expected) / duration : 0;
    const std::optional<double> gap = largestGap(changes);

    bool passed = false;
    // A pet other than pebbo whose authored rate is below 10 frames a second is never passed.
    if (input.pebbo || authored >= 10) {
        // For pebbo the allowed gap is its longest hold plus 80 ms: a hold of 3 at 12 fps allows
        // 0.25 + 0.08 = 0.33 s.
        const double allowed = input.pebbo ? double(longestHold(animation.frames)) / animation.fps + 0.08 : 0.18;
        // With fewer than two changes the gap reads as 1 s, which fails unless the allowed gap is
        // longer.
        passed = qint64(shown.size()) >= eightyFivePercent(expected) && gap.value_or(1.0) < allowed;
    }

    Daily result;
    result.passed = passed;
    result.metrics = QJsonObject{
        {QStringLiteral("authoredFramesPerSecond"), authored},
        {QStringLiteral("actualDistinctFrames"), qint64(shown.size())},
        {QStringLiteral("expectedDistinctFrames"), expected},
        {QStringLiteral("drawCalls"), qint64(input.draws.size())},
        {QStringLiteral("maxChangingFrameGapMs"), gap.value_or(0) * 1000},
        {QStringLiteral("firstDrawMs"), input.draws.isEmpty() ? 0.0 : (input.draws.first().time - input.startTime) * 1000},
        {QStringLiteral("drawSequence"), sequence(changes, input.startTime)},
        {QStringLiteral("preparedSequence"), sequence(changing(input.prepared), input.startTime)},
    };
    return result;
}

// ---- Quiet rest ----

bool quietRestStable(const QMap<QString, QString> &snapshot, const QMap<QString, QString> &now)
{
    // Pets in the snapshot that are missing from now are not checked, and an empty now passes.
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto before = snapshot.constFind(it.key());
        if (before == snapshot.constEnd() || *before != it.value())
            return false;
        if (it.value() != QLatin1String("sleep") && it.value() != QLatin1String("lie"))
            return false;
    }
    return true;
}

bool speciesMenuOffers(const QString &directory, const QStringList &titles)
{
    // pebbo needs its one title; every other directory needs both titles.
    if (directory == QLatin1String("pebbo"))
        return titles.contains(QStringLiteral("无声汪汪"));
    return titles.contains(QStringLiteral("无声喵喵")) && titles.contains(QStringLiteral("吃点零食"));
}

QStringList itemTitles(const MenuModel &menu)
{
    QStringList titles;
    // Only the menu's own entries are walked.
    for (const MenuItem &item : menu) {
        if (item.kind != MenuItem::Kind::separator)
            titles.append(item.title);
    }
    return titles;
}

} // namespace pebbo::ArtStatistics
