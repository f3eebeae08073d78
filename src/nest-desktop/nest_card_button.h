#pragma once

#include <QAbstractButton>
#include <QColor>

namespace pebbo {

// The buttons of the floating cards (invitations, head letters), drawn on the card's own light palette
// so a dark desktop theme never reaches them: a filled one for the main action, an outlined one, a
// plain text one and a small symbol one. They never take the keyboard focus: the cards are not focused.
class NestCardButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { prominent, bordered, plain, symbol };

    // `text` is the symbol's name for the symbol style; its accessible name is then `label`.
    NestCardButton(Style style, const QString &text, QWidget *parent = nullptr, const QString &label = {});

    Style style() const { return m_style; }
    void setTint(const QColor &tint);
    void setFontSize(double points, bool medium = false);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QColor m_tint;
};

} // namespace pebbo
