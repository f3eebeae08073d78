#pragma once

#include "store/image.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pebbo {

// Reading the fetch pictures from the bundle's resources. Every refusal here is the pack error
// NestHTTPError invalid; a file that cannot be read throws the file system's PrivateFileError.
namespace FetchFiles {

// The side of every fetch frame, in pixels and in points.
inline constexpr int frameSide = 384;

[[noreturn]] void refuse();

// The main bundle's resource folder joined with `relative`; refuses a bundle without a resource folder.
QString resource(const QString &relative);

// The file's bytes, refused when there are more than `limit`; never reads more than limit + 1 bytes.
QByteArray read(const QString &path, qint64 limit);

// The first image in the bytes; refused when nothing decodes.
QImage decode(const QByteArray &bytes);

// Whether a decoded image carries alpha beside its colour: not opaque-only, not alpha-only.
bool carriesAlpha(const QImage &image);

// "%03d.png" of a number, with an optional suffix before ".png".
QString numbered(int number, const QString &suffix = {});

} // namespace FetchFiles

} // namespace pebbo
