#pragma once

#include "core/nest_manifest.h"
#include "platform/menu_model.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace pebbo {

// One draw or prepared frame a recorder noted: the uptime and the atlas frame.
struct FrameSample {
    double time = 0;
    qint64 frame = 0;
    bool operator==(const FrameSample &) const = default;
};

// The art run's judgements and figures that need no window: they take what the recorders and the
// canvas gave and return checks and metric records.
namespace ArtStatistics {

// The smallest whole number not below 85 % of a count.
qint64 eightyFivePercent(qint64 count);
// The distinct values of a frame list.
QSet<qint64> distinct(const QList<qint64> &frames);
// The longest run of equal consecutive entries; 1 for a list without repeats and for an empty one.
qint64 longestHold(const QList<qint64> &frames);
// Consecutive differences in recording order, sorted ascending.
QList<double> sortedIntervals(const QList<double> &times);

// ---- Click mask and size bounds ----
// Every pixel on a 7-pixel grid of an n by n frame is opaque (alpha above 0.15 of its straight colour)
// exactly where its bit in the mask is set.
bool clickMaskAgrees(const QImage &frame, const QByteArray &mask, qint64 frameSize);
// Every set mask pixel, drawn `size` × 1.12 × `displayScale` wide in the middle of the canvas and 5
// points above its bottom, lands inside the canvas.
bool fitsCanvas(const QSizeF &canvas, double size, double displayScale, const QByteArray &mask, qint64 frameSize);
// The anchor band of a capture: its bottom rows up to 35 % of the drawn body's height, as PNG bytes.
// `dogRect` is in y-up view points of a canvas `viewHeight` points high.
QByteArray anchorBand(const QImage &capture, const QRectF &dogRect, double viewHeight);

// ---- Lick timing ----
struct LickTiming {
    qint64 requiredFrames = 0;
    qint64 drawnFrames = 0;
    qint64 samples = 0;
    double withinActionP95ms = 0;
    QList<double> allIntervalsMs;
    // Every distinct frame of the animation was drawn.
    bool liveFrames = false;
    QJsonObject toJson() const;
};
LickTiming lickTiming(const QList<qint64> &animationFrames, const QSet<qint64> &drawn, const QList<double> &times);

// ---- Gait sampling of one leg ----
struct GaitLeg {
    qint64 frames = 0;
    double observerP95ms = 0;
    double dx = 0;
    double dy = 0;
    bool timerValid = false;
    bool registered = false;
    bool passed = false;
    QJsonObject toJson() const;
};
// `images` distinct images over the 90 sample intervals; the leg passes when the pet went more than 30
// points in its direction, ended higher than it started and showed `required` (at most 12) images.
GaitLeg gaitLeg(qint64 images, const QList<double> &intervals, QPointF start, QPointF end, double direction,
                qint64 required);
// The images a leg must show: the distinct frames of the gait, at most 12.
qint64 requiredGaitImages(const NestAnimation &gait);

// ---- Live gait cadence ----
struct CadenceInput {
    QList<double> tickIntervals;
    QSet<qint64> gaitFrames;
    QList<FrameSample> draws;
    NestAnimation animation;
    double startX = 0;
    double endX = 0;
    double direction = 1;
    double stride = 1;
    double reviewSeconds = 0;
};
struct Cadence {
    bool passed = false;
    QJsonObject metrics;
};
Cadence cadence(const CadenceInput &input);
// Points per gait cycle: the animation's stride when it has one, else 0.8 (run) or 0.5 (walk) of the size.
double strideFactor(const QString &gait, const NestAnimation &animation);
// How long a cycle takes, to size the wait.
double cycleSeconds(const QString &gait, const NestAnimation &animation);
// Draws with a frame equal to the last kept one left out.
QList<FrameSample> changing(const QList<FrameSample> &samples);

// ---- Daily action draw sequences ----
struct DailyInput {
    QList<FrameSample> draws;
    QList<FrameSample> prepared;
    double startTime = 0;
    NestAnimation animation;
    // The pebbo pet is judged by its own holds; every other pet needs 10 frames a second.
    bool pebbo = false;
};
struct Daily {
    bool passed = false;
    QJsonObject metrics;
};
Daily daily(const DailyInput &input);

// ---- Quiet rest ----
// Every pet now holds the pose it held at the snapshot, and it is "sleep" or "lie".
bool quietRestStable(const QMap<QString, QString> &snapshot, const QMap<QString, QString> &now);

// ---- Species menu ----
// The pet menu's item titles offer the species' own actions: the dog's silent bark for "pebbo", the
// cat's silent meow and then its treat for the others. Titles compare whole.
bool speciesMenuOffers(const QString &directory, const QStringList &titles);
// The titles of a menu's own items (not of its submenus' items), separators left out.
QStringList itemTitles(const MenuModel &menu);

} // namespace ArtStatistics

} // namespace pebbo
