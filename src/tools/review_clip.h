#pragma once

#include <QJsonValue>
#include <QList>

namespace pebbo {

// One clip of a gait review sheet: cell numbers in play order, their rate, and the ground one whole
// clip covers, in units of the displayed size.
struct ReviewClip {
    QList<qint64> frames;
    double fps = 0;
    double strideLength = 0;

    // Strict: every key is required; other keys are ignored. Throws JsonDecodingError.
    static ReviewClip fromJson(const QJsonValue &json);
    // Playable: at least one frame, a positive finite rate and a finite stride.
    bool valid() const;
    qint64 frameCount() const { return frames.size(); }
    // The position in the clip shown at the playback time (not the cell number).
    qint64 position(double time) const;
    // Seconds of playback time for one whole clip.
    double cycleSeconds() const { return double(frames.size()) / fps; }

    bool operator==(const ReviewClip &) const = default;
};

} // namespace pebbo
