/*
 * Builds the card shown for an empty list: a 34-pixel symbol centred above a wrapped, centred
 * message, both in the text colour at 72% opacity, on a card fill at 0.6 across the full width.
 */
#include "companion/empty_card.h"

#include "companion/companion_ui.h"
#include "companion/symbol.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pebbo {

EmptyCard::EmptyCard(const QString &icon, const QString &text, QWidget *parent)
    : Surface(SurfaceStyle{14, SurfaceStyle::cardSurface(0.6), {}, 1}, parent)
    , m_icon(icon)
    , m_text(text)
{
    // The ink is read from the parent's palette once, at construction, so the parent passed in
    // sets the colour.
    const QColor ink = withOpacity(nestPalette(parent).text(), 0.72);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 46, 0, 46);
    layout->setSpacing(14);
    auto *symbol = new SymbolView(icon, 34, this);
    symbol->setColor(ink);
    symbol->setWeight(0.7);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *label = CompanionUi::label(text, CompanionUi::font(12), ink, true, this);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace pebbo
