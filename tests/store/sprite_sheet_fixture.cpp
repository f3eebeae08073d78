/*
 * Builds the image fixtures that the store tests decode: PNG and JPEG encodings, photographic
 * sheets of 384-pixel cells, drawn sheets on a magenta ground, and padded files. In a photographic
 * sheet, each cell's centre colour encodes its cell number and tint. cellColour, cellShown and
 * tintShown form a round trip, so a test can read back which cell of which sheet a frame came
 * from. artFixtureResources writes the full-size atlases once per user into the temporary folder.
 * linkFixtureResources mirrors them into a test's own folder as symbolic links, so single files
 * can be dropped or replaced.
 */
#include "store/sprite_sheet_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <tuple>

namespace pebbo::testing {

namespace {

QByteArray encode(const QImage &image, const char *format, int quality)
{
    // QBuffer writes straight into bytes; a failed encode throws rather than returning empty
    // bytes.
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
    // Red carries the cell at two per step, green the tint at 20 per step from 40, and blue 200
    // marks a block. This stays within 0..255 up to cell 127 and tint 10; for example, cell 39 at
    // tint 7 is (78, 180, 200).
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
    // The cache is keyed by all four arguments, and std::map keeps the returned reference valid as
    // more entries are added.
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
    // Anything other than an opaque pixel with blue 200 is not a block, so transparent ground,
    // white ground or a foreign frame give -1.
    return centre.alpha() == 255 && centre.blue() == 200 ? centre.red() / 2 : -1;
}

int tintShown(const QImage &frame)
{
    const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // (green − 40) / 20 reverses cellColour: green 180 gives tint 7.
    return centre.alpha() == 255 && centre.blue() == 200 ? (centre.green() - 40) / 20 : -1;
}

QByteArray drawnSheetPng(QSize size)
{
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(QColor(255, 0, 255));
    QPainter painter(&sheet);
    // Row boundaries as fractions of the height give five uneven rows of four cells; each pose is
    // 60 by 60 and sits 10 pixels in.
    const double rows[] = {0, 0.258, 0.431, 0.637, 0.817, 1.0};
    for (int k = 0; k < 20; ++k) {
        const int x = int((k % 4) * size.width() * 0.25), y = int(rows[k / 4] * size.height());
        painter.fillRect(x + 10, y + 10, 60, 60, QColor(120, 80, 50));
    }
    painter.end();
    return encodePng(sheet);
}

QByteArray paddedTo(QByteArray png, qsizetype size)
{
    if (png.size() > size)
        throw std::runtime_error("test PNG already larger than the padding target");
    // Zero bytes are appended after the PNG end; the size check above keeps their count
    // non-negative.
    png.append(size - png.size(), '\0');
    return png;
}

namespace {

// Order matters here: an outfit's tint is its index in its list.
const QStringList kFirstPetOutfits{"natural", "forest", "sunny", "berry", "ocean", "strawberry"};
const QStringList kSecondPetOutfits{"natural", "bluebow", "stripe", "strawberry"};

void writeArtFixture(const QString &root)
{
    for (int i = 0; i < kFirstPetOutfits.size(); ++i)
        writeFile(root + "/Realistic/" + kFirstPetOutfits[i] + ".png", encodePng(photoSheet(8, 10, true, i)));
    writeFile(root + "/Realistic/strawberry-walk-left.png",
              encodePng(photoSheet(4, 4, true, kWalkStripTint)));
    writeFile(root + "/Realistic/strawberry-run-left.png", encodePng(photoSheet(4, 2, true, kRunStripTint)));
    for (int i = 0; i < kSecondPetOutfits.size(); ++i)
        writeFile(root + "/Dusto/" + kSecondPetOutfits[i] + ".png", encodePng(photoSheet(8, 12, true, i)));
}

} // namespace

QString artFixtureResources()
{
    // Versioned by name: change the suffix whenever the fixture's content changes.
    const QString root =
        QDir::tempPath() + QStringLiteral("/pebbo-art-fixture-v1-") + QString::number(::getuid());
    // Dusto/strawberry.png is the last file writeArtFixture writes, and the folder only appears
    // whole by rename, so the presence of that file means a finished fixture.
    if (QFileInfo(root + "/Dusto/strawberry.png").isFile())
        return root;
    // Written beside and renamed into place, so a test program running at the same time never sees
    // half of it; whichever program renames first wins.
    QTemporaryDir staging(root + QStringLiteral(".staging-XXXXXX"));
    if (!staging.isValid())
        throw std::runtime_error("cannot make the art fixture");
    writeArtFixture(staging.path());
    // If another program renamed first, this rename fails and staging is removed at the end of
    // scope; the check below then finds the other program's copy.
    if (QDir().rename(staging.path(), root))
        staging.setAutoRemove(false);
    if (!QFileInfo(root + "/Dusto/strawberry.png").isFile())
        throw std::runtime_error("cannot make the art fixture");
    return root;
}

void linkFixtureResources(const QString &folder, const QStringList &leaveOut)
{
    const QString root = artFixtureResources();
    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // Names are relative to the fixture root, such as Realistic/forest.png, which is the form
        // leaveOut uses.
        const QString name = QDir(root).relativeFilePath(source);
        if (leaveOut.contains(name))
            continue;
        const QString target = folder + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // These are symbolic links, so a test that writes a left-out name makes a plain file in
        // its own folder and leaves the shared fixture untouched.
        if (!QFile::link(source, target))
            throw std::runtime_error("cannot link a fixture file");
    }
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate, so a shorter rewrite leaves no old bytes behind; a short write throws.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

} // namespace pebbo::testing
