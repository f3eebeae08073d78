/*
 * Paints an image centred in a fixed-size box, scaled to fit without distortion, optionally
 * clipped to rounded corners.
 */
#include "companion/portrait_view.h"

#include <QPainter>
#include <QPainterPath>

namespace pebbo {

PortraitView::PortraitView(Image image, QSize box, double radius, QWidget *parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_radius(radius)
{
    setFixedSize(box);
}

void PortraitView::paintEvent(QPaintEvent *)
{
    // An empty Image or a null picture leaves the box blank.
    if (!m_image || m_image->isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = QSizeF(m_image->size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    // A 200×100 image in a 100×100 box becomes 100×50, drawn at y 25.
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (m_radius > 0) {
        QPainterPath clip;
        // The clip follows the scaled image, not the widget, so the corners are rounded on the
        // picture itself.
        clip.addRoundedRect(target, m_radius, m_radius);
        painter.setClipPath(clip);
    }
    painter.drawImage(target, *m_image);
}

} // namespace pebbo
