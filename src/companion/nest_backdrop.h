#pragma once

#include "companion/nest_palette.h"

#include <QWidget>

namespace pebbo {

// The decorative layer behind the pages: the page colour, warm circles for the first pet's style, a
// moon with stars for the second pet's. It takes no pointer input.
class NestBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit NestBackdrop(const NestPalette &palette, QWidget *parent = nullptr);

    const NestPalette &palette() const { return m_palette; }
    void setPalette(const NestPalette &palette);

    // Draws the backdrop into `area`, clipped to it.
    static void paint(QPainter &painter, const QRectF &area, const NestPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NestPalette m_palette;
};

} // namespace pebbo
