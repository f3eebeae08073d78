/*
 * Paints rounded card backgrounds whose colours are worked out from the palette on each paint, so
 * a palette change shows on the next repaint without setting a new style. Surface is a plain card.
 * ContentButton is a clickable card: its child widgets are made transparent to the mouse so clicks
 * land on the button, and it darkens slightly while held.
 */
#include "companion/surface.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace pebbo {

void SurfaceStyle::paint(QPainter &painter, const QRectF &rect, const NestPalette &palette) const
{
    // save() and restore() keep the antialiasing, pen and brush set here from leaking into the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Either rule may be empty. An empty fill leaves the rect unpainted, and an empty outline, or
    // one that gives a fully transparent colour, draws no border.
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        painter.fillPath(path, fill(palette));
    }
    if (outline) {
        const QColor color = outline(palette);
        if (color.alpha() > 0) {
            // A stroke is centred on its path, so an inset of half the width keeps the whole line
            // inside rect. With width 1 the path sits 0.5 px in.
            const double inset = outlineWidth / 2;
            painter.setPen(QPen(color, outlineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
        }
    }
    painter.restore();
}

SurfaceStyle::ColorRule SurfaceStyle::cardSurface(double opacity)
{
    return [opacity](const NestPalette &palette) { return withOpacity(palette.cardSurface(), opacity); };
}

Surface::Surface(SurfaceStyle style, QWidget *parent)
    : QWidget(parent)
    , m_style(std::move(style))
{
}

void Surface::setStyle(SurfaceStyle style)
{
    m_style = std::move(style);
    update();
}

void Surface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_style.paint(painter, QRectF(rect()), nestPalette(this));
}

ContentButton::ContentButton(SurfaceStyle style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
{
    setCursor(Qt::PointingHandCursor);
}

void ContentButton::setStyle(SurfaceStyle style)
{
    m_style = std::move(style);
    update();
}

void ContentButton::finishContent()
{
    // Only the children that exist at this call are marked; widgets added later still take mouse
    // input.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ContentButton::sizeHint() const
{
    // Without a layout the button prefers 20 x 20 and has no minimum size.
    return layout() ? layout()->sizeHint() : QSize(20, 20);
}

QSize ContentButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void ContentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_style.paint(painter, QRectF(rect()), nestPalette(this));
    if (isDown()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The press overlay is black at alpha 14 of 255, drawn over the style with the same corner
        // radius.
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(QRectF(rect()), m_style.radius, m_style.radius);
    }
}

} // namespace pebbo
