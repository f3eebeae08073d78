/*
 * Loads pet packs from disk, turns every PNG that a pack.json names into a hashed asset kept in
 * memory, and signs per-pet manifests with a key pair made when the store is constructed.
 * loadFolder calls loadPack for each subfolder; loadPack checks the template, calls assetRecord
 * for each file key of each outfit, and stores the rewritten manifest with the pack's asset ids.
 * The asset map, the pack map and the per-pack id lists are filled together and read through the
 * const accessors. signedManifest later adds the per-pet fields and signs the result.
 */
#include "dev_pack_store.h"

#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <stdexcept>

namespace pebbo {

namespace {

// A pack file over 64 MiB, or a pack.json over 256 KiB, is refused before it is read.
constexpr qint64 maximumPackFile = 64 * 1024 * 1024;
constexpr qint64 maximumTemplate = 256 * 1024;

// Outfit keys whose values are PNG file names, each replaced by an asset record; all other outfit
// keys pass into the manifest unchanged.
const QStringList assetKeys = {QStringLiteral("atlas"), QStringLiteral("thumbnail"), QStringLiteral("leftWalk"),
                               QStringLiteral("leftRun")};

QString sha256Hex(const QByteArray &data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    // The 32 digest bytes become 64 lower-case hexadecimal digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

std::optional<QByteArray> readCapped(const QString &path, qint64 maximum)
{
    QFile file(path);
    // The size is checked on the open file before readAll, so an oversized file is never loaded; a
    // file of exactly the maximum is accepted.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximum)
        return std::nullopt;
    return file.readAll();
}

} // namespace

DevPackStore::DevPackStore()
{
    // libsodium must be initialised before any key or hash call; failure throws, so no store
    // exists without keys.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    // A fresh Ed25519 key pair per store, so signatures made by one run match only the public key
    // that same run hands out.
    crypto_sign_keypair(m_publicKey.data(), m_secretKey.data());
}

DevPackStore::~DevPackStore()
{
    // Wipes the secret key before its memory is released.
    sodium_memzero(m_secretKey.data(), m_secretKey.size());
}

QStringList DevPackStore::loadFolder(const QString &folder)
{
    QStringList errors;
    const QDir dir(folder);
    // Only subfolders, in name order, so the error list comes out in a stable order; a refused
    // folder does not stop the others.
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QString error;
        if (!loadPack(dir.filePath(entry), &error))
            errors.append(entry + QStringLiteral(": ") + error);
    }
    return errors;
}

std::optional<QJsonObject> DevPackStore::assetRecord(const QString &packFolder, const QJsonValue &fileName,
                                                     QString *error)
{
    // The first character may not be a dot and no slash is allowed, so "../a.png" and
    // ".hidden.png" are refused; the name must end in ".png".
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*\\.png$"));
    const QString name = fileName.toString();
    if (!fileName.isString() || !plainName.match(name).hasMatch()) {
        *error = QStringLiteral("a file name is not a plain PNG name");
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readCapped(QDir(packFolder).filePath(name), maximumPackFile);
    // An empty file is refused like a missing or oversized one.
    if (!bytes || bytes->isEmpty()) {
        *error = QStringLiteral("cannot read ") + name;
        return std::nullopt;
    }
    DevPackAsset asset;
    asset.sha256 = sha256Hex(*bytes);
    // The id is the first 32 hex digits of the hash, so identical files in two outfits or packs
    // share one entry in m_assets, the later insert replacing the identical earlier one.
    asset.id = asset.sha256.left(32);
    asset.bytes = *bytes;
    m_assets.insert(asset.id, asset);
    QJsonObject record;
    record.insert(QStringLiteral("id"), asset.id);
    // The record takes the file name's place in the manifest: the path the bytes are served under,
    // their size and their full hash.
    record.insert(QStringLiteral("path"), QStringLiteral("/api/nest/files/") + asset.id);
    record.insert(QStringLiteral("bytes"), double(bytes->size()));
    record.insert(QStringLiteral("sha256"), asset.sha256);
    return record;
}

bool DevPackStore::loadPack(const QString &packFolder, QString *error)
{
    const std::optional<QByteArray> text = readCapped(QDir(packFolder).filePath(QStringLiteral("pack.json")),
                                                      maximumTemplate);
    if (!text) {
        *error = QStringLiteral("no readable pack.json");
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*text);
    QJsonObject manifest = document.object();
    const QJsonObject outfits = manifest.value(QStringLiteral("outfits")).toObject();
    // A document that is not an object is refused here as well, since object() on it is empty.
    if (!document.isObject() || !outfits.contains(QStringLiteral("natural"))
        || !manifest.value(QStringLiteral("name")).isString() || !manifest.value(QStringLiteral("species")).isString()
        || !manifest.value(QStringLiteral("animations")).isObject()) {
        *error = QStringLiteral("pack.json lacks its name, species, animations or the outfit natural");
        return false;
    }

    DevPack pack;
    // The pack is keyed by its folder name; the "name" from pack.json is kept as displayName.
    pack.name = QFileInfo(packFolder).fileName();
    pack.displayName = manifest.value(QStringLiteral("name")).toString();
    pack.species = manifest.value(QStringLiteral("species")).toString();
    QStringList ids;
    QJsonObject signedOutfits;
    for (auto it = outfits.begin(); it != outfits.end(); ++it) {
        QJsonObject outfit = it.value().toObject();
        for (const QString &key : assetKeys) {
            if (!outfit.contains(key))
                continue;
            const std::optional<QJsonObject> record = assetRecord(packFolder, outfit.value(key), error);
            if (!record) {
                *error = it.key() + QStringLiteral(": ") + *error;
                return false;
            }
            outfit.insert(key, *record);
            ids.append(record->value(QStringLiteral("id")).toString());
            // Thumbnails are also indexed by outfit id, so a thumbnail can be found without
            // walking the manifest.
            if (key == QStringLiteral("thumbnail"))
                pack.thumbnails.insert(it.key(), record->value(QStringLiteral("id")).toString());
        }
        // Checked after the key loop, when present values are already records; an outfit missing
        // its atlas or thumbnail refuses the whole pack.
        if (!outfit.contains(QStringLiteral("atlas")) || !outfit.contains(QStringLiteral("thumbnail"))) {
            *error = it.key() + QStringLiteral(": an outfit needs an atlas and a thumbnail");
            return false;
        }
        signedOutfits.insert(it.key(), outfit);
        pack.outfits.append(it.key());
    }
    manifest.insert(QStringLiteral("outfits"), signedOutfits);
    // Per-pet fields are dropped here and added back by signedManifest for each pet; "name" stays
    // until signedManifest replaces it with the pet's name.
    for (const char *key : {"schema", "petId", "revision", "qualityApproved"})
        manifest.remove(QLatin1String(key));
    pack.manifest = manifest;
    pack.outfits.sort();
    // A file shared by several outfits is listed once.
    ids.removeDuplicates();
    m_packAssets.insert(pack.name, ids);
    // The pack is stored only after every outfit passed; loading a pack of the same folder name
    // again replaces the earlier one.
    m_packs.insert(pack.name, pack);
    return true;
}

QStringList DevPackStore::packNames() const
{
    QStringList names = m_packs.keys();
    names.sort();
    return names;
}

const DevPack *DevPackStore::pack(const QString &name) const
{
    const auto it = m_packs.constFind(name);
    // The pointer is into m_packs and stays valid only until a later loadPack changes that hash.
    return it == m_packs.cend() ? nullptr : &it.value();
}

std::optional<DevPackAsset> DevPackStore::asset(const QString &id) const
{
    const auto it = m_assets.constFind(id);
    if (it == m_assets.cend())
        return std::nullopt;
    return it.value();
}

QStringList DevPackStore::assetIDs(const QString &packName) const
{
    return m_packAssets.value(packName);
}

QByteArray DevPackStore::publicKey() const
{
    return QByteArray(reinterpret_cast<const char *>(m_publicKey.data()), int(m_publicKey.size()));
}

QByteArray DevPackStore::sign(const QByteArray &message) const
{
    // A detached Ed25519 signature of crypto_sign_BYTES (64) bytes over the whole message.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()), m_secretKey.data());
    return signature;
}

QByteArray DevPackStore::signedManifest(const DevPack &pack, const QString &petID, int revision,
                                        const QString &petName) const
{
    QJsonObject manifest = pack.manifest;
    // Every pet's manifest gets schema 1 and qualityApproved true; id, revision and name come from
    // the arguments.
    manifest.insert(QStringLiteral("schema"), 1);
    manifest.insert(QStringLiteral("petId"), petID);
    manifest.insert(QStringLiteral("revision"), revision);
    manifest.insert(QStringLiteral("name"), petName);
    manifest.insert(QStringLiteral("qualityApproved"), true);
    // The signature covers exactly these compact bytes, which travel base64-encoded in the
    // envelope, so they can be checked without serialising the JSON again.
    const QByteArray payload = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    QJsonObject envelope;
    envelope.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    envelope.insert(QStringLiteral("signature"), QString::fromLatin1(sign(payload).toBase64()));
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

} // namespace pebbo
