/*
 * Makes three brand pictures from one rig, each with its own animator and the pose's shadow turned
 * off. The portrait and the widget picture draw an atlas pose at double scale on a 768-pixel cell:
 * the portrait crops a fixed area, and the widget picture fits the visible part into a square. The
 * icon draws a rounded gradient tile with a highlight and a sitting pose scaled around the head's
 * position from the solved skeleton.
 */
#include "artgen/brand_art.h"

#include "artgen/dog_animator.h"
#include "artgen/paint_kit.h"
#include "artgen/sheet_writer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace pebbo::artgen {

QImage BrandArt::portrait() const
{
    const DogAnimator animator(m_rig);
    DogPose pose = animator.cellPose(0);
    pose.shadow = 0;
    const QImage big = SheetWriter::cell(768, [&](QPainter &p) {
        // Doubles the drawing, so the pose appears at twice its atlas-cell scale.
        p.scale(2, 2);
        m_rig.paint(p, pose);
    });
    // A fixed 480x588 window of the doubled cell.
    return big.copy(150, 180, 480, 588);
}

QImage BrandArt::widgetPicture(int size) const
{
    const DogAnimator animator(m_rig);
    DogPose pose = animator.cellPose(3);
    pose.shadow = 0;
    const QImage big = SheetWriter::cell(768, [&](QPainter &p) {
        p.scale(2, 2);
        m_rig.paint(p, pose);
    });
    const QRect visible = SheetWriter::visibleBounds(big, 0);
    QImage out = SheetWriter::canvas(QSize(size, size));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The picture may fill 94% of the side; e.g. size 512 gives 481.28 px of room.
    const double room = size * 0.94;
    const double scale = std::min(room / visible.width(), room / visible.height());
    const QSizeF drawn(visible.width() * scale, visible.height() * scale);
    // Centred across, with its bottom 2% of the side above the lower edge: 10.24 px at size 512.
    painter.drawImage(QRectF((size - drawn.width()) / 2, size - drawn.height() - size * 0.02, drawn.width(),
                             drawn.height()),
                      big, visible);
    painter.end();
    return out;
}

QImage BrandArt::icon(int size) const
{
    const DogAnimator animator(m_rig);
    DogPose pose = animator.sit();
    pose.yaw = 0.04;
    pose.smile = 1;
    pose.mouth = 0.3;
    pose.tongue = 0.4;
    pose.ears = 0.5;
    pose.shadow = 0;
    const DogSkeleton s = m_rig.solve(pose);
    QImage out = SheetWriter::canvas(QSize(size, size));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Every design measure is written for 512; size 256 gives u 0.5.
    const double u = size / 512.0;
    const QRectF tile(24 * u, 24 * u, 464 * u, 464 * u);
    QPainterPath rounded;
    rounded.addRoundedRect(tile, 104 * u, 104 * u);
    QLinearGradient ground(tile.topLeft(), tile.bottomLeft());
    ground.setColorAt(0, QColor(0xFC, 0xE9, 0xCF));
    ground.setColorAt(1, QColor(0xF2, 0xBE, 0x8E));
    painter.setPen(QPen(QColor(0x62, 0x47, 0x34), 6 * u));
    painter.setBrush(ground);
    painter.drawPath(rounded);
    painter.save();
    // Clipped so the highlight ellipse stays inside the rounded tile; save and restore drop the
    // clip before returning.
    painter.setClipPath(rounded);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QPointF(170 * u, 150 * u), 150 * u, 110 * u);
    // The head fills the upper tile, the chest rises from the bottom edge.
    const double scale = 2.7 * u;
    painter.translate(256 * u, 236 * u);
    painter.scale(scale, scale);
    // Applied last to first: the head's position moves to the origin, is scaled by 2.7u, then
    // lands at (256u, 236u).
    painter.translate(-s.head.x(), -s.head.y());
    m_rig.paint(painter, pose);
    painter.restore();
    painter.end();
    return out;
}

} // namespace pebbo::artgen
