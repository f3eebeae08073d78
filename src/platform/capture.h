#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace pebbo {

// Pictures of real windows and views for self-check runs.
class Capture {
public:
    // Renders the widget into an image at the given device pixel ratio (its own size in points).
    static QImage render(QWidget *widget, double devicePixelRatio = 2.0);
    // Writes a PNG atomically; false when the image is empty or the file cannot be written.
    static bool writePng(const QImage &image, const QString &path);
};

} // namespace pebbo
