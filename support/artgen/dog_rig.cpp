/*
 * Draws one dog in a 384-pixel cell from a breed, an outfit and a pose. paint first calls solve,
 * which turns the pose into a DogSkeleton: the torso and head transforms, the shoulder, neck base,
 * head, mouth and tail root, and a root, joint and wrist for each leg. paint then layers the
 * picture back to front. The order is shadow, far legs, tail and body (their order depends on the
 * tail shape), near legs, the outfit's neck, the head, then legs flagged over the head and paws
 * showing pads, and finally props. Torso geometry is written in torso space and face geometry in
 * head radii, and the skeleton's transforms map both into cell pixels. The outfit is called at the
 * neck, torso, hind leg and head.
 */
#include "artgen/dog_rig.h"

#include "artgen/paint_kit.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kMouth(0x7A, 0x2B, 0x2E);
const QColor kTongue(0xEE, 0x7A, 0x8A);
const QColor kPad(0x6B, 0x4A, 0x44);
const QColor kPadPink(0xE9, 0x9C, 0x9E);
const QColor kBall(0xE4, 0x57, 0x3D);

// With the Leg numbering, the front legs are 0 and 1 and the near legs are 1 and 3.
bool isFront(Leg leg) { return leg == FarFront || leg == NearFront; }
bool isNear(Leg leg) { return leg == NearFront || leg == NearHind; }

// These mix toward white or black by t, so 0 leaves the colour unchanged.
QColor lighter(const QColor &c, double t) { return mix(c, kWhite, t); }
QColor darker(const QColor &c, double t) { return mix(c, kBlack, t); }

} // namespace

DogRig::DogRig(DogBreed breed, OutfitLook outfit) : m_breed(std::move(breed)), m_outfit(std::move(outfit)) {}

// The full length of the leg, upper plus lower, taken from the front or hind pair.
double DogRig::legReach(Leg leg) const
{
    return isFront(leg) ? m_breed.frontLength() : m_breed.hindLength();
}

// Torso space puts its origin at the hip, with x running along the spine toward the shoulder. Qt's
// rotate turns clockwise on a y-down screen, so pitch is negated to keep it counter-clockwise. A
// belly-up pose mirrors y, so the belly side faces up.
static QTransform torsoTransform(const DogPose &pose)
{
    QTransform t;
    t.translate(pose.hip.x(), pose.hip.y());
    t.rotate(-pose.pitch);
    if (pose.bellyUp)
        t.scale(1, -1);
    return t;
}

// Offsets are given in torso space: front roots sit just behind the shoulder at x = len, and hind
// roots sit near the hip origin, with positive y on the belly side. For the default breed at
// stretch 1, NearFront maps from (101.7, 16.56). The final return is reached only for a value
// outside the four legs.
QPointF DogRig::legRoot(const DogPose &pose, Leg leg) const
{
    const QTransform t = torsoTransform(pose);
    const double len = m_breed.spineLength * pose.stretch;
    const double rh = m_breed.hipRadius;
    const double rc = m_breed.chestRadius;
    switch (leg) {
    case FarFront: return t.map(QPointF(len - rc * 0.22, rc * 0.3));
    case NearFront: return t.map(QPointF(len - rc * 0.05, rc * 0.36));
    case FarHind: return t.map(QPointF(-rh * 0.12, rh * 0.22));
    case NearHind: return t.map(QPointF(rh * 0.02, rh * 0.3));
    }
    return pose.hip;
}

DogSkeleton DogRig::solve(const DogPose &pose) const
{
    DogSkeleton s;
    const double len = m_breed.spineLength * pose.stretch;
    const double rh = m_breed.hipRadius;
    const double rc = m_breed.chestRadius;
    s.torso = torsoTransform(pose);
    s.hip = pose.hip;
    // The shoulder is at the end of the spine, stretched by pose.stretch.
    s.shoulder = s.torso.map(QPointF(len, 0));
    s.neckBase = s.torso.map(QPointF(len + rc * 0.2, -rc * 0.42));
    // The head centre is taken from polar with the neck direction and the neck length scaled by
    // neckStretch, added to the neck base.
    s.head = s.neckBase + polar(pose.neck, m_breed.neckLength * pose.neckStretch);
    s.tailRoot = s.torso.map(QPointF(-rh * 0.78, -rh * 0.5));
    const double r = m_breed.headRadius;
    // In head space one unit is one head radius. It is centred on the head and rotated by
    // headTilt, negated so that positive tilts the nose up on screen. The face and ears are
    // therefore written in radii, independent of breed size.
    s.headSpace.translate(s.head.x(), s.head.y());
    s.headSpace.rotate(-pose.headTilt);
    s.headSpace.scale(r, r);
    // fx moves the face centre forward as yaw turns the head toward profile. The muzzle term is
    // divided by 0.62, the default muzzleLength, so the default breed gets a factor of 1. At yaw
    // 0.35 the mouth lands at x = 0.147 + 0.1925 ≈ 0.34 and y = 0.62 head radii.
    const double fx = pose.yaw * 0.42;
    s.mouth = s.headSpace.map(QPointF(fx + pose.yaw * 0.55 * m_breed.muzzleLength / 0.62, 0.62));
    // A mirrored torso would bend the knees the wrong way, so the bend direction flips with
    // bellyUp.
    const double bendFlip = pose.bellyUp ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i) {
        const Leg leg = Leg(i);
        s.root[i] = legRoot(pose, leg);
        // The wrist sits 0.72 paw radii above the foot point, about 10 pixels for the default paw
        // radius of 14, so the paw drawn around it rests on the foot.
        s.wrist[i] = pose.feet[i] - QPointF(0, m_breed.pawRadius * 0.72);
        const double upper = isFront(leg) ? m_breed.frontUpper : m_breed.hindUpper;
        const double lower = isFront(leg) ? m_breed.frontLower : m_breed.hindLower;
        const double reach = upper + lower;
        const QPointF d = s.wrist[i] - s.root[i];
        // A foot that is out of reach pulls the wrist along the root-to-foot line to exactly the
        // full leg length. The leg straightens and the paw stops short of pose.feet instead of
        // detaching.
        if (length(d) > reach)
            s.wrist[i] = s.root[i] + normalised(d) * reach;
        // Front and hind legs bend in opposite directions.
        const double bend = (isFront(leg) ? -1.0 : 1.0) * bendFlip;
        s.joint[i] = solveJoint(s.root[i], s.wrist[i], upper, lower, bend);
        // A folded leg lies on the ground rather than sinking into it.
        const double floor = pose.groundY - m_breed.legWidth * 0.45;
        if (s.joint[i].y() > floor)
            s.joint[i].setY(floor);
    }
    return s;
}

// The outline runs around the back at negative y from the hip to the chest, which bulges past x =
// len, and returns along the belly at positive y. breathe scales only the chest radius, by up to
// ±5%.
QPainterPath DogRig::torsoPath(const DogPose &pose) const
{
    const double len = m_breed.spineLength * pose.stretch;
    const double rh = m_breed.hipRadius;
    const double rc = m_breed.chestRadius * (1 + pose.breathe * 0.05);
    QPainterPath p;
    p.moveTo(-rh * 0.15, -rh);
    p.cubicTo(len * 0.35, -rh * 1.06, len * 0.7, -rc * 1.0, len, -rc);
    p.cubicTo(len + rc * 0.7, -rc * 0.98, len + rc * 1.12, -rc * 0.2, len + rc * 0.95, rc * 0.35);
    p.cubicTo(len + rc * 0.8, rc * 0.85, len + rc * 0.2, rc * 1.05, len - rc * 0.2, rc * 0.95);
    p.cubicTo(len * 0.5, rc * 0.85, len * 0.25, rh * 0.72, rh * 0.1, rh * 0.85);
    p.cubicTo(-rh * 0.6, rh * 1.0, -rh * 1.15, rh * 0.4, -rh * 1.08, -rh * 0.2);
    p.cubicTo(-rh * 1.0, -rh * 0.75, -rh * 0.6, -rh * 1.0, -rh * 0.15, -rh);
    p.closeSubpath();
    return p;
}

// Non-shaggy breeds get no tufts.
std::vector<QPainterPath> DogRig::tuftPaths(const DogPose &pose) const
{
    // Tufts of long fur along the chest and belly, in torso space.
    std::vector<QPainterPath> tufts;
    if (!m_breed.shaggy)
        return tufts;
    const double len = m_breed.spineLength * pose.stretch;
    const double rc = m_breed.chestRadius;
    // Six tufts step from just ahead of the chest back toward the hip, each (len + 0.1·rc) / 6
    // further back and 1.5 pixels higher.
    for (int i = 0; i < 6; ++i) {
        const double x = len + rc * 0.35 - i * (len + rc * 0.1) / 6.0;
        const double y = rc * 0.8 - i * 1.5;
        QPainterPath tuft;
        tuft.moveTo(x + 9, y - 4);
        tuft.quadTo(x + 6, y + 10, x - 2, y + 13);
        tuft.quadTo(x - 6, y + 6, x - 9, y - 4);
        tuft.closeSubpath();
        tufts.push_back(tuft);
    }
    return tufts;
}

void DogRig::paint(QPainter &painter, const DogPose &pose) const
{
    // save and restore bracket the clip and render hint so the caller's painter state comes back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Nothing reaches below the ground line except the shadow.
    painter.setClipRect(QRectF(-1e4, -1e4, 2e4, 1e4 + pose.groundY + 12), Qt::IntersectClip);
    const DogSkeleton s = solve(pose);
    paintShadow(painter, pose, s);
    // Legs flagged over the head are drawn last, in front of the face.
    auto over = [&](Leg leg) { return pose.overHead[leg] >= 0.5; };
    for (Leg leg : {FarHind, FarFront})
        if (!over(leg))
            paintLeg(painter, pose, s, leg);
    // Plume tails, and any tail on a dog lying on its back, go behind the body; a curled tail is
    // otherwise drawn over it.
    const bool tailBehind = m_breed.tail == TailShape::Plume || pose.bellyUp;
    if (tailBehind)
        paintTail(painter, pose, s);
    paintBody(painter, pose, s);
    if (!tailBehind)
        paintTail(painter, pose, s);
    for (Leg leg : {NearHind, NearFront})
        if (!over(leg))
            paintLeg(painter, pose, s, leg);
    // The neck outfit comes after the body and near legs but before the head, so the head covers
    // the top of whatever it paints.
    m_outfit.paintNeck(painter,
                       NeckFrame{s.neckBase, s.head, m_breed.neckWidth, m_breed.headRadius, pose.groundY, m_line});
    paintHead(painter, pose, s);
    // A leg that is not over the head was already drawn whole. If its pads face the viewer, only
    // its paw is repainted here, so the paw shows in front of the face.
    for (Leg leg : {FarHind, FarFront, NearHind, NearFront}) {
        if (over(leg))
            paintLeg(painter, pose, s, leg);
        else if (pose.pads[leg] >= 0.5)
            paintLeg(painter, pose, s, leg, true);   // a paw pressed toward the viewer shows its pads
    }
    // Props are painted after everything else, so the ball, letters and marks lie over the dog.
    paintProps(painter, pose, s);
    painter.restore();
}

void DogRig::paintShadow(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const
{
    // The ellipse spans from the back of the hip or hind feet to the front of the chest or front
    // feet. Its half-width is widened by 14 and kept between 40 and 150.
    if (pose.shadow <= 0)
        return;
    const double left = std::min({s.hip.x() - m_breed.hipRadius, pose.feet[FarHind].x(), pose.feet[NearHind].x()});
    const double right = std::max({s.shoulder.x() + m_breed.chestRadius, pose.feet[FarFront].x(),
                                   pose.feet[NearFront].x()});
    const double cx = (left + right) / 2;
    const double rx = std::clamp((right - left) / 2 + 14, 40.0, 150.0);
    // With y pointing down, the largest y among the feet and hip is the lowest point. lift is its
    // height above the ground.
    const double lift = std::max(0.0, pose.groundY - std::max({pose.feet[0].y(), pose.feet[1].y(),
                                                                pose.feet[2].y(), pose.feet[3].y(), s.hip.y()}));
    // Strength fades by 1/120 per pixel of lift but never below 35%. A lowest point 60 pixels up
    // gives 0.5.
    const double strength = pose.shadow * std::clamp(1 - lift / 120.0, 0.35, 1.0);
    // The gradient is defined on a unit circle; the translate and scale below stretch it into an
    // rx by 11 ellipse on the ground.
    QRadialGradient g(QPointF(0, 0), 1);
    g.setColorAt(0, QColor(40, 28, 20, int(34 * strength)));
    g.setColorAt(0.7, QColor(40, 28, 20, int(20 * strength)));
    g.setColorAt(1, QColor(40, 28, 20, 0));
    painter.save();
    painter.translate(cx, pose.groundY + 1);
    painter.scale(rx, 11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawEllipse(QPointF(0, 0), 1, 1);
    painter.restore();
}

void DogRig::paintLeg(QPainter &painter, const DogPose &pose, const DogSkeleton &s, Leg leg, bool pawOnly) const
{
    const bool front = isFront(leg);
    const bool near = isNear(leg);
    // Far legs are 8% narrower and darker than near legs so they read as further away.
    const double w = m_breed.legWidth * 0.5 * (near ? 1.0 : 0.92);
    QColor coat = near ? m_breed.coat : darker(m_breed.coat, 0.16);
    const QColor paw = near ? mix(m_breed.coat, m_breed.markings, 0.78)
                            : darker(mix(m_breed.coat, m_breed.markings, 0.7), 0.14);
    const QColor line = m_breed.outline;
    const QPointF root = s.root[leg], joint = s.joint[leg], wrist = s.wrist[leg];

    std::vector<Shape> shapes;
    std::vector<QPainterPath> thigh;
    if (front) {
        thigh.push_back(capsule(root, w * 1.25, joint, w * 0.86));
    } else {
        const double hr = m_breed.haunchRadius * (near ? 1.0 : 0.85);
        const QPointF axis = normalised(joint - root);
        const double ang = std::atan2(-axis.y(), axis.x()) * 180 / 3.14159265358979;
        QPointF centre = root + axis * hr * 0.35;
        // The haunch centre is kept at least 0.8 haunch radii above the ground so it does not sink
        // below the clip.
        centre.setY(std::min(centre.y(), pose.groundY - hr * 0.8));
        thigh.push_back(ellipse(centre, hr, hr * 0.78, ang));
        thigh.push_back(capsule(root, w * 1.2, joint, w * 0.86));
    }
    // Every thigh part and the lower leg use reference points from above and behind the root to
    // below the wrist, so the parts shade as one limb.
    const QPointF shadeTop = root + QPointF(-20, -20), shadeBottom = wrist + QPointF(0, 10);
    for (const QPainterPath &part : thigh)
        shapes.push_back({part, lighter(coat, 0.06), darker(coat, 0.12), shadeTop, shadeBottom});
    shapes.push_back({capsule(joint, w * 0.86, wrist, w * 0.78), coat, darker(coat, 0.1), joint, wrist});

    const double pr = m_breed.pawRadius;
    const double pads = pose.pads[leg];
    QPainterPath pawPath;
    // A paw with its pads shown is round. A belly-up paw raised above the hip is a smaller ellipse
    // shifted up. Any other paw is a flat ellipse pushed forward, in the +x direction the dog
    // faces.
    if (pads >= 0.5)
        pawPath = ellipse(wrist, pr * 1.08, pr * 1.08);
    else if (pose.bellyUp && wrist.y() < s.hip.y())
        pawPath = ellipse(wrist + QPointF(pr * 0.1, -pr * 0.25), pr * 1.05, pr * 0.85);
    else
        pawPath = ellipse(wrist + QPointF(pr * 0.38, pr * 0.02), pr * 1.18, pr * 0.76);
    // In the paw-only repaint the leg shapes are dropped, leaving just the paw.
    if (pawOnly)
        shapes.clear();
    shapes.push_back({pawPath, lighter(paw, 0.05), darker(paw, 0.08), wrist - QPointF(0, pr), wrist + QPointF(0, pr)});
    paintGroup(painter, shapes, line, m_line);

    if (near && !pawOnly) {
        // Blend the top of the leg into the body so the near legs read as part of one animal.
        const QPainterPath torso = s.torso.map(torsoPath(pose));
        if (front || !m_outfit.coversHindLeg()) {
            // Trousers colour the haunch themselves and need no cover.
            fillClipped(painter, ellipse(root + QPointF(0, -w * 0.6), w * 1.45, w * 1.45), torso,
                        front ? lighter(m_breed.coat, 0.03) : m_breed.coat);
        }
        if (!front)
            m_outfit.paintHindLeg(painter, LegFrame{thigh, root, joint, w, m_line});
    }

    if (pads >= 0.5) {
        // Toe beans facing the viewer.
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPadPink);
        painter.drawPath(ellipse(wrist + QPointF(0, pr * 0.22), pr * 0.42, pr * 0.34));
        for (int i = -1; i <= 1; ++i)
            painter.drawPath(ellipse(wrist + QPointF(i * pr * 0.42, -pr * 0.38 - (i == 0 ? pr * 0.12 : 0)),
                                     pr * 0.19, pr * 0.22));
    } else if (!(pose.bellyUp && wrist.y() < s.hip.y())) {
        // Two toe lines on the front of the paw.
        painter.setPen(QPen(mix(line, paw, 0.35), m_line * 0.7, Qt::SolidLine, Qt::RoundCap));
        const QPointF toe = wrist + QPointF(pr * 1.1, pr * 0.05);
        painter.drawLine(toe + QPointF(-pr * 0.35, pr * 0.05), toe + QPointF(-pr * 0.3, pr * 0.55));
        painter.drawLine(toe + QPointF(-pr * 0.8, 0), toe + QPointF(-pr * 0.75, pr * 0.6));
    }
}

void DogRig::paintTail(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const
{
    // Each of the 12 segments is tailLength / 12 long and turns by tailCurl / 12, so the whole
    // tail bends by exactly tailCurl.
    const int n = 12;
    const bool plume = m_breed.tail == TailShape::Plume;
    std::vector<QPointF> pts{s.tailRoot};
    std::vector<double> radii;
    double ang = pose.tail;
    const double step = m_breed.tailLength / n;
    const double floor = pose.groundY - m_breed.tailWidth * 0.4;
    for (int i = 1; i <= n; ++i) {
        ang += pose.tailCurl / n;
        QPointF next = pts.back() + polar(ang, step);
        // A point that would fall below the floor is held on it and moved one step left or right,
        // depending on the sign of the segment's cosine. The tail then runs along the ground.
        if (next.y() > floor) {
            // The tail lies along the ground instead of sinking into it.
            next.setY(floor);
            next.setX(pts.back().x() + (std::cos(ang * 3.14159265358979 / 180) >= 0 ? step : -step));
        }
        pts.push_back(next);
    }
    for (int i = 0; i <= n; ++i) {
        const double u = double(i) / n;
        // A plume swells through the middle along a sine. A curled tail tapers linearly from 1.05
        // to 0.6 half-widths; with the default width of 18, that is 9.45 down to 5.4 pixels. No
        // radius falls below 3 pixels.
        const double r = plume ? m_breed.tailWidth * 0.5 * (0.75 + 0.55 * std::sin(u * 3.0) - 0.35 * u)
                               : m_breed.tailWidth * 0.5 * (1.05 - 0.45 * u);
        radii.push_back(std::max(r, 3.0));
    }
    const QPainterPath tail = ribbon(pts, radii);
    paintShape(painter, {tail, lighter(m_breed.coat, 0.05), darker(m_breed.coat, 0.1), pts.front(), pts.back()},
               m_breed.outline, m_line);
    // A light tip.
    std::vector<QPointF> tip(pts.end() - 5, pts.end());
    std::vector<double> tipR(radii.end() - 5, radii.end());
    for (double &r : tipR)
        r *= 0.8;
    fillClipped(painter, ribbon(tip, tipR), tail, plume ? lighter(m_breed.coat, 0.22) : m_breed.markings);
}

void DogRig::paintBody(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const
{
    const QPainterPath torso = s.torso.map(torsoPath(pose));
    const double rc = m_breed.chestRadius;
    const double len = m_breed.spineLength * pose.stretch;
    // The neck capsule ends 0.3 head radii back from the head centre along the neck, so its end is
    // hidden under the head.
    const QPointF headLow = s.head + polar(pose.neck + 180, m_breed.headRadius * 0.3);
    const QPainterPath neck = capsule(s.neckBase, m_breed.neckWidth * 0.5, headLow, m_breed.neckWidth * 0.42);
    // The two mid-spine reference points swap sides when the dog is belly up, so the back end
    // stays on top on screen.
    const QPointF top = s.torso.map(QPointF(len * 0.5, pose.bellyUp ? rc * 1.1 : -rc * 1.1));
    const QPointF bottom = s.torso.map(QPointF(len * 0.5, pose.bellyUp ? -rc * 1.1 : rc * 1.1));
    const QColor coat = m_breed.coat;
    std::vector<Shape> body{{torso, lighter(coat, 0.1), darker(coat, 0.14), top, bottom},
                            {neck, lighter(coat, 0.08), coat, s.head, s.neckBase}};
    for (const QPainterPath &tuft : tuftPaths(pose))
        body.push_back({s.torso.map(tuft), coat, darker(coat, 0.16), top, bottom});
    paintGroup(painter, body, m_breed.outline, m_line);

    // Chest and belly markings.
    const QPainterPath chest = s.torso.map(ellipse(QPointF(len + rc * 0.45, rc * 0.42), rc * 0.8, rc * 0.62));
    const QPointF throatDir = normalised(s.head - s.neckBase);
    const QPointF front = QPointF(throatDir.y() < 0 ? 1 : -1, 0) * 0;
    // The throat capsule is offset sideways from the neck axis using the perpendicular of the neck
    // direction, then filled clipped to the neck.
    const QPainterPath throat = capsule(s.neckBase + perpendicular(throatDir) * (-m_breed.neckWidth * 0.18) + front,
                                        m_breed.neckWidth * 0.3,
                                        s.head + perpendicular(throatDir) * (-m_breed.neckWidth * 0.1),
                                        m_breed.neckWidth * 0.22);
    fillClipped(painter, chest, torso, m_breed.markings);
    if (!m_breed.shaggy)
        fillClipped(painter, s.torso.map(ellipse(QPointF(len * 0.45, rc * 0.85), len * 0.45, rc * 0.3)), torso,
                    m_breed.markings);
    fillClipped(painter, throat, neck, m_breed.markings);

    // The outfit's torso is painted after the markings, so it covers them.
    TorsoFrame frame{s.torso, torso, len, m_breed.hipRadius, rc, m_line};
    m_outfit.paintTorso(painter, frame);
}

void DogRig::paintHead(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const
{
    // The head transform is pushed so skull, face and ears are drawn in head radii. Stroke widths
    // are divided by headRadius to stay the same in pixels.
    painter.save();
    painter.setTransform(s.headSpace, true);
    paintEars(painter, pose, false);
    const double lw = m_line / m_breed.headRadius;
    const double fx = pose.yaw * 0.42;
    // Each skull is two overlapping ellipses, a cranium and a lower part that fx shifts forward as
    // the head turns. The shaggy skull is narrower.
    const std::vector<QPainterPath> skull =
        m_breed.shaggy
            ? std::vector<QPainterPath>{ellipse(QPointF(0, -0.05), 0.95, 0.98), ellipse(QPointF(fx * 0.5, 0.32), 0.98, 0.62)}
            : std::vector<QPainterPath>{ellipse(QPointF(0, 0), 1.04, 0.94), ellipse(QPointF(fx * 0.4, 0.3), 1.13, 0.62)};
    std::vector<Shape> skullShapes;
    for (const QPainterPath &part : skull)
        skullShapes.push_back({part, lighter(m_breed.coat, 0.14), darker(m_breed.coat, 0.08), QPointF(0, -1), QPointF(0, 1)});
    paintGroup(painter, skullShapes, m_breed.outline, lw);
    // A shaggy dog's marking is a narrow vertical ellipse above the centre. Other breeds get a
    // broad ellipse over the lower face. Either way it is clipped to each skull part.
    const QPainterPath marking = m_breed.shaggy ? ellipse(QPointF(fx * 0.9, -0.32), 0.11, 0.42)
                                                : ellipse(QPointF(fx * 0.85, 0.46), 0.86, 0.52);
    for (const QPainterPath &part : skull)
        fillClipped(painter, marking, part, m_breed.markings);
    paintFace(painter, pose);
    paintEars(painter, pose, true);
    HeadFrame frame{s.headSpace, pose.yaw, m_line};
    painter.restore();
    // The outfit's head is painted after restore, with headSpace passed in the frame instead of
    // set on the painter.
    m_outfit.paintHead(painter, frame);
}

// Called twice, before and after the skull. Pointed ears are drawn only in the first call. Floppy
// ears with yaw above 0.15 put the far ear in the first call and the near ear in the second; at
// yaw 0.15 or less, both are drawn in the second.
void DogRig::paintEars(QPainter &painter, const DogPose &pose, bool front) const
{
    const double lw = m_line / m_breed.headRadius;
    const double yaw = pose.yaw;
    const bool floppy = m_breed.ears == EarShape::Floppy;
    if (!floppy && front)
        return;
    for (int side = 0; side < 2; ++side) {
        const bool farEar = side == 1;
        // Floppy ears hang at the sides: the far one behind the head, the near one over its edge.
        if (floppy && front == farEar && yaw > 0.15)
            continue;
        if (floppy && yaw <= 0.15 && !front)
            continue;
        const double sign = side == 0 ? -1 : 1;
        const double baseX = side == 0 ? -0.5 - 0.12 * yaw : 0.5 - 0.5 * yaw;
        // The far ear narrows as the head turns, to 65% width in full profile.
        const double shrink = farEar ? 1 - 0.35 * yaw : 1.0;
        QTransform t;
        if (!floppy) {
            // Pointed ears splay by 16 degrees less 10 per unit of perk and lean back with yaw.
            // Flattened ears add 40 degrees per unit. At side 0, with ears 0 and yaw 0.35, the
            // lean is -16 - 3.5 = -19.5 degrees. Perked ears are also up to 12% longer.
            const double lean = sign * (16 - 10 * pose.ears) - 10 * yaw - (pose.ears < 0 ? -pose.ears * 40 : 0);
            t.translate(baseX, -0.6);
            t.rotate(lean + pose.earSwing * (farEar ? 0.7 : 1.0));
            t.scale(m_breed.earWidth * shrink, m_breed.earLength * (1 + 0.12 * pose.ears));
            QPainterPath ear;
            ear.moveTo(-1, 0.25);
            ear.cubicTo(-0.85, -0.4, -0.35, -0.95, -0.05, -1.12);
            ear.cubicTo(0.12, -1.18, 0.22, -1.05, 0.3, -0.92);
            ear.cubicTo(0.62, -0.5, 0.95, -0.1, 1.0, 0.3);
            ear.closeSubpath();
            QPainterPath inner;
            inner.moveTo(-0.55, 0.1);
            inner.cubicTo(-0.45, -0.35, -0.2, -0.75, 0.0, -0.88);
            inner.cubicTo(0.25, -0.55, 0.45, -0.2, 0.55, 0.12);
            inner.closeSubpath();
            const QPainterPath earPath = t.map(ear);
            paintShape(painter, {earPath, lighter(m_breed.coat, 0.1), darker(m_breed.coat, 0.1), QPointF(0, -1.6),
                                 QPointF(0, -0.4)},
                       m_breed.outline, lw);
            painter.setPen(Qt::NoPen);
            painter.setBrush(farEar ? darker(m_breed.innerEar, 0.08) : m_breed.innerEar);
            painter.drawPath(t.map(inner));
        } else {
            // Perked floppy ears swing outward by up to 38 degrees more. earSwing adds on top
            // without any side sign.
            const double lift = std::max(0.0, pose.ears) * 38;
            const double swing = sign * (10 + lift) + pose.earSwing;
            const double sideX = side == 0 ? -0.78 - 0.05 * yaw : 0.78 - 0.6 * yaw;
            t.translate(sideX, -0.5);
            t.rotate(-swing);
            t.scale(m_breed.earWidth * shrink, m_breed.earLength);
            QPainterPath ear;
            ear.moveTo(-0.35, -0.1);
            ear.cubicTo(-0.9, 0.1, -1.05, 0.65, -0.75, 0.98);
            ear.lineTo(-0.5, 0.9);
            ear.lineTo(-0.32, 1.04);
            ear.lineTo(-0.1, 0.94);
            ear.lineTo(0.1, 1.05);
            ear.cubicTo(0.55, 0.8, 0.65, 0.2, 0.35, -0.1);
            ear.cubicTo(0.2, -0.22, -0.2, -0.22, -0.35, -0.1);
            ear.closeSubpath();
            const QColor earColour = darker(m_breed.coat, farEar ? 0.3 : 0.2);
            paintShape(painter, {t.map(ear), lighter(earColour, 0.08), darker(earColour, 0.12), QPointF(0, -0.5),
                                 QPointF(0, 1)},
                       m_breed.outline, lw);
        }
    }
}

void DogRig::paintFace(QPainter &painter, const DogPose &pose) const
{
    const double lw = m_line / m_breed.headRadius;
    const double yaw = pose.yaw;
    const double fx = yaw * 0.42;
    const double snout = m_breed.muzzleLength / 0.62;
    const QColor line = m_breed.outline;

    // Eyes.
    const double ey = -0.04 - pose.squish * 0.04;
    // Eye spread narrows with yaw. The far eye is squeezed by 1 - 0.95·yaw and skipped once that
    // falls under 0.2, at a yaw above about 0.84.
    const double spread = 0.37 * (1 - 0.32 * yaw);
    for (int side = 0; side < 2; ++side) {
        const bool farEye = side == 1;
        const double sx = farEye ? std::max(0.0, 1 - 0.95 * yaw) : 1.0 - 0.15 * yaw;
        if (sx < 0.2)
            continue;
        const double ex = fx + (side == 0 ? -spread : spread) + pose.look * 0.03;
        const QPointF c(ex, ey - pose.lookUp * 0.03);
        if (m_breed.shaggy) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(lighter(m_breed.coat, 0.2));
            painter.drawPath(ellipse(QPointF(ex, ey + 0.01), 0.19 * sx, 0.2));
        }
        // A smile of 0.5 or more, or eyes under 0.25, draws an arc instead of an open eye. A smile
        // bows the arc upward and closed eyes bow it downward.
        if (pose.smile >= 0.5 || pose.eyes < 0.25) {
            QPainterPath arc;
            const double h = pose.smile >= 0.5 ? -0.09 : 0.07;
            arc.moveTo(ex - 0.12 * sx, ey);
            arc.quadTo(ex, ey + h * 1.6, ex + 0.12 * sx, ey);
            painter.setPen(QPen(m_breed.eye, lw * 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(arc);
        } else {
            // Open eyes scale in height with eyes, clamped to 0.25 to 1.2. The two white
            // highlights appear only above 0.5 open.
            const double open = std::clamp(pose.eyes, 0.25, 1.2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_breed.eye);
            painter.drawPath(ellipse(c, 0.135 * sx, 0.158 * open));
            painter.setBrush(kWhite);
            if (open > 0.5) {
                painter.drawPath(ellipse(c + QPointF(-0.045 * sx, -0.06 * open), 0.05 * sx, 0.05 * open));
                painter.drawPath(ellipse(c + QPointF(0.045 * sx, 0.05 * open), 0.022 * sx, 0.022 * open));
            }
        }
        if (m_breed.eyebrowDots) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_breed.markings);
            painter.drawPath(ellipse(QPointF(ex, ey - 0.27), 0.09 * sx, 0.06));
        }
        if (m_breed.shaggy) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(lighter(m_breed.coat, 0.5));
            const double tilt = side == 0 ? -14 : 14;
            painter.drawPath(ellipse(QPointF(ex + (side == 0 ? -0.02 : 0.02), ey - 0.24), 0.17 * sx, 0.065, tilt));
        }
    }

    // Muzzle.
    const double mx = fx + yaw * 0.36 * snout;
    const double my = 0.36 + pose.squish * 0.03;
    const double mrx = (0.34 + 0.2 * yaw * snout) * (1 + pose.squish * 0.25);
    const double mry = 0.26 * (1 - pose.squish * 0.2);
    const QPainterPath muzzle = ellipse(QPointF(mx, my), mrx, mry);
    std::vector<Shape> muzzleShapes{{muzzle, m_breed.markings, {}, {}, {}}};
    if (m_breed.shaggy) {
        QPainterPath beard;
        beard.moveTo(mx - mrx * 0.85, my + 0.02);
        beard.cubicTo(mx - mrx * 0.8, my + mry + 0.2, mx - mrx * 0.2, my + mry + 0.3, mx + yaw * 0.05, my + mry + 0.26);
        beard.cubicTo(mx + mrx * 0.3, my + mry + 0.3, mx + mrx * 0.85, my + mry + 0.15, mx + mrx * 0.9, my + 0.02);
        beard.closeSubpath();
        muzzleShapes.push_back({beard, m_breed.markings, {}, {}, {}});
    }
    // Muzzle and beard share one faint outline, the outline colour mixed 35% toward the markings,
    // at a thin stroke.
    paintGroup(painter, muzzleShapes, mix(line, m_breed.markings, 0.35), lw * 0.4);

    // Blush.
    painter.setPen(Qt::NoPen);
    QColor blush = m_breed.blush;
    blush.setAlphaF(m_breed.shaggy ? 0.4 : 0.45);
    painter.setBrush(blush);
    // The first cheek is always drawn. The second narrows with yaw and is dropped from 0.7 on.
    painter.drawPath(ellipse(QPointF(fx - spread - 0.06, 0.27), 0.13 * (1 - 0.2 * yaw), 0.075));
    if (yaw < 0.7)
        painter.drawPath(ellipse(QPointF(fx + spread + 0.05, 0.27), 0.12 * (1 - 0.9 * yaw), 0.07));

    // Nose and mouth.
    const double nx = mx + (mrx - 0.13) * yaw * 0.95;
    const double ny = my - 0.11;
    const double nw = 0.13 * (1 + pose.squish * 0.45) * (1 - 0.15 * yaw);
    QPainterPath nose;
    nose.moveTo(nx - nw, ny - 0.05);
    nose.cubicTo(nx - nw, ny - 0.1, nx + nw, ny - 0.1, nx + nw, ny - 0.05);
    nose.cubicTo(nx + nw, ny + 0.03, nx + 0.03, ny + 0.08, nx, ny + 0.08);
    nose.cubicTo(nx - 0.03, ny + 0.08, nx - nw, ny + 0.03, nx - nw, ny - 0.05);
    nose.closeSubpath();
    painter.setBrush(m_breed.nose);
    painter.drawPath(nose);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawPath(ellipse(QPointF(nx - nw * 0.35, ny - 0.055), nw * 0.32, 0.022));

    const double mouthW = 0.15 * (1 - 0.35 * yaw);
    const double open = pose.mouth;
    const QPointF top(nx - 0.01 * yaw, ny + 0.08);
    // Above 0.05 open, a cavity with a tongue clipped inside it is drawn. The closed smile line
    // below is drawn only at 0.05 or less, so the two never appear together.
    if (open > 0.05) {
        const QPointF mc = top + QPointF(-0.02 * yaw, 0.1 + 0.1 * open);
        const QPainterPath cavity = ellipse(mc, mouthW + 0.05 * open, 0.05 + 0.15 * open);
        painter.setPen(QPen(line, lw * 0.9));
        painter.setBrush(kMouth);
        painter.drawPath(cavity);
        fillClipped(painter, ellipse(mc + QPointF(0, 0.06 + 0.1 * open), mouthW * 0.9, 0.07 + 0.08 * open), cavity,
                    kTongue);
    }
    if (pose.tongue > 0.02) {
        const QPointF tc = top + QPointF(0.02 - 0.02 * yaw, 0.12 + 0.12 * open);
        // The tongue reaches 0.1 head radii at tongue 0 and 0.36 at tongue 1, starting lower as
        // the mouth opens.
        const double tl = 0.1 + 0.26 * pose.tongue;
        QPainterPath tongue = capsule(tc, 0.08, tc + QPointF(0.01, tl), 0.085);
        painter.setPen(QPen(darker(kTongue, 0.35), lw * 0.8));
        painter.setBrush(kTongue);
        painter.drawPath(tongue);
        painter.setPen(QPen(darker(kTongue, 0.25), lw * 0.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(tc + QPointF(0.01, 0.03), tc + QPointF(0.01, tl * 0.7));
    }
    QPainterPath smile;
    smile.moveTo(top);
    smile.lineTo(top + QPointF(0, 0.05));
    smile.moveTo(top + QPointF(-mouthW, 0.07));
    smile.quadTo(top + QPointF(-mouthW * 0.5, 0.14), top + QPointF(0, 0.05));
    smile.quadTo(top + QPointF(mouthW * 0.5, 0.14), top + QPointF(mouthW, 0.07));
    painter.setPen(QPen(line, lw * 0.9, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    if (open <= 0.05)
        painter.drawPath(smile);
}

void DogRig::paintProps(QPainter &painter, const DogPose &pose, const DogSkeleton &s) const
{
    const QColor ink = m_breed.outline;
    // The ball is drawn only with a positive size: a shaded disc, a light seam arc and a small
    // highlight, all scaled by the radius.
    if (pose.ballSize > 0) {
        const double r = pose.ballSize;
        paintShape(painter, {ellipse(pose.ball, r, r), lighter(kBall, 0.25), darker(kBall, 0.15),
                             pose.ball - QPointF(r, r), pose.ball + QPointF(r, r)},
                   darker(kBall, 0.55), m_line);
        QPainterPath seam;
        seam.moveTo(pose.ball + QPointF(-r * 0.85, -r * 0.35));
        seam.quadTo(pose.ball + QPointF(0, r * 0.35), pose.ball + QPointF(r * 0.85, -r * 0.35));
        painter.setPen(QPen(QColor(0xFF, 0xF1, 0xD6), r * 0.22, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(seam);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 140));
        painter.drawPath(ellipse(pose.ball + QPointF(-r * 0.35, -r * 0.45), r * 0.22, r * 0.14, 30));
    }
    if (pose.zzz > 0) {
        // zzz stores the phase plus 1, so 0 can mean no letters. The three letters grow and rise
        // with i and phase.
        const double phase = pose.zzz - 1;
        for (int i = 0; i < 3; ++i) {
            const double size = 11 + i * 5 + phase * 3;
            QPointF c = s.head + QPointF(38 + i * 16 + phase * 5, -48 - i * 24 - phase * 8);
            // Each letter's x is capped so it stays 8 pixels inside the 384-pixel cell's right
            // edge.
            c.setX(std::min(c.x(), 384 - size - 8));
            QPainterPath z;
            z.moveTo(c + QPointF(-size / 2, -size / 2));
            z.lineTo(c + QPointF(size / 2, -size / 2));
            z.lineTo(c + QPointF(-size / 2, size / 2));
            z.lineTo(c + QPointF(size / 2, size / 2));
            QColor zc = mix(ink, QColor(0x6F, 0x8F, 0xC8), 0.55);
            zc.setAlphaF(0.85 - i * 0.15);
            painter.setPen(QPen(zc, 3.2 + i * 0.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(z);
        }
    }
    if (pose.sound > 0) {
        // The bark arcs centre just ahead of and above the solved mouth. Qt arc angles are in
        // sixteenths of a degree, so each arc spans 80 degrees centred on the right. Opacity falls
        // by 22% per arc.
        const QPointF c = s.mouth + QPointF(6, -4);
        for (int i = 0; i < 3; ++i) {
            const double r = 16 + i * 13 * (0.6 + 0.4 * pose.sound);
            QColor a = ink;
            a.setAlphaF(std::clamp(pose.sound * (1.0 - i * 0.22), 0.0, 1.0));
            painter.setPen(QPen(a, 4, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
        }
    }
    if (pose.motion > 0) {
        QColor a = ink;
        a.setAlphaF(std::clamp(pose.motion, 0.0, 1.0) * 0.8);
        painter.setPen(QPen(a, 3.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // A motionAt of (0, 0) puts the marks at both ends of the body, behind the hip and ahead
        // of the head. Any other point puts them 26 pixels either side of it.
        const bool local = !pose.motionAt.isNull();
        const QPointF left = local ? pose.motionAt + QPointF(-26, 0) : s.hip + QPointF(-m_breed.hipRadius - 20, -10);
        const QPointF right = local ? pose.motionAt + QPointF(26, 0) : s.head + QPointF(m_breed.headRadius + 16, 6);
        for (int i = -1; i <= 1; ++i) {
            const double lean = pose.motionSide * 8;
            QPainterPath l;
            l.moveTo(left + QPointF(-i * 3, i * 18 - 9));
            l.quadTo(left + QPointF(-10 - i * 3 + lean, i * 18), left + QPointF(-i * 3, i * 18 + 9));
            painter.drawPath(l);
            QPainterPath r;
            r.moveTo(right + QPointF(i * 3, i * 16 - 8));
            r.quadTo(right + QPointF(10 + i * 3 + lean, i * 16), right + QPointF(i * 3, i * 16 + 8));
            painter.drawPath(r);
        }
    }
    if (pose.hearts > 0) {
        for (int i = 0; i < 2; ++i) {
            // Two hearts float above the head. Their size follows hearts but never drops below 30%
            // of full, so faint hearts stay visible.
            const double size = (18 + i * 6) * std::clamp(pose.hearts, 0.3, 1.0);
            const QPointF c = s.head + QPointF(-30 + i * 58, -m_breed.headRadius - 30 - i * 16 - pose.hearts * 6);
            paintShape(painter, {heart(c, size), QColor(0xF4, 0x7C, 0x8C), QColor(0xE0, 0x5A, 0x70),
                                 c - QPointF(0, size), c + QPointF(0, size)},
                       QColor(0xA8, 0x3A, 0x4C), 1.6);
        }
    }
    if (pose.fog > 0) {
        // Breath fog and prints where the nose and paws press on the glass.
        painter.setPen(Qt::NoPen);
        QColor fog(255, 255, 255, int(90 * std::clamp(pose.fog, 0.0, 1.0)));
        painter.setBrush(fog);
        // The fog patch sits half a head radius below the head centre in head space and moves
        // forward with yaw. Rings mark only the front paws whose pads face the viewer.
        painter.drawPath(ellipse(s.headSpace.map(QPointF(pose.yaw * 0.5, 0.5)), 30, 16));
        QPen rim(QColor(255, 255, 255, int(170 * std::clamp(pose.fog, 0.0, 1.0))), 2.4);
        painter.setPen(rim);
        painter.setBrush(Qt::NoBrush);
        for (int leg : {FarFront, NearFront})
            if (pose.pads[leg] >= 0.5)
                painter.drawPath(ellipse(s.wrist[leg], m_breed.pawRadius * 1.45, m_breed.pawRadius * 1.45));
    }
}

} // namespace pebbo::artgen
