/*
 * Draws a widget and its children into an offscreen image and saves images as PNG through a
 * QSaveFile.
 */
#include "platform/capture.h"

#include <QSaveFile>
#include <QWidget>

namespace pebbo {

QImage Capture::render(QWidget *widget, double devicePixelRatio)
{
    if (!widget || widget->size().isEmpty())
        return {};
    // The pixel size is the widget size scaled: 200x100 at ratio 2 gives 400x200 pixels.
    const QSize pixels = (QSizeF(widget->size()) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // Starting transparent keeps the areas the widget does not paint clear.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool Capture::writePng(const QImage &image, const QString &path)
{
    if (image.isNull())
        return false;
    QSaveFile file(path);
    // commit() replaces the target only after a full write, so a failed save leaves any earlier
    // file in place.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

} // namespace pebbo
