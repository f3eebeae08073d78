#pragma once

#include "store/image.h"

#include <QWidget>

namespace pebbo {

// A picture scaled to fit its box without distortion, with high-quality interpolation, optionally
// clipped to rounded corners.
class PortraitView : public QWidget {
    Q_OBJECT
public:
    PortraitView(Image image, QSize box, double radius, QWidget *parent = nullptr);

    const Image &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Image m_image;
    double m_radius;
};

} // namespace pebbo
