/*
 * Builds every DogPose of the shared atlas from a few base poses. atlasCell maps a cell index to
 * an action and frame through the span table, pose dispatches to one builder per action, and each
 * builder starts from stand, sit or lie and then moves the head, face and feet for its frame. Feet
 * and props are placed from DogRig's legRoot and solved skeleton, so hip, pitch and stretch must
 * be set before the feet that depend on them. Walk and run take a phase in 0...1 instead of a
 * frame. withMouthAt re-aims the neck so the mouth lands on a point, for breeds with sitMouth or
 * walkMouth.
 */
#include "artgen/dog_animator.h"

#include "artgen/paint_kit.h"

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One action's run of consecutive atlas cells: its first cell and how many.
struct Span {
    ArtAction action;
    int first;
    int count;
};

// Cell ranges of the atlases, in cell order.
constexpr Span kSpans[] = {
    {ArtAction::Sit, 0, 4},      {ArtAction::Lie, 4, 2},      {ArtAction::Sleep, 6, 2},
    {ArtAction::Wave, 8, 4},     {ArtAction::Bark, 12, 4},    {ArtAction::Belly, 16, 4},
    {ArtAction::Glass, 20, 4},   {ArtAction::Walk, 24, 16},   {ArtAction::Lick, 40, 8},
    {ArtAction::Scratch, 48, 8}, {ArtAction::Stretch, 56, 8}, {ArtAction::Shake, 64, 8},
    {ArtAction::Run, 72, 8},     {ArtAction::Toy, 80, 8},     {ArtAction::Paw, 88, 8},
};

// Smoothstep: 0 at t 0 and 1 at t 1, with zero slope at both ends, so a swinging foot in walk
// eases off and back onto the ground.
double smooth(double t) { return t * t * (3 - 2 * t); }

} // namespace

// Linear scan of the span table: cell 28 lies in walk's 24 to 39 and gives frame 4 of 16. Cells 0
// to 95 are covered; any other index returns a default-constructed AtlasCell.
AtlasCell atlasCell(int index)
{
    for (const Span &s : kSpans)
        if (index >= s.first && index < s.first + s.count)
            return {s.action, index - s.first, s.count};
    return {};
}

const char *actionName(ArtAction action)
{
    // Indexed by the enum's integer value, so the names must stay in ArtAction's declaration
    // order, one per action.
    static const char *names[] = {"sit",  "lie",     "sleep",   "wave",  "bark", "belly", "glass", "walk",
                                  "lick", "scratch", "stretch", "shake", "run",  "toy",   "paw"};
    return names[int(action)];
}

DogAnimator::DogAnimator(const DogRig &rig) : m_rig(rig), m_b(rig.breed()) {}

// Cell 28 becomes pose(Walk, 4, 16), a walk at phase 0.25.
DogPose DogAnimator::cellPose(int cell) const
{
    const AtlasCell c = atlasCell(cell);
    return pose(c.action, c.frame, c.frames);
}

DogPose DogAnimator::pose(ArtAction action, int frame, int frames) const
{
    switch (action) {
    case ArtAction::Sit: return sitFrame(frame);
    case ArtAction::Lie: return lieFrame(frame);
    case ArtAction::Sleep: return sleep(frame);
    case ArtAction::Wave: return wave(frame);
    case ArtAction::Bark: return bark(frame);
    case ArtAction::Belly: return belly(frame);
    case ArtAction::Glass: return glass(frame);
    // Walk and run turn the frame into a phase, frame/frames; std::max keeps a zero frame count
    // from dividing by zero.
    case ArtAction::Walk: return walk(double(frame) / std::max(frames, 1));
    case ArtAction::Lick: return lick(frame);
    case ArtAction::Scratch: return scratch(frame);
    case ArtAction::Stretch: return stretch(frame);
    case ArtAction::Shake: return shake(frame);
    case ArtAction::Run: return run(double(frame) / std::max(frames, 1));
    case ArtAction::Toy: return toy(frame);
    case ArtAction::Paw: return paw(frame);
    }
    // Reached only for an action that matches no case, giving the neutral standing pose.
    return stand();
}

void DogAnimator::plantFeet(DogPose &p, double frontReach, double hindReach) const
{
    // Each foot goes on the ground line below its leg root, shifted by a fixed per-leg amount plus
    // the front or hind reach. The hip and pitch that root the legs must already be set.
    const double g = p.groundY;
    p.feet[FarFront] = QPointF(m_rig.legRoot(p, FarFront).x() + 12 + frontReach, g);
    p.feet[NearFront] = QPointF(m_rig.legRoot(p, NearFront).x() + 2 + frontReach, g);
    p.feet[FarHind] = QPointF(m_rig.legRoot(p, FarHind).x() + 10 + hindReach, g);
    p.feet[NearHind] = QPointF(m_rig.legRoot(p, NearHind).x() - 4 + hindReach, g);
}

DogPose DogAnimator::stand() const
{
    DogPose p;
    p.groundY = kGround;
    p.pitch = 3;
    const double rh = m_b.hipRadius;
    // The hip stands so that the hind leg, at 0.93 of its length, reaches the paw on the ground. x
    // centres the spine around 192 and then moves 18 back: a cat's spine of 108 gives 192 - 54 -
    // 18 = 120.
    p.hip = QPointF(192 - m_b.spineLength * 0.5 - 18,
                    kGround - m_b.pawRadius * 0.72 - rh * 0.3 - m_b.hindLength() * 0.93);
    p.neck = 62;
    p.yaw = 0.32;
    // Curled tails point up and roll over; other tails hang back with a slight curl.
    if (m_b.tail == TailShape::Curled) {
        p.tail = 118;
        p.tailCurl = -220;
    } else {
        p.tail = 132;
        p.tailCurl = 38;
    }
    // Called last, once hip and pitch are final, because the feet are placed from the leg roots.
    plantFeet(p);
    return p;
}

DogPose DogAnimator::sit() const
{
    DogPose p;
    p.groundY = kGround;
    const double rh = m_b.hipRadius;
    // The spine tilts up to 64 degrees and shortens to 0.8. The hip sits 1.2 hip radii above the
    // ground, and the hind feet are placed ahead of the hip rather than below it.
    p.pitch = 64;
    p.stretch = 0.8;
    p.hip = QPointF(162 - m_b.spineLength * 0.12, kGround - rh * 1.2);
    p.neck = 82;
    p.yaw = 0.2;
    // The front feet come from the leg roots of this raised spine, so they must follow the pitch
    // and hip above.
    p.feet[FarFront] = QPointF(m_rig.legRoot(p, FarFront).x() + 14, kGround);
    p.feet[NearFront] = QPointF(m_rig.legRoot(p, NearFront).x() + 4, kGround);
    p.feet[FarHind] = QPointF(p.hip.x() + rh * 1.45, kGround - 1);
    p.feet[NearHind] = QPointF(p.hip.x() + rh * 1.05, kGround);
    if (m_b.tail == TailShape::Curled) {
        p.tail = 160;
        p.tailCurl = -200;
    } else {
        p.tail = 225;
        p.tailCurl = 130;
    }
    return p;
}

DogPose DogAnimator::lie() const
{
    DogPose p;
    p.groundY = kGround;
    const double rh = m_b.hipRadius;
    // The hip rises by the larger of 0.8 hip radius and 0.98 chest radius; for the cats that is
    // max(27.2, 34.3), so the chest decides.
    p.pitch = 5;
    // The chest rests on the ground.
    p.hip = QPointF(192 - m_b.spineLength * 0.5 - 44, kGround - std::max(rh * 0.8, m_b.chestRadius * 0.98));
    p.neck = 58;
    p.neckStretch = 0.92;
    p.yaw = 0.3;
    const QPointF fr = m_rig.legRoot(p, NearFront);
    p.feet[NearFront] = QPointF(fr.x() + m_b.frontLength() * 0.86, kGround);
    p.feet[FarFront] = QPointF(fr.x() + m_b.frontLength() * 0.72, kGround - 2);
    p.feet[NearHind] = QPointF(p.hip.x() + rh * 1.3, kGround);
    p.feet[FarHind] = QPointF(p.hip.x() + rh * 1.0, kGround - 2);
    if (m_b.tail == TailShape::Curled) {
        p.tail = 150;
        p.tailCurl = -190;
    } else {
        // This shift comes after the feet were placed from the unshifted hip, so the paws keep
        // their positions.
        p.hip.rx() += 14;
        p.tail = 205;
        p.tailCurl = 120;
    }
    return p;
}

DogPose DogAnimator::sitFrame(int frame) const
{
    DogPose p = sit();
    // A dog that fetches sits with its mouth where the game puts the ball; every sit picture holds the
    // neck the same way and keeps the body, the paws and the tail still, so only the face changes
    // between them and the pet sits without its lower half twitching.
    if (m_b.sitMouth)
        p = withMouthAt(p, *m_b.sitMouth * kCell);
    // Frame 0 is the plain sit, and frames past 3 fall to the default and match it.
    switch (frame) {
    case 1: // curious head tilt
        p.headTilt = 14;
        p.ears = 0.6;
        p.yaw = 0.12;
        p.look = 0.4;
        break;
    case 2: // blink
        p.eyes = 0;
        p.headTilt = 2;
        break;
    case 3: // happy
        p.mouth = 0.35;
        p.tongue = 0.35;
        p.smile = 1;
        p.headTilt = -5;
        break;
    default: break;
    }
    return p;
}

DogPose DogAnimator::lieFrame(int frame) const
{
    DogPose p = lie();
    // Frame 1 lowers the head, half-closes the eyes and flattens the ears; every other frame is
    // the plain lie.
    if (frame == 1) {
        p.eyes = 0.45;
        p.headTilt = -6;
        p.neck = 50;
        p.ears = -0.3;
        p.breathe = 0.4;
    }
    return p;
}

DogPose DogAnimator::sleep(int frame) const
{
    DogPose p = lie();
    // Sleep lowers the hip slightly below the lie and tucks the neck to -8 degrees. Across its two
    // frames it alternates the breath, -0.6 then 0.9, with one and two zzz marks.
    p.hip.ry() -= m_b.chestRadius * 0.04;
    p.pitch = 2;
    p.neck = -8;
    p.neckStretch = 0.95;
    p.headTilt = -10;
    p.yaw = 0.38;
    p.eyes = 0;
    p.ears = -0.4;
    p.zzz = frame == 0 ? 1.0 : 2.0;
    p.breathe = frame == 0 ? -0.6 : 0.9;
    // The front feet are reset from the lowered body's leg root, reaching 0.92 and 0.8 of the
    // front leg.
    const QPointF fr = m_rig.legRoot(p, NearFront);
    p.feet[NearFront] = QPointF(fr.x() + m_b.frontLength() * 0.92, kGround);
    p.feet[FarFront] = QPointF(fr.x() + m_b.frontLength() * 0.8, kGround - 2);
    // Plume tails lie back at 205 with a small curl instead of the lie's 120.
    if (m_b.tail == TailShape::Plume) {
        p.tail = 205;
        p.tailCurl = 40;
    }
    return p;
}

DogPose DogAnimator::wave(int frame) const
{
    DogPose p = sit();
    p.yaw = 0.12;
    p.ears = 0.5;
    // Root and skeleton are taken from the sit before any frame change, so the paw targets of
    // frames 2 and 3 follow the plain sit's head.
    const QPointF root = m_rig.legRoot(p, NearFront);
    const DogSkeleton s = m_rig.solve(p);
    const double r = m_b.headRadius;
    switch (frame) {
    case 0:
        p.feet[NearFront] = QPointF(root.x() + 14, kGround - 22);
        p.smile = 0;
        break;
    case 1:
        p.feet[NearFront] = QPointF(root.x() + 40, root.y() + 18);
        p.pads[NearFront] = 1;
        p.overHead[NearFront] = 1;
        p.mouth = 0.25;
        break;
    case 2:
        p.overHead[NearFront] = 1;
        p.feet[NearFront] = QPointF(s.head.x() + r * 1.25, s.head.y() + r * 0.5);
        p.pads[NearFront] = 1;
        p.mouth = 0.45;
        p.tongue = 0.2;
        p.smile = 1;
        p.headTilt = -6;
        break;
    default:
        p.overHead[NearFront] = 1;
        p.feet[NearFront] = QPointF(s.head.x() + r * 1.45, s.head.y() + r * 0.05);
        p.pads[NearFront] = 1;
        p.mouth = 0.45;
        p.tongue = 0.25;
        p.headTilt = 10;
        p.smile = 1;
        p.hearts = 0.6;
        break;
    }
    // Plume tails sink 10 degrees per frame, 30 by frame 3.
    if (m_b.tail == TailShape::Plume)
        p.tail -= 10 * frame;
    return p;
}

DogPose DogAnimator::bark(int frame) const
{
    DogPose p = stand();
    p.pitch = 9;
    p.hip.rx() -= 6;
    p.hip.ry() += 6;
    p.neck = 50;
    p.yaw = 0.7;
    p.ears = 1;
    p.tail = m_b.tail == TailShape::Curled ? 110 : 125;
    plantFeet(p, 18, -8);
    static const double mouth[] = {0, 0.75, 1.25, 0.6};
    static const double sound[] = {0, 0.35, 1.0, 0.65};
    static const double tilt[] = {0, 8, 16, 4};
    // frame % 4 keeps the lookups inside the four-entry tables; mouth and sound marks peak on
    // frame 2.
    p.mouth = mouth[frame % 4];
    p.sound = sound[frame % 4];
    p.headTilt = tilt[frame % 4];
    p.hip.rx() += frame == 2 ? -4 : 0;
    // The tail climbs 4 degrees per frame, 12 by frame 3.
    p.tail += frame * 4.0;
    if (frame == 2)
        p.eyes = 0.8;
    return p;
}

DogPose DogAnimator::belly(int frame) const
{
    DogPose p;
    p.groundY = kGround;
    const double rh = m_b.hipRadius;
    // Painting branches on bellyUp; CatRig::paint skips the whiskers for it.
    p.bellyUp = true;
    p.pitch = -4;
    p.hip = QPointF(192 - m_b.spineLength * 0.5 - 24, kGround - rh * 1.15 - 4);
    p.neck = 60;
    p.neckStretch = 0.8;
    p.headTilt = -40;
    p.yaw = 0.25;
    p.smile = 1;
    p.mouth = 0.4;
    p.tongue = 0.55;
    p.ears = -0.2;
    p.tail = m_b.tail == TailShape::Curled ? 190 : 168;
    p.tailCurl = m_b.tail == TailShape::Curled ? -90 : -55;
    // The shoulder is solved before any foot is set. The feet then go above it and the hip
    // (negative y), so the legs point up at nearly full length.
    const QPointF s = m_rig.solve(p).shoulder;
    const double lf = m_b.frontLength(), lh = m_b.hindLength();
    p.feet[NearFront] = s + QPointF(10, -lf * 0.98);
    p.feet[FarFront] = s + QPointF(-10, -lf * 0.9);
    p.feet[NearHind] = p.hip + QPointF(22, -lh * 0.98);
    p.feet[FarHind] = p.hip + QPointF(-4, -lh * 0.9);
    switch (frame) {
    case 1:
        p.feet[NearFront] += QPointF(12, 10);
        p.feet[FarFront] += QPointF(-8, -6);
        p.headTilt = -34;
        p.tongue = 0.8;
        break;
    case 2:
        p.pitch = 2;
        p.feet[NearHind] += QPointF(-10, 8);
        p.feet[FarHind] += QPointF(10, -4);
        p.tongue = 0.35;
        p.eyes = 1;
        p.smile = 0;
        p.look = 0.3;
        break;
    case 3:
        // Frame 3 replaces the near hind foot instead of nudging it, kicking it 44 forward at 0.7
        // of the leg.
        p.feet[NearHind] = p.hip + QPointF(44, -lh * 0.7);
        p.hearts = 0.8;
        p.tongue = 0.9;
        p.motion = 0;
        break;
    default: break;
    }
    p.shadow = 1;
    return p;
}

DogPose DogAnimator::glass(int frame) const
{
    DogPose p;
    p.groundY = kGround;
    // An upright pose: the spine is at 80 degrees and the hind feet stay on the ground, while both
    // front paws press flat at head height with fog around them.
    p.pitch = 80;
    p.stretch = 0.7;
    p.hip = QPointF(180, kGround - m_b.pawRadius * 0.7 - m_b.hindLength() * 0.82 - m_b.hipRadius * 0.2);
    p.neck = 92;
    p.neckStretch = 0.9;
    p.yaw = 0.02;
    p.ears = 0.4;
    p.fog = 0.8;
    p.feet[NearHind] = QPointF(p.hip.x() + 18, kGround);
    p.feet[FarHind] = QPointF(p.hip.x() - 4, kGround - 2);
    p.tail = m_b.tail == TailShape::Curled ? 200 : 230;
    p.tailCurl = m_b.tail == TailShape::Curled ? -120 : 60;
    // Solved after hip, pitch and neck are set, so the paws land about 1.3 head radii to either
    // side of the head this pose has.
    const DogSkeleton s = m_rig.solve(p);
    const double r = m_b.headRadius;
    p.feet[FarFront] = s.head + QPointF(-r * 1.3, r * 0.5);
    p.feet[NearFront] = s.head + QPointF(r * 1.32, r * 0.56);
    p.pads[FarFront] = p.pads[NearFront] = 1;
    p.overHead[NearFront] = 1;
    switch (frame) {
    case 1:
        p.squish = 1;
        p.fog = 1;
        p.eyes = 0.7;
        p.feet[FarFront] += QPointF(0, -8);
        p.feet[NearFront] += QPointF(0, -8);
        break;
    case 2:
        p.headTilt = 14;
        p.ears = 1;
        p.look = -0.5;
        p.feet[NearFront] += QPointF(4, -14);
        break;
    case 3:
        p.tongue = 0.7;
        p.mouth = 0.3;
        p.smile = 1;
        p.fog = 1;
        p.feet[FarFront] += QPointF(4, 8);
        p.feet[NearFront] += QPointF(0, -12);
        break;
    default: break;
    }
    return p;
}

DogPose DogAnimator::walk(double phase) const
{
    const DogPose reference = stand();
    DogPose p = reference;
    // cos(4πφ) bobs twice per cycle, once per diagonal pair's stride, while the tail swings once.
    const double bob = std::cos(4 * kPi * phase);
    p.hip.ry() += 2.5 * bob;
    p.pitch = 3 + 1.2 * std::sin(4 * kPi * phase);
    p.headTilt = -2 * bob;
    p.tail += 10 * std::sin(2 * kPi * phase);
    p.tongue = 0;
    const double duty = 0.5;
    const double sweep = kWalkStride * duty;
    // Legs index FarFront, NearFront, FarHind, NearHind, so FarFront moves with NearHind and
    // NearFront with FarHind. The far legs (even i) lead by 0.03 of the cycle and stand 8 further
    // forward.
    const double offsets[4] = {0.5, 0.0, 0.0, 0.5};   // a trot: diagonal pairs together
    for (int i = 0; i < 4; ++i) {
        const Leg leg = Leg(i);
        const bool front = leg == FarFront || leg == NearFront;
        // Feet are placed from the unbobbed body, so a planted foot moves by the stride alone.
        const double centre = m_rig.legRoot(reference, leg).x() + (front ? 6 : 2) + (i % 2 == 0 ? 8 : 0);
        const double u = std::fmod(phase + offsets[i] + (i % 2 == 0 ? 0.03 : 0), 1.0);
        QPointF foot;
        // Stance: the foot slides linearly from half a sweep ahead of centre to half behind, and u
        // 0.25 puts it at the centre. Swing: it returns along smooth(s), lifted by a sine arch up
        // to 0.2 of the leg, highest at u 0.75.
        if (u < duty) {
            const double s = u / duty;
            foot = QPointF(centre + sweep * (0.5 - s), p.groundY);
        } else {
            const double s = (u - duty) / (1 - duty);
            const double lift = (front ? m_b.frontLength() : m_b.hindLength()) * 0.2;
            foot = QPointF(centre - sweep * 0.5 + sweep * smooth(s), p.groundY - lift * std::sin(kPi * s));
        }
        p.feet[i] = foot;
    }
    // Only breeds with a walkMouth track get the fetching carriage.
    if (!m_b.walkMouth.empty())
        carryReady(p, reference, phase);
    return p;
}

void DogAnimator::carryReady(DogPose &p, const DogPose &reference, double phase) const
{
    // A dog that fetches walks a little further forward in its cell, chest up and head steady. Its body
    // follows the mouth's track (the feet stay where they are planted), so head, neck and chest move as
    // one piece from stride to stride and a patch over the mouth fits every stride.
    const int n = int(m_b.walkMouth.size());
    // The target is the track point nearest the phase. With eight points, phase 0.95 rounds to 8
    // and wraps to point 0.
    const QPointF target = m_b.walkMouth[size_t(std::lround(phase * n) % n)] * kCell;
    QPointF mean;
    for (const QPointF &m : m_b.walkMouth)
        mean += m * kCell / n;
    const QPointF shift(kCarryLean, 0);
    // The hip moves by the target's offset from the track's mean, so the body follows the mouth,
    // while the feet take only the lean shift.
    p.hip = reference.hip + QPointF(0, -kCarryLift) + (target - mean) + shift;
    for (QPointF &foot : p.feet)
        foot += shift;
    p.pitch = reference.pitch + 4;
    p.headTilt = 0;
    p = withMouthAt(p, target);
}

DogPose DogAnimator::withMouthAt(DogPose pose, QPointF target) const
{
    // The head keeps its angle, so moving it moves the mouth by the same amount.
    const DogSkeleton s = m_rig.solve(pose);
    // v is the neck vector that would put the mouth on target, since the mouth keeps its offset
    // from the head. Its angle, with y negated because screen y grows downward, becomes the neck
    // angle, and its length over neckLength the stretch. v = (30, -40) gives 53.13 degrees, and
    // with a neck of 25 a stretch of 2.
    const QPointF v = target - (s.mouth - s.head) - s.neckBase;
    pose.neck = std::atan2(-v.y(), v.x()) * 180.0 / kPi;
    pose.neckStretch = std::hypot(v.x(), v.y()) / m_b.neckLength;
    return pose;
}

DogPose DogAnimator::run(double phase) const
{
    // A gallop in eight keyed pictures: extended flight, front landing, gathered flight, hind landing.
    // Feet in stance move back by one eighth of the stride per picture, so they stay on the ground.
    const double step = kRunStride / 8;
    const double fl = m_b.frontLength(), hl = m_b.hindLength();
    struct Key {
        double stretch, lift, pitch;
        double farFront[2], nearFront[2], farHind[2], nearHind[2];   // x from the root (in steps), height
    };
    static const Key keys[8] = {
        {1.14, -16, 2, {2.3, 0.35}, {1.9, 0.45}, {-2.4, 0.3}, {-2.0, 0.4}},
        {1.08, -8, -5, {1.5, 0.0}, {2.1, 0.2}, {-1.5, 0.5}, {-1.9, 0.35}},
        {0.98, -2, -6, {0.5, 0.0}, {1.5, 0.0}, {-0.6, 0.6}, {-1.0, 0.55}},
        {0.88, -10, 2, {-0.5, 0.0}, {0.5, 0.0}, {0.6, 0.5}, {0.2, 0.6}},
        {0.85, -12, 6, {-1.5, 0.35}, {-0.5, 0.0}, {1.2, 0.0}, {1.0, 0.3}},
        {0.94, -4, 8, {-1.2, 0.6}, {-1.4, 0.45}, {0.2, 0.0}, {1.2, 0.0}},
        {1.04, -2, 6, {0.2, 0.6}, {-0.6, 0.6}, {-0.8, 0.0}, {0.2, 0.0}},
        {1.12, -10, 3, {1.4, 0.45}, {0.9, 0.6}, {-1.8, 0.15}, {-0.8, 0.0}},
    };
    // The small epsilon keeps a phase like 0.125, stored a hair low, on key 1; the index is then
    // clamped into 0 to 7.
    const int k = std::clamp(int(std::floor(phase * 8 + 1e-6)) % 8, 0, 7);
    const Key &key = keys[k];
    // Every key starts from standing, and the feet are placed only after hip, pitch and stretch,
    // so the leg roots match the key.
    DogPose p = stand();
    p.hip.rx() += 4;
    p.hip.ry() += key.lift;
    p.pitch = key.pitch;
    p.stretch = key.stretch;
    p.neck = 40 + key.pitch * 0.6;
    p.headTilt = -4 + key.pitch * 0.4;
    p.yaw = 0.78;
    p.ears = -0.7;
    p.earSwing = key.lift * 0.8;
    p.mouth = 0.45;
    p.tongue = 0.6;
    p.tail = 150 + key.pitch * 1.5;
    p.tailCurl = m_b.tail == TailShape::Curled ? -160 : -10;
    const double *feet[4] = {key.farFront, key.nearFront, key.farHind, key.nearHind};
    for (int i = 0; i < 4; ++i) {
        const bool front = i < 2;
        const QPointF root = m_rig.legRoot(p, Leg(i));
        // Front feet sit 8 ahead of their keyed spot and hind feet 4 behind. Key 0 puts the far
        // front foot 2.3 steps plus 8 ahead of its root, raised 0.35 of the front leg.
        const double x = root.x() + feet[i][0] * step + (front ? 8 : -4);
        p.feet[i] = QPointF(x, p.groundY - feet[i][1] * (front ? fl : hl));
    }
    return p;
}

DogPose DogAnimator::lick(int frame) const
{
    DogPose base = lie();
    DogPose raised = base;
    raised.neck = 42;
    raised.headTilt = -16;
    raised.yaw = 0.45;
    // Solved for the raised head, so the near front paw can be set 16 ahead of and 40 below the
    // mouth, up at the face.
    const DogSkeleton s = m_rig.solve(raised);
    raised.feet[NearFront] = s.mouth + QPointF(16, 40);
    raised.pads[NearFront] = 0.3;
    raised.overHead[NearFront] = 1;
    raised.eyes = 0.55;
    DogPose p = base;
    // Frames 1 and 6 blend rest and raised at 0.6 and 0.45 so the head rises and sinks; frames 2
    // to 5 lick with changing tongue and tilt.
    switch (frame) {
    case 0: p.headTilt = -8; p.look = 0.4; p.lookUp = -0.6; break;
    case 1: p = blend(base, raised, 0.6); break;
    case 2: p = raised; p.tongue = 0.45; break;
    case 3: p = raised; p.tongue = 0.95; p.headTilt = -22; p.eyes = 0; break;
    case 4: p = raised; p.tongue = 0.7; p.headTilt = -12; p.eyes = 0; p.smile = 1; break;
    case 5: p = raised; p.tongue = 1.0; p.headTilt = -18; p.feet[NearFront] += QPointF(-3, -6); p.eyes = 0.3; break;
    case 6: p = blend(base, raised, 0.45); p.tongue = 0.3; break;
    case 7: p = base; p.smile = 1; p.tongue = 0.15; p.mouth = 0.15; break;
    default: break;
    }
    return p;
}

DogPose DogAnimator::scratch(int frame) const
{
    DogPose base = sit();
    DogPose up = base;
    up.pitch = 52;
    up.neck = 40;
    up.neckStretch = 0.8;
    up.headTilt = -30;
    up.yaw = 0.35;
    up.smile = 1;
    up.mouth = 0.3;
    up.tongue = 0.45;
    up.ears = -0.3;
    up.overHead[NearHind] = 1;
    const DogSkeleton s = m_rig.solve(up);
    // The hind paw reaches the neck just below the ear, in front of the shoulder.
    const QPointF target = s.neckBase + QPointF(-4, 6);
    up.feet[NearHind] = target;
    DogPose p;
    // Frames 3 and 4 draw motion marks around the target while the paw rubs, frame 4 moving the
    // paw 8 forward and 14 down.
    switch (frame) {
    case 0: p = base; p.headTilt = -8; break;
    case 1: p = blend(base, up, 0.4); p.eyes = 0.8; p.smile = 0; p.overHead[NearHind] = 1; break;
    case 2: p = blend(base, up, 0.8); p.overHead[NearHind] = 1; break;
    case 3: p = up; p.motion = 1; p.motionSide = 1; p.motionAt = target + QPointF(0, -10); break;
    case 4:
        p = up;
        p.feet[NearHind] += QPointF(8, 14);
        p.motion = 1;
        p.motionSide = -1;
        p.motionAt = target + QPointF(0, -4);
        p.headTilt = -34;
        break;
    case 5: p = blend(base, up, 0.6); p.motion = 0.3; p.motionAt = target; p.overHead[NearHind] = 1; break;
    case 6: p = blend(base, up, 0.25); p.smile = 0; p.eyes = 0.8; break;
    default: p = base; p.smile = 1; p.mouth = 0.2; p.breathe = 0.6; p.headTilt = 4; break;
    }
    return p;
}

DogPose DogAnimator::stretch(int frame) const
{
    DogPose standing = stand();
    DogPose bow = standing;
    bow.pitch = -24;
    bow.hip.ry() -= 4;
    bow.neck = 18;
    bow.headTilt = 6;
    bow.yaw = 0.5;
    bow.tail = m_b.tail == TailShape::Curled ? 100 : 110;
    bow.tailCurl = m_b.tail == TailShape::Curled ? -220 : 10;
    // The bow plants the feet first, then pushes both front feet to 0.9 and 0.78 of the front leg
    // ahead, under the lowered chest.
    plantFeet(bow, 0, -4);
    const QPointF fr = m_rig.legRoot(bow, NearFront);
    bow.feet[NearFront] = QPointF(fr.x() + m_b.frontLength() * 0.9, kGround);
    bow.feet[FarFront] = QPointF(fr.x() + m_b.frontLength() * 0.78, kGround - 1);
    DogPose back = standing;
    back.pitch = 10;
    back.hip.rx() += 8;
    back.hip.ry() += 14;
    back.neck = 70;
    back.headTilt = 14;
    // The back stretch plants the hind feet 42 behind their roots, so the hind legs trail.
    plantFeet(back, -6, -42);
    DogPose p;
    switch (frame) {
    case 0: p = standing; p.breathe = -0.3; break;
    case 1: p = blend(standing, bow, 0.5); break;
    case 2: p = bow; p.eyes = 0.6; break;
    case 3: p = bow; p.mouth = 1.0; p.eyes = 0; p.headTilt = 18; p.ears = -0.6; break;
    case 4: p = bow; p.mouth = 0.5; p.smile = 1; p.headTilt = 10; p.ears = -0.3; break;
    case 5: p = blend(bow, back, 0.5); break;
    case 6: p = back; p.eyes = 0; p.mouth = 0.3; break;
    default: p = standing; p.smile = 1; p.mouth = 0.3; p.tongue = 0.3; break;
    }
    return p;
}

DogPose DogAnimator::shake(int frame) const
{
    DogPose p = stand();
    static const double tilt[] = {0, 18, -16, 24, -24, 10, -4, 0};
    static const double swing[] = {0, 30, -40, 48, -48, 22, -8, 0};
    static const double motion[] = {0, 0.3, 0.7, 1, 1, 0.5, 0.2, 0};
    static const double side[] = {0, 1, -1, 1, -1, 1, -1, 0};
    static const double yaw[] = {0.32, 0.05, 0.7, 0.0, 0.8, 0.2, 0.4, 0.3};
    // Every table is read with frame % 8. Head and ears swing widest at frames 3 and 4, and side
    // alternates so the hip sways 5 and the pitch 3 either way.
    p.headTilt = tilt[frame % 8];
    p.earSwing = swing[frame % 8];
    p.motion = motion[frame % 8];
    p.motionSide = side[frame % 8];
    p.yaw = yaw[frame % 8];
    p.pitch = 3 + side[frame % 8] * 3;
    p.hip.rx() += side[frame % 8] * 5;
    p.breathe = motion[frame % 8] * 0.8;
    // The eyes shut on the two strongest frames, 3 and 4, where motion exceeds 0.6.
    p.eyes = motion[frame % 8] > 0.6 ? 0 : 1;
    p.smile = frame == 7 ? 1 : 0;
    p.tail += side[frame % 8] * 18;
    if (frame == 7) {
        p.mouth = 0.3;
        p.tongue = 0.3;
        p.breathe = 0.9;
    }
    // Planted after the hip sway, so the feet stay under the moved body.
    plantFeet(p);
    return p;
}

DogPose DogAnimator::toy(int frame) const
{
    DogPose p;
    // The ball's size, set on every frame, also lifts its resting centre off the ground by that
    // amount.
    const double ball = 17;
    switch (frame) {
    case 0: { // play bow, eyes on the ball
        p = stretch(2);
        p.eyes = 1;
        p.ears = 0.8;
        p.look = 0.6;
        p.lookUp = -0.4;
        p.ball = QPointF(330, kGround - ball);
        break;
    }
    case 1: { // pounce: front paws on the ball
        p = stand();
        p.pitch = -8;
        plantFeet(p, 20, 0);
        p.feet[NearFront] = QPointF(318, kGround - 26);
        p.feet[FarFront] = QPointF(300, kGround - 12);
        p.neck = 30;
        p.yaw = 0.6;
        p.ears = 1;
        p.ball = QPointF(324, kGround - ball);
        break;
    }
    case 2: { // the ball flies up
        p = sit();
        p.neck = 84;
        p.headTilt = 24;
        p.lookUp = 1;
        p.yaw = 0.3;
        p.ears = 1;
        p.mouth = 0.4;
        p.ball = QPointF(292, 70);
        break;
    }
    case 3: { // rearing up to catch
        p = sit();
        p.pitch = 70;
        p.hip.ry() -= 6;
        p.neck = 70;
        p.headTilt = 18;
        p.mouth = 0.9;
        p.yaw = 0.55;
        p.ears = 0.6;
        const QPointF root = m_rig.legRoot(p, NearFront);
        p.feet[NearFront] = root + QPointF(30, 40);
        p.feet[FarFront] = root + QPointF(18, 48);
        const DogSkeleton s = m_rig.solve(p);
        p.ball = s.mouth + QPointF(20, -38);
        break;
    }
    default: { // caught: sitting proudly, then dropping it and wagging
        p = sit();
        p.yaw = 0.45;
        p.headTilt = frame == 5 ? 8 : 0;
        p.smile = frame >= 5 ? 1 : 0;
        p.mouth = frame <= 5 ? 0.5 : (frame == 6 ? 0.3 : 0.35);
        p.tongue = frame == 7 ? 0.4 : 0;
        // Curled tails wag by turning and others by curling, 10 or 8 degrees per frame after frame
        // 4.
        if (m_b.tail == TailShape::Curled)
            p.tail += 10.0 * (frame - 4);
        else
            p.tailCurl += 8.0 * (frame - 4);
        const DogSkeleton s = m_rig.solve(p);
        // Frames 4 and 5 hold the ball at the mouth, and frame 6 drops it halfway to the ground.
        // Frame 7 rests it 30 ahead, with hearts.
        if (frame <= 5) {
            p.ball = s.mouth + QPointF(2, 2);
        } else if (frame == 6) {
            p.ball = QPointF(s.mouth.x() + 14, (s.mouth.y() + kGround) / 2);
            p.lookUp = -0.8;
        } else {
            p.ball = QPointF(s.mouth.x() + 30, kGround - ball);
            p.lookUp = -0.5;
            p.hearts = 0.7;
        }
        break;
    }
    }
    p.ballSize = ball;
    return p;
}

DogPose DogAnimator::paw(int frame) const
{
    DogPose p = sit();
    p.yaw = 0.1;
    p.ears = 0.3;
    // The near front paw moves relative to its sit root: frames 1 to 3 raise it, with overHead set
    // on 2 and 3, and frame 4 lowers it. The other frames change only the face and pitch.
    const QPointF root = m_rig.legRoot(p, NearFront);
    switch (frame) {
    case 0: p.lookUp = 0.4; break;
    case 1: p.feet[NearFront] = root + QPointF(44, 28); p.pads[NearFront] = 1; break;
    case 2:
        p.feet[NearFront] = root + QPointF(72, -10);
        p.pads[NearFront] = 1;
        p.overHead[NearFront] = 1;
        p.mouth = 0.3;
        p.pitch = 56;
        break;
    case 3:
        p.feet[NearFront] = root + QPointF(70, 26);
        p.pads[NearFront] = 1;
        p.overHead[NearFront] = 1;
        p.motion = 0.6;
        p.motionAt = root + QPointF(80, 26);
        p.pitch = 56;
        break;
    case 4: p.feet[NearFront] = root + QPointF(30, 50); p.headTilt = 14; p.look = 0.3; break;
    case 5: p.pitch = 48; p.lookUp = 1; p.eyes = 1.15; p.headTilt = -6; p.ears = -0.3; break;
    case 6: p.lookUp = 0.8; p.eyes = 1.2; p.headTilt = 12; p.hearts = 0.5; break;
    default: p.smile = 1; p.mouth = 0.35; p.tongue = 0.35; break;
    }
    return p;
}

} // namespace pebbo::artgen
