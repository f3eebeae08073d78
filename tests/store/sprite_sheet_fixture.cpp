#include "store/sprite_sheet_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <map>
#include <stdexcept>
#include <tuple>

namespace pebbo::testing {

namespace {

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode test image");
    return bytes;
}

} // namespace

QByteArray encodePng(const QImage &image)
{
    // Qt maps quality 80 to zlib level 1.
    return encode(image, "png", 80);
}

QByteArray encodeJpeg(const QImage &image)
{
    return encode(image, "jpeg", 90);
}

QColor cellColour(int cell, int tint)
{
    return QColor(cell * 2, 40 + tint * 20, 200);
}

QImage photoSheet(int columns, int rows, bool withAlpha, int tint)
{
    QImage sheet(columns * 384, rows * 384, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    sheet.fill(withAlpha ? QColor(Qt::transparent) : QColor(Qt::white));
    QPainter painter(&sheet);
    for (int k = 0; k < columns * rows; ++k)
        painter.fillRect((k % columns) * 384 + 64, (k / columns) * 384 + 64, 256, 256, cellColour(k, tint));
    return sheet;
}

const QByteArray &photoSheetPng(int columns, int rows, bool withAlpha, int tint)
{
    static std::map<std::tuple<int, int, bool, int>, QByteArray> made;
    const auto key = std::make_tuple(columns, rows, withAlpha, tint);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, encodePng(photoSheet(columns, rows, withAlpha, tint))).first;
    return found->second;
}

int cellShown(const QImage &frame)
{
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return centre.alpha() == 255 && centre.blue() == 200 ? centre.red() / 2 : -1;
}

int tintShown(const QImage &frame)
{
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    return centre.alpha() == 255 && centre.blue() == 200 ? (centre.green() - 40) / 20 : -1;
}

QByteArray paddedTo(QByteArray png, qsizetype size)
{
    if (png.size() > size)
        throw std::runtime_error("test PNG already larger than the padding target");
    png.append(size - png.size(), '\0');
    return png;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

} // namespace pebbo::testing
