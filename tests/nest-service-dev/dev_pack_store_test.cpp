/*
 * Tests DevPackStore, which loads pack folders, signs a manifest for each pet and serves asset
 * bytes by id. payloadOf opens a signed envelope as a client would: it base64-decodes the payload
 * and the signature, then checks them with libsodium's detached signature check against the
 * store's public key. The tests cover the signed fields and asset records, a changed payload that
 * must fail, a separate key for each store, and malformed packs that must be refused at load.
 */
#include "dev_test_service.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace pebbo;

namespace {

// Reports the verification result through verified but parses the payload either way, so a caller
// can inspect a payload that failed. A signature of the wrong length is rejected before libsodium
// is called, and a payload with invalid base64 decodes to empty.
QJsonObject payloadOf(const QByteArray &envelope, const QByteArray &publicKey, bool *verified)
{
    const QJsonObject object = QJsonDocument::fromJson(envelope).object();
    const QByteArray payload = QByteArray::fromBase64(object.value(QStringLiteral("payload")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray signature = QByteArray::fromBase64(
        object.value(QStringLiteral("signature")).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    *verified = signature.size() == crypto_sign_BYTES
        && crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(payload.constData()),
                                       static_cast<unsigned long long>(payload.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
               == 0;
    return QJsonDocument::fromJson(payload).object();
}

} // namespace

TEST(DevPackStore, SignsEachPetsManifestWithItsOwnIdAndRevision)
{
    QTemporaryDir folder;
    writeTestPack(folder.filePath(QStringLiteral("pebbo")), QStringLiteral("Pebbo"), QStringLiteral("dog"),
                  {QStringLiteral("natural"), QStringLiteral("stripe")}, true);
    DevPackStore packs;
    ASSERT_TRUE(packs.loadFolder(folder.path()).isEmpty());
    // 32 bytes is the size of a libsodium signing public key.
    ASSERT_EQ(packs.publicKey().size(), 32);

    const QString petID = QStringLiteral("0123456789abcdef0123456789abcdef");
    bool verified = false;
    // Revision 3 and the display name are passed in by the caller, so the manifest echoes the
    // caller's values rather than values from the pack.
    const QJsonObject manifest = payloadOf(packs.signedManifest(*packs.pack(QStringLiteral("pebbo")), petID, 3,
                                                                QStringLiteral("小白")),
                                           packs.publicKey(), &verified);
    EXPECT_TRUE(verified);
    EXPECT_EQ(manifest.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(manifest.value(QStringLiteral("petId")).toString(), petID);
    EXPECT_EQ(manifest.value(QStringLiteral("revision")).toInt(), 3);
    EXPECT_EQ(manifest.value(QStringLiteral("name")).toString(), QStringLiteral("小白"));
    EXPECT_TRUE(manifest.value(QStringLiteral("qualityApproved")).toBool());
    EXPECT_EQ(manifest.value(QStringLiteral("frameSize")).toInt(), 256);

    // Every asset record names its file by id, path, size and digest, and the store serves those bytes.
    const QJsonObject natural = manifest.value(QStringLiteral("outfits")).toObject().value(QStringLiteral("natural")).toObject();
    // leftWalk and leftRun exist because this pack was written with strips.
    for (const char *key : {"atlas", "thumbnail", "leftWalk", "leftRun"}) {
        const QJsonObject record = natural.value(QLatin1String(key)).toObject();
        const QString id = record.value(QStringLiteral("id")).toString();
        ASSERT_EQ(id.size(), 32) << key;
        EXPECT_EQ(record.value(QStringLiteral("path")).toString(), QStringLiteral("/api/nest/files/") + id);
        const std::optional<DevPackAsset> asset = packs.asset(id);
        ASSERT_TRUE(asset) << key;
        // The recorded size and SHA-256 hex digest must match the served bytes, so a client can
        // check a download.
        EXPECT_EQ(record.value(QStringLiteral("bytes")).toInteger(), asset->bytes.size());
        EXPECT_EQ(record.value(QStringLiteral("sha256")).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(asset->bytes, QCryptographicHash::Sha256).toHex()));
    }
}

TEST(DevPackStore, ATamperedPayloadNoLongerVerifies)
{
    QTemporaryDir folder;
    writeTestPack(folder.filePath(QStringLiteral("zell")), QStringLiteral("Zell"), QStringLiteral("cat"),
                  {QStringLiteral("natural")});
    DevPackStore packs;
    packs.loadFolder(folder.path());
    QJsonObject envelope = QJsonDocument::fromJson(packs.signedManifest(
        *packs.pack(QStringLiteral("zell")), QStringLiteral("0123456789abcdef0123456789abcdef"), 1, QStringLiteral("Zell"))).object();
    QByteArray payload = QByteArray::fromBase64(envelope.value(QStringLiteral("payload")).toString().toLatin1());
    // Relies on the payload being compact JSON, so the exact text "revision":1 is found; if it is
    // not found, nothing changes and the check below fails.
    payload.replace("\"revision\":1", "\"revision\":9");
    envelope.insert(QStringLiteral("payload"), QString::fromLatin1(payload.toBase64()));
    // Starts as true so the test shows that payloadOf actually cleared it.
    bool verified = true;
    payloadOf(QJsonDocument(envelope).toJson(), packs.publicKey(), &verified);
    EXPECT_FALSE(verified);

    // Two stores never share a key.
    DevPackStore other;
    // A fresh store with no packs still has a key, and that key differs from the first store's.
    EXPECT_NE(other.publicKey(), packs.publicKey());
}

TEST(DevPackStore, RefusesPacksThatNameFilesOutsideTheirFolderOrLackNatural)
{
    struct Case {
        const char *name;
        QJsonObject outfits;
    };
    const QJsonObject goodNatural{{QStringLiteral("name"), QStringLiteral("原色")},
                                  {QStringLiteral("atlas"), QStringLiteral("natural.png")},
                                  {QStringLiteral("thumbnail"), QStringLiteral("natural-thumb.png")}};
    // Each bad variant is one change away from a valid natural outfit, so each case fails for a
    // single reason.
    QJsonObject escaping = goodNatural;
    escaping.insert(QStringLiteral("atlas"), QStringLiteral("../secret.png"));
    QJsonObject missingFile = goodNatural;
    missingFile.insert(QStringLiteral("leftWalk"), QStringLiteral("absent.png"));
    const Case cases[] = {
        {"no natural outfit", QJsonObject{{QStringLiteral("stripe"), goodNatural}}},
        {"a path out of the folder", QJsonObject{{QStringLiteral("natural"), escaping}}},
        {"a missing file", QJsonObject{{QStringLiteral("natural"), missingFile}}},
    };
    for (const Case &test : cases) {
        QTemporaryDir folder;
        writeTestPack(folder.filePath(QStringLiteral("pack")), QStringLiteral("P"), QStringLiteral("dog"),
                      {QStringLiteral("natural")});
        // secret.png really exists beside the pack, so the escaping case fails for leaving the
        // folder, not for a missing file.
        QFile::copy(folder.filePath(QStringLiteral("pack/natural.png")), folder.filePath(QStringLiteral("secret.png")));
        QFile file(folder.filePath(QStringLiteral("pack/pack.json")));
        file.open(QIODevice::ReadOnly);
        QJsonObject pack = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // Replaces the pack's outfits with the case's set and rewrites pack.json before loading.
        pack.insert(QStringLiteral("outfits"), test.outfits);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(pack).toJson());
        file.close();
        DevPackStore packs;
        // Exactly one problem is reported, and the pack is not registered.
        EXPECT_EQ(packs.loadFolder(folder.path()).size(), 1) << test.name;
        EXPECT_EQ(packs.pack(QStringLiteral("pack")), nullptr) << test.name;
    }
}
