#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace pebbo::testing {

// PNG bytes of an image, written quickly (low compression) since the sheets are large.
QByteArray encodePng(const QImage &image);
QByteArray encodeJpeg(const QImage &image);

// A photographic sheet of 384-pixel cells: every cell holds an opaque block in cellColour(k, tint) on
// a transparent ground (or on white when withAlpha is false, which also drops the alpha channel).
QImage photoSheet(int columns, int rows, bool withAlpha = true, int tint = 0);
QColor cellColour(int cell, int tint = 0);
// encodePng(photoSheet(...)), made once per test program.
const QByteArray &photoSheetPng(int columns, int rows, bool withAlpha = true, int tint = 0);
// The cell number a frame of photoSheet shows (its centre's red and green), or -1 for no block.
int cellShown(const QImage &frame);
// The tint a frame of photoSheet was drawn with, or -1.
int tintShown(const QImage &frame);

// Appends bytes after the PNG's end so that the file has exactly `size` bytes and still decodes.
QByteArray paddedTo(QByteArray png, qsizetype size);

// Writes a file, creating its folder.
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace pebbo::testing
