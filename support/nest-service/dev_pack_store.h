#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace pebbo {

// One file of a pack as the service serves it under "/api/nest/files/<id>".
struct DevPackAsset {
    QString id;       // 32 lower-case hexadecimal digits
    QString sha256;   // 64 lower-case hexadecimal digits
    QByteArray bytes; // the whole file, read once when the pack was loaded
};

// A pack as found on disk: the manifest without the pet's id, revision and name, with every file
// already described as an asset record.
struct DevPack {
    QString name;           // the folder name, used by scenarios to choose packs
    QString displayName;    // the pack's own pet name
    QString species;
    QJsonObject manifest;   // everything but "schema", "petId", "revision", "name", "qualityApproved"
    QStringList outfits;    // outfit ids, sorted
    QHash<QString, QString> thumbnails; // outfit id -> asset id of its thumbnail
};

// The signed pet packs of the development service. A pack is a folder holding "pack.json" and the PNG
// files it names:
//   {"name", "species", "frameSize", "columns", "frameCount", "mouth", "animations",
//    "outfits": {"<outfit id>": {"name", "atlas": "<file>.png", "thumbnail": "<file>.png",
//                                "leftWalk"?, "leftRun"?, "accessory"?, "frameOffsets"?}}}
// The store makes an Ed25519 key pair when it is created and keeps the secret half in memory only;
// each pet's manifest is signed when it is asked for, over the exact payload bytes sent.
class DevPackStore
{
public:
    DevPackStore();
    ~DevPackStore();
    DevPackStore(const DevPackStore &) = delete;
    DevPackStore &operator=(const DevPackStore &) = delete;

    // Loads every pack folder directly inside `folder`; returns one text per folder that was refused.
    QStringList loadFolder(const QString &folder);
    // Loads one pack folder; on failure returns false and sets `error`.
    bool loadPack(const QString &packFolder, QString *error);

    QStringList packNames() const;
    const DevPack *pack(const QString &name) const;
    std::optional<DevPackAsset> asset(const QString &id) const;
    // Asset ids named by the pack (atlases, strips and thumbnails of every outfit).
    QStringList assetIDs(const QString &packName) const;

    QByteArray publicKey() const;
    // The signed envelope {"payload", "signature"} of the pack's manifest for one pet.
    QByteArray signedManifest(const DevPack &pack, const QString &petID, int revision, const QString &petName) const;
    QByteArray sign(const QByteArray &message) const;

private:
    std::optional<QJsonObject> assetRecord(const QString &packFolder, const QJsonValue &fileName, QString *error);

    std::array<unsigned char, 32> m_publicKey {};
    std::array<unsigned char, 64> m_secretKey {};
    QHash<QString, DevPack> m_packs;
    QHash<QString, DevPackAsset> m_assets;
    QHash<QString, QStringList> m_packAssets;
};

} // namespace pebbo
