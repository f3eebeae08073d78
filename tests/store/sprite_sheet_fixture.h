#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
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

// A drawn 4 x 5 sheet of `size` on a magenta ground with one brown 60 x 60 pose per cell, as PNG.
QByteArray drawnSheetPng(QSize size = QSize(800, 800));

// Appends bytes after the PNG's end so that the file has exactly `size` bytes and still decodes.
QByteArray paddedTo(QByteArray png, qsizetype size);

// A resources folder holding test atlases of both pets in their real sizes: Realistic/<id>.png for the
// six built-in outfits (tint = index in Outfit::defaults()), the strawberry strips (walk tint 6, run
// tint 7), and Dusto/<id>.png for the four outfits of the second pet (tint = index). Made once and
// kept in the temporary folder, since the files take seconds to write; treat it as read-only.
QString artFixtureResources();
inline constexpr int kWalkStripTint = 6;
inline constexpr int kRunStripTint = 7;

// Links every file of the fixture resources into `folder` (mirroring its sub-folders), leaving out
// the names given, so that a test can replace or drop single files.
void linkFixtureResources(const QString &folder, const QStringList &leaveOut = {});

// Writes a file, creating its folder.
void writeFile(const QString &path, const QByteArray &bytes);

} // namespace pebbo::testing
