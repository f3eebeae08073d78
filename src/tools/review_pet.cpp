/*
 * Loads one pet for the review. It reads the manifest and the sheet under byte limits and turns
 * each failed read, decode or check into a GaitPreviewError of the matching case. It checks that
 * the sheet holds every cell, then cuts the sheet once into premultiplied cell images and their
 * opaque rectangles. Later, frame looks up cells by clip position and hands back one shared null
 * image for anything out of range, so painters only test isNull.
 */
#include "tools/review_pet.h"

#include "core/json_coding.h"
#include "platform/floating_panel.h"
#include "store/private_file.h"
#include "tools/gait_preview_error.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPainter>

namespace pebbo {

namespace {

const QImage &noImage()
{
    // A function-static null image, so a reference to it can be returned from frame.
    static const QImage none;
    return none;
}

ReviewAtlas readManifest(const QString &path, const QString &shown)
{
    const std::optional<QByteArray> bytes = PrivateFile::read(path, ReviewPet::manifestByteLimit);
    // No bytes from the read becomes a manifest error naming the path as shown.
    if (!bytes)
        throw GaitPreviewError(GaitPreviewError::Case::manifest, QStringLiteral("读不到 %1。").arg(shown));
    ReviewAtlas atlas;
    try {
        atlas = ReviewAtlas::decode(*bytes);
    } catch (const JsonDecodingError &error) {
        // JSON errors are rewrapped with their own message appended.
        throw GaitPreviewError(GaitPreviewError::Case::manifest,
                               QStringLiteral("%1 的格式不对：%2").arg(shown, QString::fromUtf8(error.what())));
    }
    // A manifest that decodes but cannot play the review's clips is also a manifest error.
    if (!atlas.valid())
        throw GaitPreviewError(GaitPreviewError::Case::manifest,
                               QStringLiteral("%1 缺少可播放的散步或奔跑动作。").arg(shown));
    return atlas;
}

QImage readSheet(const QString &path, const QString &shown)
{
    const std::optional<QByteArray> bytes = PrivateFile::read(path, ReviewPet::sheetByteLimit);
    QImage sheet;
    if (bytes) {
        QBuffer buffer;
        buffer.setData(*bytes);
        // The format is fixed to PNG rather than guessed from the data.
        QImageReader reader(&buffer, "png");
        // Qt's limit is in megabytes: images needing more than 512 MB to decode are refused, and
        // read then returns a null image.
        reader.setAllocationLimit(512);
        sheet = reader.read();
    }
    // Covers both a failed file read and a failed decode.
    if (sheet.isNull())
        throw GaitPreviewError(GaitPreviewError::Case::image, QStringLiteral("%1 不是可读的图片。").arg(shown));
    return sheet;
}

} // namespace

ReviewPet ReviewPet::load(const QString &id, const QString &name, const QString &folder)
{
    const QDir dir(QDir(folder).filePath(id));
    // Paths relative to the folder, used only in error messages.
    const QString manifestName = id + QStringLiteral("/manifest.json");
    const QString sheetName = id + QStringLiteral("/natural.png");
    ReviewPet pet;
    pet.id = id;
    pet.name = name;
    pet.manifest = readManifest(dir.filePath(QStringLiteral("manifest.json")), manifestName);
    const QImage sheet = readSheet(dir.filePath(QStringLiteral("natural.png")), sheetName);
    // Checked before cutting, so every source rectangle below lies inside the sheet.
    if (!pet.manifest.fits(sheet.size()))
        throw GaitPreviewError(GaitPreviewError::Case::cell,
                               QStringLiteral("%1 放不下清单里的全部格子。").arg(sheetName));

    const int side = int(pet.manifest.frameSize);
    const int columns = int(pet.manifest.columns);
    pet.images.reserve(size_t(pet.manifest.frameCount));
    pet.outlines.reserve(size_t(pet.manifest.frameCount));
    for (int i = 0; i < int(pet.manifest.frameCount); ++i) {
        QImage cell(side, side, QImage::Format_ARGB32_Premultiplied);
        // A null image here means the cell's pixels could not be allocated.
        if (cell.isNull())
            throw GaitPreviewError(GaitPreviewError::Case::bitmap,
                                   QStringLiteral("%1 的第 %2 格无法生成图片。").arg(sheetName).arg(i));
        cell.fill(Qt::transparent);
        {
            QPainter painter(&cell);
            // Source copies the sheet's alpha as it is instead of blending it over the transparent
            // fill.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Cell i sits at column i % columns and row i / columns; e.g. columns 8, side 384, i
            // 10 gives (768, 384).
            painter.drawImage(QPoint(0, 0), sheet, QRect((i % columns) * side, (i / columns) * side, side, side));
        }
        // Pushed in step with images, so both vectors share the cell index.
        pet.outlines.push_back(FloatingPanel::opaqueRectangles(cell, 1));
        pet.images.push_back(std::move(cell));
    }
    return pet;
}

const QImage &ReviewPet::frame(const ReviewClip &clip, qint64 position) const
{
    // Two checks: the position must lie in the clip, then the cell must lie among the cut images.
    if (position < 0 || position >= clip.frames.size())
        return noImage();
    const qint64 cell = clip.frames.at(position);
    return cell >= 0 && cell < qint64(images.size()) ? images.at(size_t(cell)) : noImage();
}

} // namespace pebbo
