#pragma once

#include "core/nest_manifest.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

namespace pebbo::testing {

// Signs pack manifests with a key made for the test.
class PackSigner {
public:
    PackSigner();
    QByteArray publicKey() const { return m_public; }
    // {"payload", "signature"} over the compact JSON of the manifest.
    QByteArray envelope(const NestManifest &manifest) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
};

// A 32-digit lower-case hex id made from a number.
QString hexID(int number);

// The record of a file with these bytes, served as "/api/nest/files/<id>".
NestAsset assetFor(const QByteArray &bytes, const QString &id);

// A PNG sheet of `count` cells of `size` pixels over `columns` columns; each cell is painted by
// `paint` (by default a filled square of a colour of its own, inset by a quarter of the cell).
using CellPainter = std::function<void(QImage &sheet, int index, const QRect &cell)>;
QImage sheetImage(int columns, int count, int size, const CellPainter &paint = {});
QByteArray png(const QImage &image);

// A valid manifest of a cat with every required animation, `walk` and `run` entries long, over
// `frameCount` frames of `frameSize` in 4 columns, and the given outfits.
NestManifest testManifest(const QString &petID, qint64 revision, const QMap<QString, NestClothes> &outfits,
                          qint64 frameCount = 8, qint64 frameSize = 256, int walk = 8, int run = 4);

// An outfit whose atlas (and strips, when given) have these records; its thumbnail is `thumbnail`.
NestClothes clothes(const NestAsset &atlas, const NestAsset &thumbnail, std::optional<NestAsset> leftWalk = {},
                    std::optional<NestAsset> leftRun = {});

} // namespace pebbo::testing
