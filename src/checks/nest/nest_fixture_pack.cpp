/*
 * Loads one outfit's pack from a fixture folder in four steps: read "signed.json" under a size
 * cap, verify it into a manifest, build a ready pack with the outfit's atlas path and any strip
 * paths, then decode it on another thread. load runs the steps in that order. An error thrown by
 * any step ends the task before the later steps start. All file reads go through one capped
 * reader.
 */
#include "checks/nest/nest_fixture_pack.h"

#include "checks/nest/nest_check_error.h"

#include <QDir>
#include <QFile>

namespace pebbo {

namespace {

// Opens the file and reads at most limit + 1 bytes. A failed open or read throws
// NestCheckFileError with Qt's error text. With a limit of 10, a 12-byte file comes back as 11
// bytes.
QByteArray readCapped(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw NestCheckFileError(file.errorString());
    // A file over the limit is read one byte past it, which its check then refuses.
    const QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw NestCheckFileError(file.errorString());
    return bytes;
}

} // namespace

QByteArray NestFixturePack::readSigned(const QString &folder)
{
    // Capped at the manifest's envelope maximum, so an oversized "signed.json" comes back one byte
    // longer than that maximum.
    return readCapped(QDir(folder).filePath(signedFileName), NestManifest::maximumEnvelopeBytes);
}

NestManifest NestFixturePack::verify(const QByteArray &envelope, const QByteArray &key, const QString &petID,
                                     qint64 minimumRevision)
{
    return NestManifest::verify(envelope, key, petID, minimumRevision);
}

NestReadyPack NestFixturePack::ready(const NestFixturePackRequest &request, const NestManifest &manifest,
                                     const QByteArray &envelope)
{
    const auto clothes = manifest.outfits.constFind(request.outfit);
    // An outfit the manifest does not list is `invalid` before any path is built.
    if (clothes == manifest.outfits.constEnd())
        NestCheckError::invalid();
    const QDir folder(request.folder);
    NestReadyPack pack;
    pack.manifest = manifest;
    pack.envelope = envelope;
    pack.outfit = request.outfit;
    // Always set, even when checkAtlas is false and the file is never read. Outfit "red" gives
    // "<folder>/red.png".
    pack.atlas = folder.filePath(request.outfit + QStringLiteral(".png"));
    if (request.checkAtlas)
        clothes->atlas.check(readCapped(pack.atlas, NestAsset::maximumBytes));
    if (request.leftWalk)
        pack.leftWalk = folder.filePath(*request.leftWalk);
    if (request.leftRun)
        pack.leftRun = folder.filePath(*request.leftRun);
    return pack;
}

Task<NestDecodedPack> NestFixturePack::decode(NestReadyPack ready)
{
    // The lambda owns the moved ready pack, so the detached work does not refer to this
    // coroutine's parameters.
    Task<NestDecodedPack> decoding =
        runDetached([ready = std::move(ready)] { return NestDecodedPack::decode(ready, std::nullopt); });
    co_return co_await std::move(decoding);
}

Task<NestDecodedPack> NestFixturePack::load(NestFixturePackRequest request, QByteArray key)
{
    const QByteArray envelope = readSigned(request.folder);
    const NestManifest manifest = verify(envelope, key, request.petID, request.minimumRevision);
    // ready runs only after verify has succeeded, so the atlas is never read for a refused
    // manifest.
    Task<NestDecodedPack> decoding = decode(ready(request, manifest, envelope));
    co_return co_await std::move(decoding);
}

} // namespace pebbo
