/*
 * Paints a dog's garments, chosen by an OutfitLook, in cell space over the parts of a rig. Each
 * paint method receives a frame for one body part: a transform from part space to the cell, plus
 * outlines and sizes. It draws only if the style uses that part: vest and overalls on the torso,
 * overalls also on the hind leg, collar and scarf on the neck, and bow on the head. Shades are the
 * look's two colours mixed toward black or white. Clips are set between save and restore so the
 * painter's state is unchanged afterwards.
 */
#include "artgen/outfit_look.h"

#include "artgen/dog_breed.h"
#include "artgen/paint_kit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pebbo::artgen {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kLeaf(0x4E, 0x9A, 0x4A);

QColor darker(const QColor &c, double t) { return mix(c, kBlack, t); }
QColor lighter(const QColor &c, double t) { return mix(c, kWhite, t); }

// Returns a strip of the torso from fromX to toX along its length, tall enough to cover the whole
// body. For example, with hip radius 40 and chest radius 50, r is 80 and the box spans y -80 to 80
// before it is mapped to the cell. Callers clip the strip to the body outline.
QPainterPath band(const TorsoFrame &torso, double fromX, double toX)
{
    QPainterPath box;
    const double r = std::max(torso.hipRadius, torso.chestRadius) * 1.6;
    box.addRect(QRectF(fromX, -r, toX - fromX, 2 * r));
    return torso.toCell.map(box);
}

// Draws one berry of half-height s centred at c. The body runs from the bottom tip up to a notch
// 0.6 s above c. Two leaves are tilted 20 degrees each way, then four seeds are placed at fixed
// offsets scaled by s.
void strawberry(QPainter &painter, const QPointF &c, double s, const QColor &red)
{
    QPainterPath berry;
    berry.moveTo(c + QPointF(0, s));
    berry.cubicTo(c + QPointF(-s * 1.1, s * 0.2), c + QPointF(-s * 0.9, -s * 0.75), c + QPointF(0, -s * 0.6));
    berry.cubicTo(c + QPointF(s * 0.9, -s * 0.75), c + QPointF(s * 1.1, s * 0.2), c + QPointF(0, s));
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawPath(berry);
    painter.setBrush(kLeaf);
    painter.drawPath(ellipse(c + QPointF(-s * 0.3, -s * 0.62), s * 0.35, s * 0.16, 20));
    painter.drawPath(ellipse(c + QPointF(s * 0.3, -s * 0.62), s * 0.35, s * 0.16, -20));
    painter.setBrush(QColor(0xFF, 0xE8, 0xA8));
    for (const QPointF &d : {QPointF(-0.35, -0.1), QPointF(0.3, -0.05), QPointF(0, 0.35), QPointF(-0.1, -0.3)})
        painter.drawPath(ellipse(c + d * s, s * 0.08, s * 0.11));
}

} // namespace

// Matching is exact and case-sensitive, so any other text, including "Scarf", gives no value.
std::optional<GarmentStyle> OutfitLook::styleFromText(const QString &text)
{
    if (text == QLatin1String("none")) return GarmentStyle::None;
    if (text == QLatin1String("scarf")) return GarmentStyle::Scarf;
    if (text == QLatin1String("overalls")) return GarmentStyle::Overalls;
    if (text == QLatin1String("bow")) return GarmentStyle::Bow;
    if (text == QLatin1String("collar")) return GarmentStyle::Collar;
    if (text == QLatin1String("vest")) return GarmentStyle::Vest;
    return std::nullopt;
}

OutfitLook OutfitLook::make(const QString &style, const QString &primaryHex, const QString &accentHex,
                            GarmentPattern pattern)
{
    OutfitLook look;
    // An unknown style falls back to None. The colours are not checked here, so bad hex text
    // leaves an invalid QColor.
    look.style = styleFromText(style).value_or(GarmentStyle::None);
    look.primary = QColor::fromString(primaryHex);
    look.accent = QColor::fromString(accentHex);
    look.pattern = pattern;
    return look;
}

void OutfitPainter::paintTorso(QPainter &painter, const TorsoFrame &torso) const
{
    const double len = torso.length;
    const double rc = torso.chestRadius;
    const double rh = torso.hipRadius;
    QPainterPath garment;
    // The vest runs from 12% of the length to past the shoulder end. The overalls run from behind
    // the hip to 72% of the length. The outline clip below cuts away whatever lies outside the
    // body.
    if (m_look.style == GarmentStyle::Vest)
        garment = band(torso, len * 0.12, len + rc * 2);
    else if (m_look.style == GarmentStyle::Overalls)
        garment = band(torso, -rh * 2, len * 0.72);
    else
        return;
    const QPointF top = torso.toCell.map(QPointF(len * 0.5, -rc));
    const QPointF bottom = torso.toCell.map(QPointF(len * 0.5, rc));
    // The garment is its band of the body, cut by clipping to the body's outline.
    painter.save();
    painter.setClipPath(torso.outline, Qt::IntersectClip);
    paintShape(painter, {garment, lighter(m_look.primary, 0.12), darker(m_look.primary, 0.12), top, bottom},
               darker(m_look.primary, 0.45), torso.lineWidth * 0.75);
    // The clip is now the outline and the garment together, so the prints drawn by paintPattern
    // stay on the cloth.
    painter.setClipPath(garment, Qt::IntersectClip);
    paintPattern(painter, torso, garment);
    painter.restore();

    if (m_look.style == GarmentStyle::Overalls) {
        // A strap over the shoulder to the bib, with two buttons.
        const QPointF a = torso.toCell.map(QPointF(len * 0.66, -rc * 0.95));
        // The strap starts on the back at two thirds of the length and ends just past the shoulder
        // on the belly side, where the second button sits.
        const QPointF b = torso.toCell.map(QPointF(len + rc * 0.35, rc * 0.2));
        painter.save();
        painter.setClipPath(torso.outline, Qt::IntersectClip);
        painter.setPen(QPen(darker(m_look.primary, 0.45), torso.lineWidth * 0.75));
        painter.setBrush(m_look.primary);
        painter.drawPath(capsule(a, 6, b, 6));
        painter.restore();
        // The buttons are drawn after restore, so they are not clipped and may overlap the
        // outline.
        painter.setPen(QPen(darker(m_look.accent, 0.4), 1.5));
        painter.setBrush(m_look.accent);
        painter.drawEllipse(torso.toCell.map(QPointF(len * 0.68, -rc * 0.55)), 5.5, 5.5);
        painter.drawEllipse(b, 5.5, 5.5);
        // A pocket on the hip.
        QPainterPath pocket;
        pocket.addRoundedRect(QRectF(rh * 0.05, -rh * 0.2, rh * 0.75, rh * 0.55), 5, 5);
        painter.save();
        painter.setClipPath(torso.outline, Qt::IntersectClip);
        painter.setClipPath(garment, Qt::IntersectClip);
        painter.setPen(QPen(m_look.accent, 2.4, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(torso.toCell.map(pocket));
        painter.restore();
    } else if (m_look.pattern == GarmentPattern::Pompoms) {
        // Pompoms along the hem.
        for (int i = 0; i < 4; ++i) {
            // This branch is reached only for a vest, since every other style either returned
            // early or took the overalls branch. The four pompoms sit on the vest's hip-side edge
            // at 0.12 of the length, at y of -0.75, -0.23, 0.29 and 0.81 times the chest radius.
            const QPointF p = torso.toCell.map(QPointF(len * 0.12 + 3, -rc * 0.75 + i * rc * 0.52));
            paintShape(painter, {ellipse(p, 8.5, 8.5), lighter(m_look.accent, 0.2), darker(m_look.accent, 0.1),
                                 p - QPointF(0, 8), p + QPointF(0, 8)},
                       darker(m_look.accent, 0.5), 1.5);
        }
    }
}

// Draws the print inside the clip set by paintTorso, in torso coordinates mapped to the cell. The
// garment's bounding box only decides which motifs are drawn.
void OutfitPainter::paintPattern(QPainter &painter, const TorsoFrame &torso, const QPainterPath &garment) const
{
    const QRectF box = garment.boundingRect();
    switch (m_look.pattern) {
    case GarmentPattern::Stripes: {
        painter.setPen(QPen(m_look.accent, 7.5));
        for (int i = -6; i <= 6; ++i) {
            const QPointF a = torso.toCell.map(QPointF(torso.length * 0.5 + i * 16, -200));
            const QPointF b = torso.toCell.map(QPointF(torso.length * 0.5 + i * 16, 200));
            painter.drawLine(a, b);
        }
        break;
    }
    case GarmentPattern::Strawberries:
    case GarmentPattern::Pompoms: {
        const double step = m_look.pattern == GarmentPattern::Strawberries ? 30 : 36;
        const double s = m_look.pattern == GarmentPattern::Strawberries ? 7.5 : 6.0;
        // Motifs sit on a grid reaching 150 units each way around mid-torso, 30 apart for
        // strawberries and 36 for pompoms. Both cases stamp the strawberry() motif.
        for (double x = -150; x <= 150; x += step)
            for (double y = -150; y <= 150; y += step) {
                // Alternate rows shift by half a step. With step 30, y = -150 gives |-5| mod 2 = 1
                // and a shift of 15, while y = -120 gives 0 and no shift.
                const double shift = std::fmod(std::abs(y / step), 2.0) < 1 ? 0 : step / 2;
                const QPointF c = torso.toCell.map(QPointF(torso.length * 0.5 + x + shift, y));
                // Motifs whose centre lies more than 10 pixels outside the garment's bounding box
                // are skipped. The rest are trimmed by the clip.
                if (box.adjusted(-10, -10, 10, 10).contains(c))
                    strawberry(painter, c, s, m_look.accent);
            }
        break;
    }
    // Hearts add nothing to the torso. They appear only on the bow in paintHead.
    case GarmentPattern::Hearts:
    case GarmentPattern::Plain:
        break;
    }
}

void OutfitPainter::paintHindLeg(QPainter &painter, const LegFrame &leg) const
{
    if (m_look.style != GarmentStyle::Overalls)
        return;
    painter.save();
    // The clip is a tapered capsule, 4 widths wide at the root and 1.3 at the joint. The trouser
    // therefore covers only the upper leg, whatever the thigh paths hold.
    painter.setClipPath(capsule(leg.root, leg.width * 4, leg.joint, leg.width * 1.3), Qt::IntersectClip);
    std::vector<Shape> pants;
    for (const QPainterPath &part : leg.thigh)
        pants.push_back({part, lighter(m_look.primary, 0.1), darker(m_look.primary, 0.14), leg.root, leg.joint});
    paintGroup(painter, pants, darker(m_look.primary, 0.45), leg.lineWidth * 0.75);
    painter.restore();
    painter.setPen(QPen(m_look.accent, 2.4, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // The dashed cuff crosses the leg 70% of the way from root to joint and reaches 1.05 widths on
    // each side of the centre line. It is drawn after restore, so it is not clipped.
    const QPointF d = normalised(leg.joint - leg.root);
    const QPointF n = perpendicular(d) * (leg.width * 1.05);
    const QPointF cuff = leg.root + (leg.joint - leg.root) * 0.7;
    painter.drawLine(cuff - n, cuff + n);
}

void OutfitPainter::paintNeck(QPainter &painter, const NeckFrame &neck) const
{
    const QPointF dir = normalised(neck.top - neck.base);
    const QPointF across = perpendicular(dir);
    // Just below the chin: the head is drawn afterwards and covers the band's upper edge.
    const QPointF c = neck.top - dir * (neck.headRadius * 1.08);
    const double half = neck.width * 0.62;
    if (m_look.style == GarmentStyle::Collar) {
        const QPainterPath collar = capsule(c - across * half, 6.5, c + across * half, 6.5);
        paintShape(painter, {collar, lighter(m_look.primary, 0.15), darker(m_look.primary, 0.15), c - dir * 6,
                             c + dir * 6},
                   darker(m_look.primary, 0.5), neck.lineWidth * 0.8);
        // The tag hangs at the throat.
        const QPointF throat = c + across * (half * (across.x() > 0 ? 0.75 : -0.75));
        // The tag normally hangs 11 pixels below the throat but keeps 12 pixels clear of the
        // ground. For example, with the throat at y 300 and the ground at 305, the clamp gives -7,
        // so the tag sits 7 pixels above.
        const QPointF tag = throat + QPointF(0, std::clamp(neck.groundY - throat.y() - 12, -11.0, 11.0));
        painter.setPen(QPen(darker(m_look.accent, 0.45), 2));
        painter.setBrush(m_look.accent);
        painter.drawEllipse(tag, 8, 8);
        painter.setBrush(lighter(m_look.accent, 0.5));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(tag + QPointF(-2.5, -2.5), 2.5, 2.5);
    } else if (m_look.style == GarmentStyle::Scarf) {
        // The scarf band is wider and thicker than a collar: 2 pixels more on each side and a
        // radius of 11.
        const QPainterPath wrap = capsule(c - across * (half + 2), 11, c + across * (half + 2), 11);
        const QColor edge = darker(m_look.primary, 0.5);
        paintShape(painter, {wrap, lighter(m_look.primary, 0.12), darker(m_look.primary, 0.15), c - dir * 10,
                             c + dir * 10},
                   edge, neck.lineWidth * 0.8);
        painter.save();
        painter.setClipPath(wrap, Qt::IntersectClip);
        painter.setPen(QPen(m_look.accent, 4));
        for (int i = -4; i <= 4; ++i)
            painter.drawLine(c + across * (i * 11.0) - dir * 14, c + across * (i * 11.0 + 6) + dir * 14);
        painter.restore();
        // The knot and the hanging end, always falling downward.
        const QPointF knot = c + across * (across.x() > 0 ? half * 0.55 : -half * 0.55);
        // The loose end hangs down, shortened when the dog lies low.
        const double drop = std::clamp((neck.groundY - 4 - knot.y()) / 48.0, 0.25, 1.0);
        // Scaling y about the knot shortens the tail while keeping its top attached at the knot.
        // The accent stripes use the same transform so they stay on the shortened tail.
        QTransform hang;
        hang.translate(knot.x(), knot.y());
        hang.scale(1, drop);
        hang.translate(-knot.x(), -knot.y());
        QPainterPath tail;
        tail.moveTo(knot + QPointF(-7, 0));
        tail.cubicTo(knot + QPointF(-12, 18), knot + QPointF(-4, 34), knot + QPointF(-10, 48));
        tail.lineTo(knot + QPointF(10, 46));
        tail.cubicTo(knot + QPointF(12, 32), knot + QPointF(8, 16), knot + QPointF(9, 0));
        tail.closeSubpath();
        paintShape(painter, {hang.map(tail), m_look.primary, darker(m_look.primary, 0.18), knot, knot + QPointF(0, 48)},
                   edge, neck.lineWidth * 0.8);
        painter.setPen(QPen(m_look.accent, 3.5));
        painter.drawLine(hang.map(knot + QPointF(-9, 30)), hang.map(knot + QPointF(11, 29)));
        painter.drawLine(hang.map(knot + QPointF(-10, 38)), hang.map(knot + QPointF(11, 37)));
        paintShape(painter, {ellipse(knot, 10, 9), lighter(m_look.primary, 0.1), m_look.primary, knot, knot}, edge,
                   neck.lineWidth * 0.8);
    }
}

void OutfitPainter::paintHead(QPainter &painter, const HeadFrame &head) const
{
    if (m_look.style != GarmentStyle::Bow)
        return;
    painter.save();
    // Combining with the head transform lets the bow be drawn in head units, one unit per head
    // radius.
    painter.setTransform(head.toCell, true);
    // The square root of the determinant is the transform's mean scale, so dividing by it keeps
    // the outline about lineWidth pixels wide. For example, at a uniform scale of 60, a width of 3
    // becomes 0.05 head units.
    const double lw = head.lineWidth / std::sqrt(std::abs(head.toCell.determinant()));
    // The bow sits above and to one side of the head centre, and it moves with yaw.
    const QPointF c(-0.55 - 0.1 * head.yaw, -0.78);
    const QColor edge = darker(m_look.primary, 0.5);
    QPainterPath left, right;
    left.moveTo(c);
    left.cubicTo(c + QPointF(-0.2, -0.38), c + QPointF(-0.52, -0.2), c + QPointF(-0.46, 0.02));
    left.cubicTo(c + QPointF(-0.42, 0.24), c + QPointF(-0.15, 0.18), c);
    right.moveTo(c);
    right.cubicTo(c + QPointF(0.2, -0.38), c + QPointF(0.52, -0.2), c + QPointF(0.46, 0.02));
    right.cubicTo(c + QPointF(0.42, 0.24), c + QPointF(0.15, 0.18), c);
    // Both loops and the ribbons are turned by -18 degrees about the bow's centre. The centre
    // heart or knot is not turned.
    QTransform tilt;
    tilt.translate(c.x(), c.y());
    tilt.rotate(-18);
    tilt.translate(-c.x(), -c.y());
    left = tilt.map(left);
    right = tilt.map(right);
    QPainterPath ribbons;
    ribbons.moveTo(c + QPointF(-0.04, 0.05));
    ribbons.lineTo(c + QPointF(-0.2, 0.36));
    ribbons.lineTo(c + QPointF(-0.08, 0.32));
    ribbons.lineTo(c + QPointF(0.04, 0.05));
    ribbons.moveTo(c + QPointF(0.02, 0.05));
    ribbons.lineTo(c + QPointF(0.16, 0.38));
    ribbons.lineTo(c + QPointF(0.24, 0.3));
    ribbons.lineTo(c + QPointF(0.08, 0.04));
    ribbons = tilt.map(ribbons);
    paintGroup(painter,
               {{ribbons, m_look.primary, darker(m_look.primary, 0.12), c, c + QPointF(0, 0.4)},
                {left, lighter(m_look.primary, 0.15), darker(m_look.primary, 0.1), c + QPointF(0, -0.3),
                 c + QPointF(0, 0.2)},
                {right, lighter(m_look.primary, 0.15), darker(m_look.primary, 0.1), c + QPointF(0, -0.3),
                 c + QPointF(0, 0.2)}},
               edge, lw * 0.8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_look.accent);
    if (m_look.pattern == GarmentPattern::Hearts) {
        painter.drawPath(heart(c, 0.2));
        painter.drawPath(tilt.map(heart(c + QPointF(-0.28, -0.03), 0.12)));
        painter.drawPath(tilt.map(heart(c + QPointF(0.28, -0.03), 0.12)));
    } else {
        painter.drawPath(ellipse(c, 0.1, 0.09));
        painter.setBrush(lighter(m_look.accent, 0.4));
        painter.drawPath(tilt.map(ellipse(c + QPointF(-0.28, -0.08), 0.1, 0.05, 20)));
        painter.drawPath(tilt.map(ellipse(c + QPointF(0.28, -0.08), 0.1, 0.05, -20)));
    }
    painter.restore();
}

} // namespace pebbo::artgen
