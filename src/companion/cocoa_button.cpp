/*
 * A self-painted button that draws a rounded rectangle in the accent colour, then either a symbol
 * or its text in the foreground colour. Its size hint is the content plus fixed padding, and the
 * minimum hint is the same size.
 */
#include "companion/cocoa_button.h"

#include "companion/companion_ui.h"
#include "companion/nest_palette.h"
#include "companion/symbol.h"
#include "store/color_hex.h"

#include <QFontMetrics>
#include <QPainter>

namespace pebbo {

CocoaButton::CocoaButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(CompanionUi::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CocoaButton *CocoaButton::withSymbol(const QString &symbol, QWidget *parent)
{
    auto *button = new CocoaButton(QString(), parent);
    button->m_symbol = symbol;
    return button;
}

QColor CocoaButton::foreground() const
{
    // A dark palette gets a fixed dark brown; any other palette gets white.
    return nestPalette(this).dark ? colorFromHex(QStringLiteral("#30251C")) : QColor(Qt::white);
}

QColor CocoaButton::background() const
{
    // While pressed, the accent is drawn at 0.8 opacity.
    return withOpacity(nestPalette(this).accent(), isDown() ? 0.8 : 1);
}

QSize CocoaButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A 60-wide label with a font 16 high gives 92 by 36. A symbol button is always 46 wide.
    const int width = m_symbol.isEmpty() ? metrics.horizontalAdvance(text()) : 14;
    return {width + 32, metrics.height() + 20};
}

void CocoaButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    if (!m_symbol.isEmpty()) {
        // The symbol goes in a 14-by-14 box at the centre. The return skips the text, so any text
        // set on a symbol button is never drawn.
        const QRectF box(rect().center().x() - 6.5, rect().center().y() - 6.5, 14, 14);
        Symbol::draw(painter, m_symbol, box, foreground(), 1.2);
        return;
    }
    painter.setPen(foreground());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pebbo
