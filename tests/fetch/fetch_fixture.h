#pragma once

#include "nest-service/nest_decoded_pack.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace pebbo::testing {

// A bundle whose Resources/Fetch is a private copy of the generated fetch tree, made the main bundle
// for the test's life; the test may change any file in it.
class FetchBundle {
public:
    FetchBundle();
    ~FetchBundle();

    QString root() const { return m_dir.path(); }
    QString fetch(const QString &relative = {}) const;
    void write(const QString &relative, const QByteArray &bytes) const;
    void remove(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// The generated fetch tree and art folders of the build.
QString fetchArtDir();
QString artDir();

// PNG bytes of the image, padded with a private ancillary chunk to exactly `size` bytes when given.
QByteArray png(const QImage &image, qsizetype size = -1);
// A square of one colour, Format_RGBA8888_Premultiplied.
QImage solid(int width, int height, QColor colour);

// The fetch demo's signed manifest, as generated.
NestManifest demoManifest();
// The demo pack decoded from the generated fetch tree: the first pet in "natural".
const NestDecodedPack &demoPack();

} // namespace pebbo::testing
