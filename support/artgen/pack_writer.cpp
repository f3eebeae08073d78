/*
 * Turns a pack plan into the files and the signed manifest that ship a pet's art. serviceFolder
 * writes pack.json and the outfit images under names from fileName. manifest instead describes
 * each image by its SHA-256 through asset, and signedEnvelope signs that manifest with an Ed25519
 * key, which SigningKey derives from a 32-byte seed using libsodium. thumbnail and atlasAnimations
 * build plan inputs: a cropped preview image and per-action frame lists.
 */
#include "artgen/pack_writer.h"

#include "artgen/dog_animator.h"
#include "artgen/sheet_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <sodium.h>

#include <stdexcept>

namespace pebbo::artgen {

SigningKey SigningKey::fromSeed(const QByteArray &seed)
{
    // sodium_init returns a negative value only on failure. It is called before every use, which
    // libsodium permits.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw std::invalid_argument("an Ed25519 seed has 32 bytes");
    SigningKey key;
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    // The key pair is derived from the seed deterministically, so the same seed always yields the
    // same keys.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                             reinterpret_cast<unsigned char *>(key.secretKey.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    return key;
}

QByteArray SigningKey::randomSeed()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    // Fills all 32 bytes from libsodium's random generator.
    randombytes_buf(seed.data(), size_t(seed.size()));
    return seed;
}

NestAsset PackWriter::asset(const QByteArray &bytes)
{
    NestAsset a;
    a.sha256 = SheetWriter::sha256Hex(bytes);
    // The id is the first 32 hex characters (128 bits) of the digest, so equal bytes always map to
    // the same id and path.
    a.id = a.sha256.left(32);
    a.path = NestAsset::pathPrefix + a.id;
    a.bytes = bytes.size();
    return a;
}

QString PackWriter::fileName(const QString &outfitId, const QString &part)
{
    // For example, ("red", "thumb") gives "red-thumb.png", and an empty part gives "red.png".
    return part.isEmpty() ? outfitId + QStringLiteral(".png") : outfitId + QLatin1Char('-') + part + QStringLiteral(".png");
}

std::vector<PackFile> PackWriter::serviceFolder(const PackPlan &plan)
{
    std::vector<PackFile> files;
    QJsonObject outfits;
    for (const PackOutfit &o : plan.outfits) {
        QJsonObject outfit;
        outfit.insert(QStringLiteral("name"), o.name);
        const auto add = [&](const char *key, const QString &part, const QByteArray &bytes) {
            // Empty images are left out entirely, with no key in the outfit's JSON and no file.
            if (bytes.isEmpty())
                return;
            const QString name = fileName(o.id, part);
            outfit.insert(QLatin1String(key), name);
            files.push_back({name, bytes});
        };
        add("atlas", {}, o.atlas);
        add("thumbnail", QStringLiteral("thumb"), o.thumbnail);
        add("leftWalk", QStringLiteral("left-walk"), o.leftWalk);
        add("leftRun", QStringLiteral("left-run"), o.leftRun);
        if (o.accessory)
            outfit.insert(QStringLiteral("accessory"), *o.accessory);
        outfits.insert(o.id, outfit);
    }
    QJsonObject animations;
    for (auto it = plan.animations.cbegin(); it != plan.animations.cend(); ++it)
        animations.insert(it.key(), it.value().toJson());
    QJsonArray mouth;
    for (double m : plan.mouth)
        mouth.append(m);
    QJsonObject pack;
    pack.insert(QStringLiteral("name"), plan.name);
    pack.insert(QStringLiteral("species"), plan.species);
    pack.insert(QStringLiteral("frameSize"), plan.frameSize);
    pack.insert(QStringLiteral("columns"), plan.columns);
    pack.insert(QStringLiteral("frameCount"), plan.frameCount);
    pack.insert(QStringLiteral("mouth"), mouth);
    pack.insert(QStringLiteral("animations"), animations);
    pack.insert(QStringLiteral("outfits"), outfits);
    // pack.json is inserted at the front, so it comes before the image files gathered above.
    files.insert(files.begin(), PackFile{QStringLiteral("pack.json"), QJsonDocument(pack).toJson(QJsonDocument::Indented)});
    return files;
}

NestManifest PackWriter::manifest(const PackPlan &plan, const QString &petId, qint64 revision)
{
    NestManifest m;
    m.schema = 1;
    m.petId = petId;
    m.revision = revision;
    m.name = plan.name;
    m.species = plan.species;
    m.frameSize = plan.frameSize;
    m.columns = plan.columns;
    m.frameCount = plan.frameCount;
    m.mouth = plan.mouth;
    m.animations = plan.animations;
    for (const PackOutfit &o : plan.outfits) {
        NestClothes c;
        c.name = o.name;
        // Unlike leftWalk and leftRun, the atlas and thumbnail are always listed, even when their
        // bytes are empty.
        c.atlas = asset(o.atlas);
        c.thumbnail = asset(o.thumbnail);
        if (!o.leftWalk.isEmpty())
            c.leftWalk = asset(o.leftWalk);
        if (!o.leftRun.isEmpty())
            c.leftRun = asset(o.leftRun);
        c.accessory = o.accessory;
        m.outfits.insert(o.id, c);
    }
    // Manifests built here are marked quality-approved, unlike the desktop gait manifests.
    m.qualityApproved = true;
    return m;
}

QByteArray PackWriter::signedEnvelope(const NestManifest &manifest, const SigningKey &key)
{
    if (key.secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw std::invalid_argument("an Ed25519 secret key has 64 bytes");
    // The signature covers these exact compact bytes. A reader must check it against the decoded
    // payload, because re-serialising the JSON could change the bytes.
    const QByteArray payload = QJsonDocument(manifest.toJson()).toJson(QJsonDocument::Compact);
    // Ed25519 detached signatures are 64 bytes. The signed-length output is not needed, so nullptr
    // is passed.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(payload.constData()),
                         static_cast<unsigned long long>(payload.size()),
                         reinterpret_cast<const unsigned char *>(key.secretKey.constData()));
    QJsonObject envelope;
    envelope.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    envelope.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

QImage PackWriter::thumbnail(const QImage &cell, int size)
{
    const QRect bounds = SheetWriter::visibleBounds(cell);
    // Takes a square around the visible pixels with 8 pixels of margin on each side. For example,
    // bounds of 200 by 120 centred at (192, 200) give a 216-pixel square from (84, 92), scaled
    // down to size by size.
    const int side = std::max(bounds.width(), bounds.height()) + 16;
    QRect square(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    return SheetWriter::cell(size, [&](QPainter &p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, size, size), cell, QRectF(square));
    });
}

QMap<QString, NestAnimation> PackWriter::atlasAnimations(int frameCount)
{
    QMap<QString, NestAnimation> out;
    for (int i = 0; i < frameCount; ++i) {
        const AtlasCell cell = atlasCell(i);
        // Frames are grouped by the action name of their atlas cell, in frame order.
        out[QString::fromLatin1(actionName(cell.action))].frames.append(i);
    }
    // Lying down is one still picture: the pet holds it for minutes in quiet mode, and a second picture
    // would make it twitch on every loop.
    out[QStringLiteral("lie")].frames = {out.value(QStringLiteral("lie")).frames.value(0)};
    for (auto it = out.begin(); it != out.end(); ++it) {
        const QString &name = it.key();
        NestAnimation &a = it.value();
        // Only these five names loop; every other action plays once.
        a.loop = name == "walk" || name == "run" || name == "sleep" || name == "sit" || name == "lie";
        // run plays at 14 fps, walk at 12, sleep and lie at 3, and every other action at 6.
        a.fps = name == "run" ? 14 : name == "walk" ? 12 : name == "sleep" || name == "lie" ? 3 : 6;
        // Strides are stored as fractions of the 384-pixel frame.
        if (name == "walk")
            a.strideLength = DogAnimator::kWalkStride / 384.0;
        if (name == "run")
            a.strideLength = DogAnimator::kRunStride / 384.0;
    }
    return out;
}

} // namespace pebbo::artgen
