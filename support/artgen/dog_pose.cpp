/*
 * Interpolates between DogPose values for keyframed actions. blend mixes every numeric field
 * linearly and every point component-wise, and it switches the one Boolean, bellyUp, at t = 0.5.
 * sample finds the pair of keyframes that brackets a time and blends them through a smoothstep
 * ease, so motion slows into and out of each key.
 */
#include "artgen/dog_pose.h"

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {

double mixd(double a, double b, double t) { return a + (b - a) * t; }
QPointF mixp(const QPointF &a, const QPointF &b, double t) { return a + (b - a) * t; }

// Smoothstep keeps 0 at 0 and 1 at 1 and has zero slope at both ends. For example, ease(0.25) =
// 0.0625 * 2.5 = 0.15625, and ease(0.5) = 0.5.
double ease(double t) { return t * t * (3 - 2 * t); }

} // namespace

DogPose blend(const DogPose &a, const DogPose &b, double t)
{
    DogPose p;
    p.hip = mixp(a.hip, b.hip, t);
    p.pitch = mixd(a.pitch, b.pitch, t);
    p.stretch = mixd(a.stretch, b.stretch, t);
    p.breathe = mixd(a.breathe, b.breathe, t);
    // A flag cannot be interpolated, so it takes the nearer pose's value.
    p.bellyUp = t < 0.5 ? a.bellyUp : b.bellyUp;
    p.neck = mixd(a.neck, b.neck, t);
    p.neckStretch = mixd(a.neckStretch, b.neckStretch, t);
    p.headTilt = mixd(a.headTilt, b.headTilt, t);
    p.yaw = mixd(a.yaw, b.yaw, t);
    p.eyes = mixd(a.eyes, b.eyes, t);
    p.smile = mixd(a.smile, b.smile, t);
    p.look = mixd(a.look, b.look, t);
    p.lookUp = mixd(a.lookUp, b.lookUp, t);
    p.mouth = mixd(a.mouth, b.mouth, t);
    p.tongue = mixd(a.tongue, b.tongue, t);
    p.ears = mixd(a.ears, b.ears, t);
    p.earSwing = mixd(a.earSwing, b.earSwing, t);
    p.squish = mixd(a.squish, b.squish, t);
    for (int i = 0; i < 4; ++i) {
        p.feet[i] = mixp(a.feet[i], b.feet[i], t);
        p.pads[i] = mixd(a.pads[i], b.pads[i], t);
        p.overHead[i] = mixd(a.overHead[i], b.overHead[i], t);
    }
    p.tail = mixd(a.tail, b.tail, t);
    p.tailCurl = mixd(a.tailCurl, b.tailCurl, t);
    p.ball = mixp(a.ball, b.ball, t);
    p.ballSize = mixd(a.ballSize, b.ballSize, t);
    p.zzz = mixd(a.zzz, b.zzz, t);
    p.sound = mixd(a.sound, b.sound, t);
    p.motion = mixd(a.motion, b.motion, t);
    p.motionSide = mixd(a.motionSide, b.motionSide, t);
    p.motionAt = mixp(a.motionAt, b.motionAt, t);
    p.hearts = mixd(a.hearts, b.hearts, t);
    p.fog = mixd(a.fog, b.fog, t);
    p.shadow = mixd(a.shadow, b.shadow, t);
    p.groundY = mixd(a.groundY, b.groundY, t);
    return p;
}

// Empty keys give a default pose. Times before the first key or after the last one hold that key's
// pose.
DogPose sample(const std::vector<Keyframe> &keys, double t)
{
    if (keys.empty())
        return {};
    if (t <= keys.front().time)
        return keys.front().pose;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            const double span = keys[i].time - keys[i - 1].time;
            // Two keys at the same time give a span of 0, and u = 1 jumps to the later key instead
            // of dividing by zero. With keys at 0.2 and 0.6 and t = 0.3, u = 0.25, which eases to
            // about 0.156.
            const double u = span > 0 ? (t - keys[i - 1].time) / span : 1.0;
            return blend(keys[i - 1].pose, keys[i].pose, ease(std::clamp(u, 0.0, 1.0)));
        }
    }
    return keys.back().pose;
}

} // namespace pebbo::artgen
