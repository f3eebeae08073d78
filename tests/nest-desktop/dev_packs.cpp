/*
 * Turns a development pack folder into a decoded pack by the route a downloaded pack takes. It
 * loads the folder into a DevPackStore, signs a manifest envelope with that store and verifies it
 * against the store's public key. It then writes the outfit's atlas and optional left strips into
 * a work folder under their sha256 names and decodes from there. A failed load, a missing outfit
 * or a failed write throws std::runtime_error.
 */
#include "dev_packs.h"

#include "dev_pack_store.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace pebbo::testing {

NestDecodedPack decodeDevPack(const QString &packsFolder, const QString &name, const QString &outfit,
                              const QString &work)
{
    DevPackStore store;
    QString error;
    if (!store.loadPack(QDir(packsFolder).filePath(name), &error))
        throw std::runtime_error(error.toStdString());
    const DevPack *pack = store.pack(name);
    // The pet ID comes from the name's hash as zero-padded hex, 32 characters wide, and keeps the
    // last 32 characters, so equal names give equal IDs.
    const QString petID = QStringLiteral("%1").arg(qHash(name), 32, 16, QLatin1Char('0')).right(32);
    const QByteArray envelope = store.signedManifest(*pack, petID, 1, pack->displayName);
    NestReadyPack ready;
    // Verification uses the same ID and version 1 the envelope was signed with, so a mismatch
    // would fail here rather than at decode.
    ready.manifest = NestManifest::verify(envelope, store.publicKey(), petID, 1);
    ready.envelope = envelope;
    ready.outfit = outfit;
    if (!ready.manifest.outfits.contains(outfit))
        throw std::runtime_error("no such outfit");
    // Files go in a subfolder per name and outfit, so two outfits of one pack never share a
    // folder.
    const NestClothes clothes = ready.manifest.outfits.value(outfit);
    const QString folder = QDir(work).filePath(QStringLiteral("%1-%2").arg(name, outfit));
    QDir().mkpath(folder);
    const auto write = [&](const NestAsset &asset) {
        const QString path = QDir(folder).filePath(asset.sha256 + QStringLiteral(".png"));
        QFile file(path);
        const QByteArray bytes = store.asset(asset.id)->bytes;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write a pack file");
        return path;
    };
    ready.atlas = write(clothes.atlas);
    if (clothes.leftWalk)
        ready.leftWalk = write(*clothes.leftWalk);
    if (clothes.leftRun)
        ready.leftRun = write(*clothes.leftRun);
    return NestDecodedPack::decode(ready, std::nullopt);
}

} // namespace pebbo::testing
