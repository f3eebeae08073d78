/*
 * Decodes a clip from JSON, decides whether it can be played, and maps any playback time, negative
 * ones included, to a slot inside the frame list, wrapping around so playback loops.
 */
#include "tools/review_clip.h"

#include "core/json_coding.h"

#include <cmath>

namespace pebbo {

ReviewClip ReviewClip::fromJson(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    ReviewClip clip;
    clip.frames = reader.get<QList<qint64>>(QStringLiteral("frames"));
    clip.fps = reader.get<double>(QStringLiteral("fps"));
    clip.strideLength = reader.get<double>(QStringLiteral("strideLength"));
    return clip;
}

bool ReviewClip::valid() const
{
    return !frames.isEmpty() && std::isfinite(fps) && fps > 0 && std::isfinite(strideLength);
}

qint64 ReviewClip::position(double time) const
{
    if (frames.isEmpty())
        return 0;
    const double frame = std::floor(time * fps);
    const qint64 count = frames.size();
    // fmod keeps the frame's sign, so a negative frame gives a negative remainder that the next
    // line lifts back; e.g. fps 8, 4 frames, time -0.2: floor(-1.6) = -2, fmod gives -2, result 2.
    const qint64 position = qint64(std::fmod(frame, double(count)));
    return position < 0 ? position + count : position;
}

} // namespace pebbo
