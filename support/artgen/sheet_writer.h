#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace pebbo::artgen {

// A grid of square cells numbered row by row from the top-left.
struct GridLayout {
    int columns = 8;
    int rows = 10;
    int cellSize = 384;

    int cells() const { return columns * rows; }
    QSize size() const { return QSize(columns * cellSize, rows * cellSize); }
    QRect cellRect(int index) const;
};

// Draws one picture; the painter's origin is the picture's top-left corner.
using CellPainter = std::function<void(QPainter &painter, int index)>;

// Turns drawn pictures into the sheets and files the program reads. Every output is a pure function of
// its input, so the same pictures always give the same bytes.
class SheetWriter {
public:
    // A transparent premultiplied canvas whose rows start on 64-byte boundaries. Qt's blending rounds
    // differently in its aligned and unaligned code paths, so pictures drawn on canvases of changing
    // alignment could differ in single pixels from one process to the next.
    static QImage canvas(QSize size, QImage::Format format = QImage::Format_ARGB32_Premultiplied);
    // A transparent picture of size x size with one drawing in it.
    static QImage cell(int size, const std::function<void(QPainter &)> &paint);
    // A transparent grid; each cell is clipped to its square.
    static QImage grid(const GridLayout &layout, const CellPainter &paint);
    // The same pictures laid out as a grid.
    static QImage grid(const GridLayout &layout, const std::vector<QImage> &cells);
    // A horizontally mirrored copy (left-facing strips from right-facing cells).
    static QImage mirrored(const QImage &image);

    // A drawn sheet: 4 columns and rows split at the given fractions of the height, on an opaque key
    // colour, each pose trimmed to its visible pixels and fitted to the bottom centre of its cell.
    static QImage keyedSheet(const std::vector<QImage> &poses, QSize size, const std::vector<double> &rowBoundaries,
                             QColor key);
    // The smallest rectangle holding every pixel whose alpha exceeds the threshold (0...255).
    static QRect visibleBounds(const QImage &image, int alphaThreshold = 13);

    // Small copies of cells on a checkered ground, for people to review.
    static QImage contactSheet(const std::vector<QImage> &cells, int columns, int thumbSize);

    static QByteArray encodePng(const QImage &image);
    static QString sha256Hex(const QByteArray &bytes);
    // Writes bytes to a file, creating its folder; true on success.
    static bool writeFile(const QString &path, const QByteArray &bytes);
};

} // namespace pebbo::artgen
