/*
 * Paints the four card-button styles and sizes them from their text. The prominent style fills a
 * rounded box with the tint and writes white text. The bordered style draws a faint ink fill and
 * outline, and the plain style writes left-aligned text only. The symbol style draws the named
 * symbol at 22 by 22. Ink comes from the palette's WindowText, and the pressed and disabled states
 * lower the alpha.
 */
#include "nest-desktop/nest_card_button.h"

#include "companion/companion_ui.h"
#include "companion/symbol.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pebbo {

NestCardButton::NestCardButton(Style style, const QString &text, QWidget *parent, const QString &label)
    : QAbstractButton(parent)
    , m_style(style)
    , m_tint(QColor::fromRgbF(0.18f, 0.2f, 0.16f))
{
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(CompanionUi::font(13, QFont::Medium));
    if (style == Style::symbol) {
        setFixedSize(22, 22);
        setAccessibleName(label);
        setToolTip(label);
    } else {
        setAccessibleName(text);
    }
}

void NestCardButton::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void NestCardButton::setFontSize(double points, bool medium)
{
    setFont(CompanionUi::font(points, medium ? QFont::Medium : QFont::Normal));
    // A new font changes sizeHint, so the layout is told to ask again.
    updateGeometry();
}

QSize NestCardButton::sizeHint() const
{
    if (m_style == Style::symbol)
        return QSize(22, 22);
    const QFontMetricsF metrics(font());
    const double textWidth = std::ceil(metrics.horizontalAdvance(text()));
    if (m_style == Style::plain)
        return QSize(int(textWidth) + 4, int(std::ceil(metrics.height())) + 4);
    // For example, text 60 wide with a font height of 16 gives 84 by 28, because the height never
    // drops below 28.
    return QSize(int(textWidth) + 24, std::max(28, int(std::ceil(metrics.height())) + 10));
}

void NestCardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    // fade is 1 when idle, 0.75 when pressed and 0.45 when disabled. It sets the prominent fill's
    // alpha and the text alpha of the bordered and plain styles.
    const double fade = isEnabled() ? (isDown() ? 0.75 : 1.0) : 0.45;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_style == Style::symbol) {
        QColor colour = ink;
        // The symbol style looks only at the pressed state: 60% ink when idle, full ink when
        // pressed.
        colour.setAlphaF(isDown() ? 1.0 : 0.6);
        Symbol::draw(painter, text(), QRectF(rect()).adjusted(5, 5, -5, -5), colour, 0.9);
        return;
    }
    QColor textColour = ink;
    if (m_style == Style::prominent) {
        QColor fill = m_tint;
        fill.setAlphaF(fade);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 7, 7);
        textColour = Qt::white;
    } else if (m_style == Style::bordered) {
        QColor fill = ink;
        fill.setAlphaF(isDown() ? 0.14 : 0.07);
        painter.setBrush(fill);
        QColor edge = ink;
        edge.setAlphaF(0.25);
        painter.setPen(QPen(edge, 1));
        painter.drawRoundedRect(box, 7, 7);
    }
    // Prominent text stays fully opaque white, because the fill carries the fade.
    textColour.setAlphaF(m_style == Style::prominent ? 1.0 : fade);
    painter.setPen(textColour);
    painter.setFont(font());
    painter.drawText(rect(), m_style == Style::plain ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter, text());
}

} // namespace pebbo
