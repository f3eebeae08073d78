/*
 * Builds the small pet pack that the nest targets use as good files. cellSheet paints coloured
 * pet-like cells into a sheet, png encodes a sheet at a fixed resolution, and shared() makes the
 * five PNGs once in a function-local static. manifest() describes the atlas, thumbnail and strip
 * bytes, taking each asset's size and SHA-256 from the PNGs it holds, so it matches only an object
 * holding those same bytes. overlayManifest() describes the four-cell overlay sheet.
 */
#include "small_pack.h"

#include "fuzz_target.h"

#include "core/crypto.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

namespace pebbo::fuzz {

namespace {

// The id is the number in hex, padded with zeros to 32 digits: 1 gives 31 zeros then "1". The path
// is pathPrefix followed by that id.
NestAsset assetFor(const QByteArray &bytes, int number)
{
    const QString id = QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0'));
    return NestAsset{id, NestAsset::pathPrefix + id, bytes.size(), Crypto::sha256Hex(bytes)};
}

// Eight frames per second; a stride length of 0.5 is set only for moving animations.
NestAnimation animation(QList<qint64> frames, bool stride)
{
    NestAnimation made;
    made.frames = std::move(frames);
    made.fps = 8;
    if (stride)
        made.strideLength = 0.5;
    return made;
}

} // namespace

QImage cellSheet(int columns, int count, int size, int seed)
{
    // Rounds up to whole rows: four cells over four columns make one row, and five would make two.
    const int rows = (count + columns - 1) / columns;
    QImage sheet(columns * size, rows * size, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    for (int index = 0; index < count; ++index) {
        const QRectF cell((index % columns) * size, (index / columns) * size, size, size);
        // The hue varies with seed and index: seed 1 and index 2 give (53 + 74) % 360 = 127.
        const QColor colour = QColor::fromHsv((seed * 53 + index * 37) % 360, 170, 210);
        // A body, a head and a tail, moving a little from cell to cell.
        QPainterPath pet;
        pet.addEllipse(cell.adjusted(size * 0.2, size * 0.45, -size * 0.25, -size * 0.15));
        // The head moves right by 2% of the cell size with each index, so frames differ from one
        // another.
        pet.addEllipse(QRectF(cell.left() + size * (0.55 + 0.02 * index), cell.top() + size * 0.25, size * 0.3,
                              size * 0.3));
        painter.fillPath(pet, colour);
        painter.setPen(QPen(colour.darker(140), size / 40.0));
        painter.drawLine(QPointF(cell.left() + size * 0.22, cell.top() + size * 0.6),
                         QPointF(cell.left() + size * 0.08, cell.top() + size * (0.35 + 0.05 * index)));
    }
    return sheet;
}

QByteArray png(QImage image)
{
    // The resolution would otherwise follow the screen of whatever application object the process has.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG", 0))
        fail("cannot encode a PNG");
    return bytes;
}

const SmallPack &SmallPack::shared()
{
    // The lambda runs once, on first use, under C++'s guarantee for function-local statics.
    static const SmallPack pack = [] {
        SmallPack made;
        made.atlas = png(cellSheet(4, frameCount, frameSize, 1));
        made.leftWalk = png(cellSheet(4, walkFrames, frameSize, 2));
        made.leftRun = png(cellSheet(4, runFrames, frameSize, 3));
        made.thumbnail = png(cellSheet(1, 1, 64, 4));
        made.overlay = png(cellSheet(4, 4, frameSize, 5));
        return made;
    }();
    return pack;
}

NestManifest SmallPack::manifest() const
{
    NestManifest manifest;
    manifest.petId = QStringLiteral("00000000000000000000000000000abc");
    manifest.revision = 3;
    manifest.name = QStringLiteral("Zell");
    manifest.species = QStringLiteral("cat");
    manifest.frameSize = frameSize;
    manifest.columns = 4;
    manifest.frameCount = frameCount;
    manifest.mouth = {0.5, 0.4};
    manifest.qualityApproved = true;
    // Walk plays the four frames forwards and run plays them backwards, both with a stride; every
    // other required animation gets one frame, its name's length modulo 4, so "idle" gets frame 0.
    for (const QString &name : NestManifest::requiredAnimations()) {
        if (name == QLatin1String("walk"))
            manifest.animations.insert(name, animation({0, 1, 2, 3}, true));
        else if (name == QLatin1String("run"))
            manifest.animations.insert(name, animation({3, 2, 1, 0}, true));
        else
            manifest.animations.insert(name, animation({qint64(name.size() % frameCount)}, false));
    }
    NestClothes natural;
    natural.name = QStringLiteral("自然");
    natural.atlas = assetFor(atlas, 1);
    natural.thumbnail = assetFor(thumbnail, 2);
    natural.leftWalk = assetFor(leftWalk, 3);
    natural.leftRun = assetFor(leftRun, 4);
    // Offsets are keyed by frame number written as a string.
    natural.frameOffsets = QMap<QString, QList<qint64>>{{QStringLiteral("1"), {12, -7}},
                                                         {QStringLiteral("3"), {-64, 64}}};
    manifest.outfits.insert(QStringLiteral("natural"), natural);
    return manifest;
}

LocalDesktopGait::Manifest SmallPack::overlayManifest() const
{
    LocalDesktopGait::Manifest manifest;
    manifest.previewOnly = true;
    manifest.frameSize = frameSize;
    manifest.columns = 4;
    // Four frames, matching the four-cell overlay sheet that shared() paints.
    manifest.frameCount = 4;
    manifest.animations.insert(QStringLiteral("walk"), animation({0, 1}, true));
    manifest.animations.insert(QStringLiteral("run"), animation({2, 3}, true));
    return manifest;
}

} // namespace pebbo::fuzz
