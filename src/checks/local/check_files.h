#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>

class QWidget;

namespace pebbo {

// What every self-check run, local or nest, does with its result folder and the views it looks at:
// file paths in the folder, result documents and pictures of real views.
namespace CheckFiles {

// The device pixel ratio of every capture: text and edges as a high-density screen shows them.
constexpr double captureScale = 2.0;

QString path(const QString &folder, const QString &name);
// Pretty-printed, with the keys of every object sorted.
QByteArray json(const QJsonObject &record);
// The widget as it is now, at the capture scale; a null image for a widget of no size.
QImage render(QWidget *widget);
// The image's PNG encoding; empty when there is no image or it cannot be encoded.
QByteArray png(const QImage &image);

} // namespace CheckFiles

} // namespace pebbo
