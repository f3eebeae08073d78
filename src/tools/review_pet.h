#pragma once

#include "tools/review_atlas.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <vector>

namespace pebbo {

// One pet of the gait review: its manifest and every cell of its sheet, cut out once.
struct ReviewPet {
    // Largest files read: the manifest and the sheet.
    static constexpr qint64 manifestByteLimit = 1 << 20;
    static constexpr qint64 sheetByteLimit = 64 << 20;

    QString id;
    QString name;
    ReviewAtlas manifest;
    // One picture per cell, premultiplied ARGB, the raster painter's own format, so a draw only scales.
    std::vector<QImage> images;
    // The opaque parts of each cell, in the cell's pixels, for a window cut to what it shows.
    std::vector<QList<QRect>> outlines;

    // Reads "<folder>/<id>/manifest.json" and "natural.png". Throws GaitPreviewError.
    static ReviewPet load(const QString &id, const QString &name, const QString &folder);

    const ReviewClip *clip(const QString &action) const { return manifest.clip(action); }
    // The cell picture at a clip position; a null image when there is none.
    const QImage &frame(const ReviewClip &clip, qint64 position) const;
};

} // namespace pebbo
