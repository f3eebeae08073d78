#pragma once

#include <QAbstractButton>

namespace pebbo {

// The light, full-width button of secondary actions: accent text on a faint accent tint that doubles
// while pressed. Reads only the pressed state.
class SoftButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SoftButton(const QString &text, QWidget *parent = nullptr);

    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pebbo
