#pragma once

#include <QAbstractButton>

namespace pebbo {

// The filled button of a section's main action: accent background, white text on a light palette and
// dark brown on a dark one; as wide as its label. Reads only the pressed state.
class CocoaButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CocoaButton(const QString &text, QWidget *parent = nullptr);
    // A button showing a symbol in place of text.
    static CocoaButton *withSymbol(const QString &symbol, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

} // namespace pebbo
