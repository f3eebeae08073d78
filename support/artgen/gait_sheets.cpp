/*
 * Renders one cat's walk and run cycle into a sheet image, writes the JSON manifest that names its
 * frame ranges, and gathers review files for several cats. gaitSheet and gaitManifest must agree:
 * the clip frame numbers in the manifest are the cell order of the sheet. gaitReviewFiles takes
 * already encoded sheets, writes each with a manifest, and collects SHA-256 digests of the written
 * bytes into a catalog that it appends last.
 */
#include "artgen/gait_sheets.h"

#include "artgen/dog_animator.h"
#include "artgen/sheet_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace pebbo::artgen {

namespace {

// Builds one looping clip of `count` consecutive frame numbers starting at `first`, so clip(16,
// 12, ...) lists 16 to 27.
QJsonObject clip(int first, int count, double fps, double stride)
{
    QJsonArray frames;
    for (int i = 0; i < count; ++i)
        frames.append(first + i);
    QJsonObject o;
    o.insert(QStringLiteral("frames"), frames);
    o.insert(QStringLiteral("fps"), fps);
    o.insert(QStringLiteral("loop"), true);
    o.insert(QStringLiteral("strideLength"), stride);
    return o;
}

} // namespace

QImage gaitSheet(const CatRig &cat)
{
    std::vector<QImage> cells;
    // Cells 0 to 15 are walk and 16 to 27 are run, each with a phase in [0, 1). For example, cell
    // 20 is run at phase 4/12 ≈ 0.33, and cell 8 is walk at 8/16 = 0.5.
    for (int i = 0; i < 28; ++i) {
        const bool run = i >= 16;
        const DogPose pose = cat.gaitPose(run, run ? (i - 16) / 12.0 : i / 16.0);
        cells.push_back(SheetWriter::cell(384, [&](QPainter &p) { cat.paint(p, pose); }));
    }
    // Four blank cells fill the last row so the 8 by 4 grid is complete. The manifest still counts
    // only 28 frames.
    while (cells.size() < 32)
        cells.push_back(SheetWriter::canvas(QSize(384, 384)));
    return SheetWriter::grid(GridLayout{8, 4, 384}, cells);
}

QByteArray gaitManifest(bool desktopOverlay)
{
    QJsonObject animations;
    // Strides are divided by the 384-pixel frame size, so they are stored as fractions of a frame.
    animations.insert(QStringLiteral("walk"), clip(0, 16, 12, DogAnimator::kWalkStride / 384.0));
    animations.insert(QStringLiteral("run"), clip(16, 12, 16, DogAnimator::kRunStride / 384.0));
    QJsonObject m;
    if (desktopOverlay) {
        m.insert(QStringLiteral("previewOnly"), true);
        m.insert(QStringLiteral("qualityApproved"), false);
    }
    m.insert(QStringLiteral("frameSize"), 384);
    m.insert(QStringLiteral("columns"), 8);
    m.insert(QStringLiteral("frameCount"), 28);
    m.insert(QStringLiteral("animations"), animations);
    return QJsonDocument(m).toJson(QJsonDocument::Indented);
}

std::vector<PackFile> gaitReviewFiles(const GaitSheets &sheets, const std::map<CatCoat, QString> &atlasDigests)
{
    std::vector<PackFile> files;
    QJsonObject sheetDigests;
    QJsonObject manifestDigests;
    QJsonObject catDigests;
    QJsonObject catManifestDigests;
    // Only these three coats are visited. A coat with no sheets, or with no "natural" outfit, adds
    // nothing, not even catalog digests.
    for (const CatCoat coat : {CatCoat::Zell, CatCoat::Tamba, CatCoat::Wumi}) {
        const QString folder = QString::fromLatin1(catFolder(coat));
        const auto outfits = sheets.find(coat);
        if (outfits == sheets.end() || !outfits->second.count(QStringLiteral("natural")))
            continue;
        const QByteArray review = gaitManifest(false);
        files.push_back({QStringLiteral("GaitCandidate/%1/manifest.json").arg(folder), review});
        files.push_back({QStringLiteral("GaitCandidate/%1/natural.png").arg(folder),
                         outfits->second.at(QStringLiteral("natural"))});
        const auto atlas = atlasDigests.find(coat);
        if (atlas != atlasDigests.end())
            catDigests.insert(folder, atlas->second);
        // The digest is taken over the very bytes written above, so the catalog entry matches the
        // file.
        catManifestDigests.insert(folder, SheetWriter::sha256Hex(review));
        // Tamba gets only the candidate files. The desktop files below are written for the other
        // two coats.
        if (coat == CatCoat::Tamba)
            continue;
        const QByteArray overlay = gaitManifest(true);
        files.push_back({QStringLiteral("DesktopGait/%1/manifest.json").arg(folder), overlay});
        QJsonObject perOutfit;
        for (const auto &[outfit, sheet] : outfits->second) {
            files.push_back({QStringLiteral("DesktopGait/%1/%2.png").arg(folder, outfit), sheet});
            perOutfit.insert(outfit, SheetWriter::sha256Hex(sheet));
        }
        sheetDigests.insert(folder, perOutfit);
        manifestDigests.insert(folder, SheetWriter::sha256Hex(overlay));
    }
    QJsonObject pets;
    pets.insert(QLatin1String(kZellPetId), QStringLiteral("zell"));
    pets.insert(QLatin1String(kWumiPetId), QStringLiteral("wumi"));
    QJsonObject catalog;
    catalog.insert(QStringLiteral("previewOnly"), true);
    catalog.insert(QStringLiteral("desktopGaitPets"), pets);
    catalog.insert(QStringLiteral("catSHA256"), catDigests);
    catalog.insert(QStringLiteral("catManifestSHA256"), catManifestDigests);
    catalog.insert(QStringLiteral("desktopGaitSHA256"), sheetDigests);
    catalog.insert(QStringLiteral("desktopGaitManifestSHA256"), manifestDigests);
    files.push_back({QStringLiteral("local-review.json"), QJsonDocument(catalog).toJson(QJsonDocument::Indented)});
    return files;
}

} // namespace pebbo::artgen
