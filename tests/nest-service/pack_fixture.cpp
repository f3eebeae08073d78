/*
 * Builds the inputs for nest pack tests: a signer with a fresh libsodium key pair, asset records
 * with SHA-256 hex digests, sprite sheets drawn cell by cell and saved as PNG, and a manifest with
 * outfits. The pieces chain together: paint a sheet with sheetImage, encode it with png, record it
 * with assetFor under a hexID, pass the records to clothes and testManifest, then sign the
 * manifest with envelope so it can be checked against publicKey.
 */
#include "pack_fixture.h"

#include "core/crypto.h"
#include "core/json_coding.h"

#include <sodium.h>

#include <QBuffer>
#include <QJsonObject>
#include <QPainter>

namespace pebbo::testing {

PackSigner::PackSigner()
{
    // libsodium has to be initialised before its key functions run, so this call comes first.
    Crypto::ensureInitialized();
    // The buffers are sized to libsodium's key lengths so crypto_sign_keypair can write straight
    // into them; each signer makes a new random pair.
    m_public.resize(crypto_sign_PUBLICKEYBYTES);
    m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

QByteArray PackSigner::envelope(const NestManifest &manifest) const
{
    // The signature covers exactly these compact JSON bytes, which are also what goes into
    // "payload", so a verifier checks it over the decoded payload rather than over a re-serialised
    // manifest.
    const QByteArray payload = compactJson(manifest.toJson());
    // A detached signature has a fixed length of crypto_sign_BYTES, so the length out-parameter
    // below is passed as null.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(payload.constData()), payload.size(),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    QJsonObject object;
    // Base64 lets raw bytes travel as JSON strings; Latin-1 is enough because base64 output is
    // ASCII.
    object.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    object.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
    return compactJson(object);
}

QString hexID(int number)
{
    // The number is left-padded with zeros to 32 lower-case hex digits: hexID(255) gives thirty
    // zeros followed by "ff".
    return QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0'));
}

NestAsset assetFor(const QByteArray &bytes, const QString &id)
{
    // The size and digest are taken from the same bytes, so the record matches only these exact
    // bytes.
    return NestAsset{id, NestAsset::pathPrefix + id, bytes.size(), Crypto::sha256Hex(bytes)};
}

QImage sheetImage(int columns, int count, int size, const CellPainter &paint)
{
    // Rows round up: 10 cells over 4 columns give 3 rows, and the two unused cells of the last row
    // stay transparent.
    const int rows = (count + columns - 1) / columns;
    QImage sheet(columns * size, rows * size, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    for (int index = 0; index < count; ++index) {
        // Cells are laid out row by row: index 5 with 4 columns and size 256 sits at (256, 256).
        const QRect cell((index % columns) * size, (index / columns) * size, size, size);
        if (paint) {
            paint(sheet, index, cell);
        } else {
            QPainter painter(&sheet);
            // The inset leaves a quarter of the cell clear on each side, so for size 256 a
            // 128-pixel square is drawn from 64 to 191; the hue moves 37 degrees per index so
            // neighbouring cells differ.
            painter.fillRect(cell.adjusted(size / 4, size / 4, -size / 4, -size / 4),
                             QColor::fromHsv((index * 37) % 360, 200, 220));
        }
    }
    return sheet;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes into bytes as the image is saved, so the array holds the whole PNG once
    // save returns.
    image.save(&buffer, "PNG");
    return bytes;
}

NestManifest testManifest(const QString &petID, qint64 revision, const QMap<QString, NestClothes> &outfits,
                          qint64 frameCount, qint64 frameSize, int walk, int run)
{
    NestManifest manifest;
    manifest.petId = petID;
    manifest.revision = revision;
    manifest.name = QStringLiteral("Zell");
    manifest.species = QStringLiteral("cat");
    manifest.frameSize = frameSize;
    manifest.columns = 4;
    manifest.frameCount = frameCount;
    manifest.mouth = {0.5, 0.4};
    manifest.qualityApproved = true;
    // Every required animation gets an entry; walk and run take the given lengths, and every other
    // animation has a single frame.
    for (const QString &name : NestManifest::requiredAnimations()) {
        NestAnimation animation;
        const int length = name == QLatin1String("walk") ? walk : name == QLatin1String("run") ? run : 1;
        for (int i = 0; i < length; ++i)
            animation.frames.append(i % frameCount);
        animation.fps = 8;
        if (name == QLatin1String("walk") || name == QLatin1String("run"))
            animation.strideLength = 0.5;
        manifest.animations.insert(name, animation);
    }
    manifest.outfits = outfits;
    return manifest;
}

NestClothes clothes(const NestAsset &atlas, const NestAsset &thumbnail, std::optional<NestAsset> leftWalk,
                    std::optional<NestAsset> leftRun)
{
    NestClothes result;
    result.name = QStringLiteral("衣服");
    result.atlas = atlas;
    result.thumbnail = thumbnail;
    // The strips stay empty unless the caller passes them.
    result.leftWalk = std::move(leftWalk);
    result.leftRun = std::move(leftRun);
    return result;
}

} // namespace pebbo::testing
