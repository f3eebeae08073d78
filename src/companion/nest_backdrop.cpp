/*
 * Paints the page colour and, for two of the styles, a decoration near the top-right corner. It
 * works either as a widget that fills its own rect from the palette it holds, or through the
 * static `paint` for any painter and area, which the style previews also use. `setPalette` swaps
 * the stored palette and schedules a repaint. `paint` saves, clips and restores the painter, so
 * the caller's painter state is the same afterwards.
 */
#include "companion/nest_backdrop.h"

#include "companion/symbol.h"
#include "store/color_hex.h"

#include <QPainter>

namespace pebbo {

NestBackdrop::NestBackdrop(const NestPalette &palette, QWidget *parent)
    : QWidget(parent)
    , m_palette(palette)
{
    // Mouse events go to the widgets underneath, so the backdrop can sit behind the pages without
    // blocking clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NestBackdrop::setPalette(const NestPalette &palette)
{
    m_palette = palette;
    // Without this repaint, a new palette would only appear on the next repaint caused by
    // something else.
    update();
}

void NestBackdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_palette);
}

void NestBackdrop::paint(QPainter &painter, const QRectF &area, const NestPalette &palette)
{
    // Paired with the restore at the end, so the clip, render hint, pen and brush set here do not
    // leak to the caller.
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, palette.pageNS);
    if (palette.style == NestStyle::pebbo) {
        // A 340 x 290 group at the top-right corner, moved 80 right and 110 up.
        const QRectF group(area.right() - 340 + 80, area.top() - 110, 340, 290);
        // Worked example: with an area whose right edge is 500 and top is 0, the group spans x 240
        // to 580 and y -110 to 180. Its centre is (410, 35), so the 145 circle runs past the right
        // and top edges and is cut by the clip.
        const QPointF centre = group.center();
        const double radius = 145;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(colorFromHex(QStringLiteral("#EABD79")), 0.2));
        painter.drawEllipse(centre, radius, radius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(colorFromHex(QStringLiteral("#CF9862")), 0.16), 1));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(QPen(withOpacity(colorFromHex(QStringLiteral("#CF9862")), 0.12), 1));
        painter.drawEllipse(centre, radius, radius);
    } else if (palette.style == NestStyle::dusto) {
        // With a right edge of 500 and top 0, the group spans x 320 to 550 and y -55 to 175,
        // giving a centre of (435, 60).
        const QRectF group(area.right() - 230 + 50, area.top() - 55, 230, 230);
        const QPointF centre = group.center();
        const QColor content = withOpacity(colorFromHex(QStringLiteral("#9CB2CA")), 0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Qt::white, 0.55));
        painter.drawEllipse(centre, 110, 110);
        // The symbol square is 110 wide, centred on the disc of radius 110, so it fills half the
        // disc's diameter.
        Symbol::draw(painter, QStringLiteral("moon.stars"),
                     QRectF(centre.x() - 55, centre.y() - 55, 110, 110),
                     withOpacity(colorFromHex(QStringLiteral("#92A8C1")), 0.23), 0.6);
        // The 9 and 5 subtracted are half of each star's size, so the offsets (-115, +70) and
        // (-155, +22) are the star centres relative to the disc centre.
        Symbol::draw(painter, QStringLiteral("star.fill"),
                     QRectF(centre.x() - 115 - 9, centre.y() + 70 - 9, 18, 18), content);
        Symbol::draw(painter, QStringLiteral("star.fill"),
                     QRectF(centre.x() - 155 - 5, centre.y() + 22 - 5, 10, 10), content);
    }
    painter.restore();
}

} // namespace pebbo
