#pragma once

#include "core/nest_manifest.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

#include <vector>

namespace pebbo::artgen {

// An Ed25519 key pair for signing pack manifests. The secret half stays with the caller; packs only
// ever carry the public half.
struct SigningKey {
    QByteArray publicKey;   // 32 raw bytes
    QByteArray secretKey;   // 64 raw bytes (seed followed by the public key)

    // The key pair of a 32-byte seed; the same seed always gives the same pair.
    static SigningKey fromSeed(const QByteArray &seed);
    static QByteArray randomSeed();
};

// One outfit of a pack, its pictures already encoded as PNG. An empty strip means none.
struct PackOutfit {
    QString id;
    QString name;
    QByteArray atlas;
    QByteArray thumbnail;
    QByteArray leftWalk;
    QByteArray leftRun;
    std::optional<bool> accessory;
};

// Everything of a pet pack but the service's own fields (pet id, revision).
struct PackPlan {
    QString name;
    QString species;
    qint64 frameSize = 384;
    qint64 columns = 8;
    qint64 frameCount = 80;
    QList<double> mouth;
    QMap<QString, NestAnimation> animations;
    std::vector<PackOutfit> outfits;
};

struct PackFile {
    QString path;       // relative to the pack's folder
    QByteArray bytes;
};

// Writes pet packs: the folder the development nest service reads, and manifests signed here.
class PackWriter {
public:
    // The asset record of a file: id = the first 32 digits of its SHA-256.
    static NestAsset asset(const QByteArray &bytes);
    static QString fileName(const QString &outfitId, const QString &part);

    // "pack.json" and the PNG files it names, for the development nest service.
    static std::vector<PackFile> serviceFolder(const PackPlan &plan);

    // The manifest of a pack for one pet; it is valid when the plan is.
    static NestManifest manifest(const PackPlan &plan, const QString &petId, qint64 revision);
    // The compact JSON payload of a manifest inside {"payload", "signature"}, signed over its exact bytes.
    static QByteArray signedEnvelope(const NestManifest &manifest, const SigningKey &key);

    // A thumbnail of one atlas cell.
    static QImage thumbnail(const QImage &cell, int size = 192);
    // Walk and run animations and the other actions from the cell spans of the rig's atlases.
    static QMap<QString, NestAnimation> atlasAnimations(int frameCount);
};

} // namespace pebbo::artgen
