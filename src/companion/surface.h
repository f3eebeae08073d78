#pragma once

#include "companion/nest_palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace pebbo {

// How a card or a card-like button paints its background: a rounded rectangle filled with a colour
// taken from the palette in force, optionally outlined.
struct SurfaceStyle {
    using ColorRule = std::function<QColor(const NestPalette &)>;

    double radius = 14;
    ColorRule fill;
    ColorRule outline;
    double outlineWidth = 1;

    void paint(QPainter &painter, const QRectF &rect, const NestPalette &palette) const;

    // The card surface colour at an opacity.
    static ColorRule cardSurface(double opacity = 1);
};

// A card: a widget whose layout holds the content and whose background is the surface style.
class Surface : public QWidget {
    Q_OBJECT
public:
    explicit Surface(SurfaceStyle style, QWidget *parent = nullptr);

    const SurfaceStyle &style() const { return m_style; }
    void setStyle(SurfaceStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SurfaceStyle m_style;
};

// A button in the plain style whose label is a composed view (cards, tiles, chooser chips). Its content
// widgets take no pointer input of their own; call finishContent() after filling the layout.
class ContentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(SurfaceStyle style = {}, QWidget *parent = nullptr);

    void setStyle(SurfaceStyle style);
    void finishContent();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SurfaceStyle m_style;
};

} // namespace pebbo
