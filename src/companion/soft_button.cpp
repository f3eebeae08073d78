/*
 * Paints a flat button from the palette in force: accent text over a rounded accent tint, both
 * read again on each paint. Its size comes from the font metrics of its text, and its minimum size
 * equals its preferred size, so the label is never squeezed.
 */
#include "companion/soft_button.h"

#include "companion/companion_ui.h"
#include "companion/nest_palette.h"

#include <QFontMetrics>
#include <QPainter>

namespace pebbo {

SoftButton::SoftButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(CompanionUi::font(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor SoftButton::foreground() const
{
    return nestPalette(this).accent();
}

QColor SoftButton::background() const
{
    // isDown() is read at paint time, so holding the button raises the tint from 6.5% to 13% of
    // the accent.
    return withOpacity(nestPalette(this).accent(), isDown() ? 0.13 : 0.065);
}

QSize SoftButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: text 100 px wide in a font 17 px high gives a 124 x 39 hint.
    return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 22};
}

QSize SoftButton::minimumSizeHint() const
{
    return sizeHint();
}

void SoftButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setPen(foreground());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pebbo
