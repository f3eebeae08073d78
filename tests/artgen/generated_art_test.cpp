/*
 * Checks each generated art PNG against kFiles, which records the image's size, whether it has
 * alpha, and whether it is cut into 384-pixel cells. A parameterized test checks the header, size
 * and transparent corners of each file or cell. The other tests decode the outfit atlases to check
 * cell content, distinctness and the Dusto portrait window, and compare the left strips with
 * mirrored strawberry strides. They also key the drawn fixture sheet and measure its poses, match
 * kArtDigests to the bytes, and redraw three files to compare their bytes.
 */
#include "artgen/art_catalog.h"
#include "artgen/art_digests.h"
#include "artgen/sheet_writer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

using namespace pebbo::artgen;

namespace {

QString artPath(const QString &relative) { return QStringLiteral(PEBBO_ART_DIR "/") + relative; }

// Returns an empty array when the file cannot be opened, which the tests catch with isEmpty or a
// size check.
QByteArray readArt(const QString &relative)
{
    QFile file(artPath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage loadArt(const QString &relative)
{
    QImage image;
    image.loadFromData(readArt(relative), "PNG");
    return image;
}

struct Expected {
    const char *path;
    int width;
    int height;
    bool alpha;
    // Grid entries need sizes that are multiples of 384, e.g. 3072 × 3840 gives 8 × 10 = 80 cells
    // and 3072 × 4608 gives 8 × 12 = 96.
    bool grid;          // cut into 384-pixel cells
};

const Expected kFiles[] = {
    {"Realistic/natural.png", 3072, 3840, true, true},
    {"Realistic/forest.png", 3072, 3840, true, true},
    {"Realistic/sunny.png", 3072, 3840, true, true},
    {"Realistic/berry.png", 3072, 3840, true, true},
    {"Realistic/ocean.png", 3072, 3840, true, true},
    {"Realistic/strawberry.png", 3072, 3840, true, true},
    {"Realistic/strawberry-walk-left.png", 1536, 1536, true, true},
    {"Realistic/strawberry-run-left.png", 1536, 768, true, true},
    {"Dusto/natural.png", 3072, 4608, true, true},
    {"Dusto/bluebow.png", 3072, 4608, true, true},
    {"Dusto/stripe.png", 3072, 4608, true, true},
    {"Dusto/strawberry.png", 3072, 4608, true, true},
    {"wardrobe-fixture/Tests/Fixtures/realistic-v1.png", 1536, 3072, true, true},
    {"Brand/natural.png", 480, 588, true, false},
    {"Brand/forest.png", 480, 588, true, false},
    {"Brand/sunny.png", 480, 588, true, false},
    {"Brand/berry.png", 480, 588, true, false},
    {"Brand/ocean.png", 480, 588, true, false},
    {"Brand/strawberry.png", 480, 588, true, false},
    {"Brand/icon.png", 512, 512, true, false},
    {"Pebbo.png", 512, 512, true, false},
    {"widget-dog.png", 512, 512, true, false},
};

// Cells run row by row, and integer division drops any partial edge; e.g. 1536 × 768 gives 4
// columns by 2 rows, so 8 cells.
std::vector<QImage> cellsOf(const QImage &image)
{
    std::vector<QImage> cells;
    const int columns = image.width() / 384, rows = image.height() / 384;
    for (int i = 0; i < columns * rows; ++i)
        cells.push_back(image.copy((i % columns) * 384, (i / columns) * 384, 384, 384));
    return cells;
}

// Hashes only width × 4 bytes of each ARGB32 scanline, leaving out row padding, so the digest
// depends on the pixels and not on how the PNG was encoded.
QByteArray pixelDigest(const QImage &cell)
{
    const QImage c = cell.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < c.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(c.constScanLine(y)), c.width() * 4));
    return hash.result();
}

} // namespace

class GeneratedFile : public ::testing::TestWithParam<Expected> {};

// Size, alpha and transparent cell corners in one test, so each large file is decoded once.
TEST_P(GeneratedFile, HasItsExactSizeAlphaAndTransparentCellCorners)
{
    const Expected e = GetParam();
    const QByteArray bytes = readArt(e.path);
    ASSERT_FALSE(bytes.isEmpty()) << e.path;
    // The eight-byte PNG file signature.
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n")) << e.path;
    // Colour type 6 in the header: 8-bit RGBA.
    EXPECT_EQ(int(quint8(bytes.at(25))), e.alpha ? 6 : 2) << e.path;
    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes, "PNG")) << e.path;
    EXPECT_EQ(image.width(), e.width) << e.path;
    EXPECT_EQ(image.height(), e.height) << e.path;
    EXPECT_EQ(image.hasAlphaChannel(), e.alpha) << e.path;
    // A non-grid file counts as a single cell, so only its own four corners are checked.
    std::vector<QImage> cells = e.grid ? cellsOf(image) : std::vector<QImage>{image};
    for (size_t i = 0; i < cells.size(); ++i) {
        const QImage &c = cells[i];
        const int w = c.width() - 1, h = c.height() - 1;
        for (const QPoint &p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            EXPECT_EQ(qAlpha(c.pixel(p)), 0) << e.path << " cell " << i << " corner " << p.x() << "," << p.y();
    }
}

// gtest parameter names must be letters, digits or underscores, so "Brand/icon.png" becomes
// "Brand_icon_png".
INSTANTIATE_TEST_SUITE_P(Art, GeneratedFile, ::testing::ValuesIn(kFiles), [](const auto &info) {
    QString name = QString::fromLatin1(info.param.path);
    name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    return name.toStdString();
});

// One pass over the ten atlases (each is large to decode): every cell is a different picture kept clear
// of the cell edges, every outfit looks different in its first cell, and the second pet sits inside its
// portrait window.
TEST(GeneratedArt, AtlasCellsOutfitsAndPortraitWindow)
{
    // The window spans x 75 to 314 and y 90 to 383 in the first Dusto cell.
    const QRect window(75, 90, 240, 294);
    QSet<QByteArray> firstCells;
    int atlases = 0;
    for (Pet pet : {Pet::Pebbo, Pet::Dusto}) {
        for (const OutfitEntry &o : pet == Pet::Pebbo ? pebboOutfits() : dustoOutfits()) {
            const QString path = (pet == Pet::Pebbo ? "Realistic/" : "Dusto/") + o.id + ".png";
            const std::vector<QImage> cells = cellsOf(loadArt(path));
            ASSERT_EQ(cells.size(), pet == Pet::Pebbo ? 80u : 96u) << qPrintable(path);
            QSet<QByteArray> digests;
            // Covers pixels 2 to 381, so the visible bounds must leave at least 2 px clear on
            // every side.
            const QRect inner(2, 2, 380, 380);
            for (size_t i = 0; i < cells.size(); ++i) {
                const QRect visible = SheetWriter::visibleBounds(cells[i], 0);
                EXPECT_FALSE(visible.isEmpty()) << qPrintable(path) << " cell " << i;
                // Nothing is cut off at a cell edge.
                EXPECT_TRUE(inner.contains(visible)) << qPrintable(path) << " cell " << i;
                digests.insert(pixelDigest(cells[i]));
            }
            // Any two identical cells collapse in the set and fail this count.
            EXPECT_EQ(digests.size(), qsizetype(cells.size())) << qPrintable(path);
            firstCells.insert(pixelDigest(cells.front()));
            ++atlases;
            if (pet == Pet::Dusto) {
                const QRect visible = SheetWriter::visibleBounds(cells.front(), 0);
                EXPECT_TRUE(window.contains(visible)) << qPrintable(path) << " visible " << visible.x() << ","
                                                      << visible.y() << " " << visible.width() << "x"
                                                      << visible.height();
            }
        }
    }
    // Both counts must be ten: ten atlases decoded, and ten different first cells among them.
    EXPECT_EQ(atlases, 10);
    EXPECT_EQ(firstCells.size(), 10);
}

TEST(GeneratedArt, LeftStripsAreTheMirroredStrawberryStrides)
{
    const std::vector<QImage> atlas = cellsOf(loadArt("Realistic/strawberry.png"));
    const std::vector<QImage> walk = cellsOf(loadArt("Realistic/strawberry-walk-left.png"));
    const std::vector<QImage> run = cellsOf(loadArt("Realistic/strawberry-run-left.png"));
    ASSERT_EQ(atlas.size(), 80u);
    ASSERT_EQ(walk.size(), 16u);
    ASSERT_EQ(run.size(), 8u);
    // Walk-left cell k must equal atlas cell 24 + k flipped horizontally; below, run-left cell k
    // must equal cell 72 + k flipped.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(pixelDigest(walk[size_t(k)]), pixelDigest(atlas[size_t(24 + k)].mirrored(true, false))) << k;
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(pixelDigest(run[size_t(k)]), pixelDigest(atlas[size_t(72 + k)].mirrored(true, false))) << k;
}

TEST(GeneratedArt, DrawnFixtureSheetSurvivesKeyingWithEveryPoseLargeEnough)
{
    const QByteArray bytes = readArt("wardrobe-fixture/assets/v2/sunny.png");
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_LE(bytes.size(), 12582912);
    QImage sheet;
    ASSERT_TRUE(sheet.loadFromData(bytes, "PNG"));
    EXPECT_GE(sheet.width(), 800);
    EXPECT_LE(sheet.width(), 4096);
    EXPECT_GE(sheet.height(), 800);
    EXPECT_LE(sheet.height(), 4096);
    QImage keyed = sheet.convertToFormat(QImage::Format_ARGB32);
    // The sheet's top-left pixel must be opaque magenta, the key colour.
    EXPECT_EQ(keyed.pixel(0, 0), qRgb(255, 0, 255));
    // The program's keying rule: a pixel turns transparent when G + 24 < B, G + 30 < R and B > 0.61 R.
    for (int y = 0; y < keyed.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (g + 24 < b && g + 30 < r && b > 0.61 * r)
                line[x] = 0;
        }
    }
    // Twenty poses in 4 columns and 5 rows, each row bounded by successive fractions from
    // drawnRowBoundaries.
    const std::vector<double> &rows = drawnRowBoundaries();
    for (int k = 0; k < 20; ++k) {
        const int c = k % 4, r = k / 4;
        // Columns are quarters of the width, e.g. on a 1000-pixel sheet column 1 spans 250 to 500.
        const int x0 = int(c * keyed.width() * 0.25), x1 = int((c + 1) * keyed.width() * 0.25);
        const int y0 = int(rows[size_t(r)] * keyed.height()), y1 = int(rows[size_t(r) + 1] * keyed.height());
        const QRect visible = SheetWriter::visibleBounds(keyed.copy(x0, y0, x1 - x0, y1 - y0));
        EXPECT_GE(visible.width(), 32) << "pose " << k;
        EXPECT_GE(visible.height(), 32) << "pose " << k;
        // A pose that keeps magenta edge pixels on every side would show the key colour.
        EXPECT_GT(visible.width() * visible.height(), (x1 - x0) * (y1 - y0) / 8) << "pose " << k;
    }
}

TEST(GeneratedArt, DigestHeaderMatchesTheFiles)
{
    QSet<QString> paths;
    // Each digest entry must match its file's byte count and SHA-256 exactly.
    for (const ArtDigest &d : kArtDigests) {
        const QByteArray bytes = readArt(d.path);
        EXPECT_EQ(bytes.size(), d.bytes) << d.path;
        EXPECT_EQ(SheetWriter::sha256Hex(bytes), QString::fromLatin1(d.sha256)) << d.path;
        paths.insert(QString::fromLatin1(d.path));
    }
    // Every file in kFiles must also appear in the digest header.
    for (const Expected &e : kFiles)
        EXPECT_TRUE(paths.contains(QString::fromLatin1(e.path))) << e.path;
    EXPECT_STREQ(kPebboNaturalAtlasSHA256, qPrintable(SheetWriter::sha256Hex(readArt("Realistic/natural.png"))));
    EXPECT_STREQ(kDustoNaturalAtlasSHA256, qPrintable(SheetWriter::sha256Hex(readArt("Dusto/natural.png"))));
}

// The build drew these files in another process; drawing them again here must give the same bytes.
TEST(GeneratedArt, DrawingAgainGivesIdenticalBytes)
{
    for (const QString &path : {QStringLiteral("Dusto/natural.png"), QStringLiteral("Realistic/strawberry-run-left.png"),
                               QStringLiteral("Brand/berry.png")}) {
        bool found = false;
        // Redraws each named file through localEditionArt, renderArtFile and encodePng, then
        // compares the bytes with the file on disk.
        for (const ArtFile &file : localEditionArt()) {
            if (file.path != path)
                continue;
            found = true;
            const QByteArray again = SheetWriter::encodePng(renderArtFile(file).image);
            EXPECT_TRUE(again == readArt(path)) << qPrintable(path);
        }
        // Fails when the path is not listed by localEditionArt, since the loop would then check
        // nothing.
        EXPECT_TRUE(found) << qPrintable(path);
    }
}
