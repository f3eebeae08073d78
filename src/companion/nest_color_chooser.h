#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QSlider;

namespace pebbo {

// A titled colour swatch that opens a popover of twenty swatches and hue, saturation and brightness
// sliders. Every pick writes through the binding at once; the popover stays open until "完成".
class NestColorChooser : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<QColor()> read;
        std::function<void(const QColor &)> write;
    };

    static const QStringList &swatches();

    NestColorChooser(const QString &title, Binding color, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    QColor color() const;
    bool isShowing() const { return m_popover != nullptr && m_showing; }
    QWidget *popover() const { return m_popover; }

    // The popover's controls; `showing` follows them.
    void show(bool showing);
    void pickSwatch(const QString &hex);
    // Hue, saturation or brightness (index 0, 1 or 2) of the colour, each 0...1.
    double component(int index) const;
    void setComponent(int index, double value);
    // Brings the sliders and the swatch in line with the binding.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    void buildPopover();

    QString m_title;
    Binding m_color;
    bool m_showing = false;
    QPointer<QWidget> m_popover;
    QSlider *m_sliders[3] = {nullptr, nullptr, nullptr};
};

} // namespace pebbo
