/*
 * Builds a multi-size icon by painting the filled paw symbol in cocoa onto transparent square
 * pixmaps of 16, 22, 32 and 64 pixels, each inset one pixel per side.
 */
#include "local/paw_icon.h"

#include "local/pebbo_widget_card.h"

#include <QPainter>
#include <QPixmap>

namespace pebbo {

QIcon pawIcon()
{
    QIcon icon;
    for (int side : {16, 22, 32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        PebboWidgetCard::drawSymbol(painter, QStringLiteral("pawprint.fill"), QRectF(1, 1, side - 2, side - 2),
                                    PebboWidgetCard::cocoa);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pebbo
