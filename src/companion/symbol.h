#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace pebbo {

// The small vector icon set of the pages, drawn with QPainter. Names follow the symbols the pages ask
// for ("pawprint", "checkmark.circle.fill", "trash", ...); an unknown name draws nothing.
class Symbol {
public:
    static bool exists(const QString &name);
    // Draws the symbol centred in the square that fits `rect`. `weight` scales the stroke width.
    static void draw(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color,
                     double weight = 1.0);
    static QPixmap pixmap(const QString &name, int size, const QColor &color, double devicePixelRatio = 2.0);
};

// A symbol shown in a layout at a fixed size, in a colour (the palette's text colour when none is set).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &name, int size, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    void setColor(const QColor &color);
    void setWeight(double weight);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
    double m_weight = 1.0;
};

} // namespace pebbo
