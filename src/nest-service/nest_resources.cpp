/*
 * Keeps a per-pet cache under the root, with one folder per 32-hex pet id holding a signed
 * manifest and sheets named by their 64-hex digest plus ".png". prepare picks a manifest, which is
 * the cached one offline or, online, a download verified against the cached revision. It then
 * chooses the outfit and reuses or downloads each of its sheets, checking size and digest before
 * anything is written. prepare writes no manifest; commit later writes the pack's envelope and
 * deletes png files that no outfit names. retain and removeGuest delete whole pet folders.
 */
#include "nest_resources.h"

#include "core/json_coding.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace pebbo {

namespace {

const QString natural = QStringLiteral("natural");

[[noreturn]] void fail(NestHTTPError::Kind kind)
{
    throw NestHTTPError(kind);
}

bool isPetID(const QString &text)
{
    // A pet id is 32 hex digits, and it becomes a folder name under the root.
    return NestAsset::hex(text, 32);
}

QString sheetName(const NestAsset &asset)
{
    // The digest of a verified manifest is 64 lower-case hex digits; checked again because it becomes
    // a file name.
    if (!NestAsset::hex(asset.sha256, 64))
        fail(NestHTTPError::Kind::invalid);
    // A file named by its digest is shared by outfits that use the same sheet, and a changed sheet
    // gets a new name.
    return asset.sha256 + QStringLiteral(".png");
}

QList<NestAsset> sheetsOf(const NestClothes &clothes)
{
    // The atlas is always listed; the left strips are listed only when the outfit declares them.
    QList<NestAsset> sheets{clothes.atlas};
    if (clothes.leftWalk)
        sheets.append(*clothes.leftWalk);
    if (clothes.leftRun)
        sheets.append(*clothes.leftRun);
    return sheets;
}

// A cached manifest that no longer verifies (damaged, another key, another pet) counts as none.
std::optional<NestManifest> verifiedCache(const std::optional<QByteArray> &bytes, const NestConfiguration &config,
                                          const QString &pet)
{
    if (!bytes)
        return std::nullopt;
    try {
        // A lowest revision of 0 accepts the cached manifest at any revision. Any exception from
        // verify means no cache.
        return NestManifest::verify(*bytes, config.publicKey, pet, 0);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Runs on the thread pool: whole-file hashing of a sheet of up to 64 MiB stays off the main thread.
bool cachedSheetMatches(const QString &path, const NestAsset &asset)
{
    // Reads with the declared byte count as the limit. When no bytes come back, the sheet is not
    // reused.
    const std::optional<QByteArray> bytes = PrivateFile::read(path, asset.bytes);
    if (!bytes)
        return false;
    try {
        asset.check(*bytes);
        return true;
    } catch (const NestResourceError &) {
        return false;
    }
}

void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // A link is removed as a link: never follow it into whatever it points at.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are listed too, so the pruning in commit and retain sees every
    // entry.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct ChosenManifest {
    NestManifest manifest;
    QByteArray envelope;
};

Task<ChosenManifest> chooseManifest(QString folder, QString pet, QString token, qint64 minimum, NestCacheMode mode,
                                    NestConfiguration config, CancelToken cancel)
{
    // The cache is read even online, because its revision sets the floor for the downloaded
    // manifest.
    const std::optional<QByteArray> cachedBytes =
        PrivateFile::read(folder + QLatin1Char('/') + NestResources::manifestFileName, NestResources::manifestCeiling);
    const std::optional<NestManifest> cached = verifiedCache(cachedBytes, config, pet);
    if (mode == NestCacheMode::offline) {
        if (!cached)
            fail(NestHTTPError::Kind::offline);
        // When offline, the cached bytes themselves serve as the envelope.
        co_return ChosenManifest{*cached, *cachedBytes};
    }
    // Calls are made apart from their co_await: g++ 12 destroys temporaries of a co_await expression twice.
    Task<QByteArray> request = NestHTTP::get(QStringLiteral("/api/nest/pets/%1/manifest").arg(pet), token, config,
                                             NestResources::manifestCeiling, QStringLiteral("GET"), std::nullopt, cancel);
    QByteArray envelope = co_await std::move(request);
    // With minimum 3 and a cached revision of 5, verify is given 5. With no cache, it is given the
    // minimum.
    const qint64 lowest = std::max(minimum, cached ? cached->revision : qint64(0));
    NestManifest manifest = NestManifest::verify(envelope, config.publicKey, pet, lowest);
    co_return ChosenManifest{std::move(manifest), std::move(envelope)};
}

// Reuses a cached sheet with the right size and digest, else (online) downloads it under the size the
// manifest declares and writes it only once it matched.
Task<> fetchSheet(QString path, NestAsset asset, QString token, NestCacheMode mode, NestConfiguration config,
                  CancelToken cancel)
{
    // Hashing runs through runDetached so it stays off the calling thread.
    Task<bool> reuse = runDetached([path, asset] { return cachedSheetMatches(path, asset); });
    if (co_await std::move(reuse))
        co_return;
    // When offline, a sheet that is missing or does not match ends the preparation with the
    // offline error.
    if (mode == NestCacheMode::offline)
        fail(NestHTTPError::Kind::offline);
    Task<QByteArray> request =
        NestHTTP::get(asset.path, token, config, asset.bytes, QStringLiteral("GET"), std::nullopt, cancel);
    const QByteArray bytes = co_await std::move(request);
    // The bytes are checked before the write, so a sheet that does not match never reaches the
    // cache.
    Task<> check = runDetached([bytes, asset] { asset.check(bytes); });
    co_await std::move(check);
    // Once cancelled, nothing more is written.
    cancel.throwIfCancelled();
    Task<> write = runDetached([bytes, path] { PrivateFile::write(bytes, path); });
    co_await std::move(write);
}

Task<NestReadyPack> prepareIn(QString root, NestConfiguration config, QString pet, QString outfit, QString token,
                              qint64 minimum, NestCacheMode mode, NestOutfitRule rule, CancelToken cancel)
{
    if (!isPetID(pet))
        fail(NestHTTPError::Kind::invalid);
    const QString folder = root + QLatin1Char('/') + pet;
    // The folder is created before the manifest is read or any sheet is fetched.
    PrivateFile::createFolder(folder);

    Task<ChosenManifest> choosing = chooseManifest(folder, pet, token, minimum, mode, config, cancel);
    const ChosenManifest chosen = co_await std::move(choosing);
    const NestManifest &manifest = chosen.manifest;
    // When the outfit is only preferred, a missing one falls back to "natural". For example,
    // asking for "x" when the manifest has no "x" gives the key "natural".
    if (rule == NestOutfitRule::required && !manifest.outfits.contains(outfit))
        fail(NestHTTPError::Kind::guestOutfit);
    const QString key = manifest.outfits.contains(outfit) ? outfit : natural;
    const NestClothes clothes = manifest.outfits.value(key);

    const QList<NestAsset> sheets = sheetsOf(clothes);
    // Sheets are fetched one after another. The first failure stops the loop, and sheets already
    // written stay in the cache.
    for (const NestAsset &asset : sheets) {
        Task<> fetching = fetchSheet(folder + QLatin1Char('/') + sheetName(asset), asset, token, mode, config, cancel);
        co_await std::move(fetching);
    }
    cancel.throwIfCancelled();

    NestReadyPack pack;
    pack.manifest = manifest;
    // The exact envelope is kept so that commit can write it unchanged.
    pack.envelope = chosen.envelope;
    pack.outfit = key;
    pack.atlas = folder + QLatin1Char('/') + sheetName(clothes.atlas);
    if (clothes.leftWalk)
        pack.leftWalk = folder + QLatin1Char('/') + sheetName(*clothes.leftWalk);
    if (clothes.leftRun)
        pack.leftRun = folder + QLatin1Char('/') + sheetName(*clothes.leftRun);
    co_return pack;
}

} // namespace

NestResources::NestResources(QString root, NestConfiguration config)
    : m_root(std::move(root))
    , m_config(std::move(config))
{
}

Task<NestReadyPack> NestResources::prepare(QString pet, QString outfit, QString token, qint64 minimum,
                                           NestCacheMode mode, NestOutfitRule rule, CancelToken cancel) const
{
    // The work holds copies of the root and the configuration, so it never reaches back into this
    // object after a wait.
    return prepareIn(m_root, m_config, std::move(pet), std::move(outfit), std::move(token), minimum, mode, rule,
                     std::move(cancel));
}

void NestResources::commit(const NestReadyPack &pack, CancelToken cancel) const
{
    // Cancellation is checked before anything is written.
    cancel.throwIfCancelled();
    const QString pet = pack.manifest.petId;
    if (!isPetID(pet))
        fail(NestHTTPError::Kind::invalid);
    const QString folder = m_root + QLatin1Char('/') + pet;
    // The manifest is written before pruning, and the sheets it names were stored by prepare.
    PrivateFile::write(pack.envelope, folder + QLatin1Char('/') + manifestFileName);

    QSet<QString> keep;
    // The sheets of every outfit in the manifest are kept, not only those of the chosen outfit.
    for (const NestClothes &clothes : pack.manifest.outfits) {
        for (const NestAsset &asset : sheetsOf(clothes)) {
            if (NestAsset::hex(asset.sha256, 64))
                keep.insert(asset.sha256 + QStringLiteral(".png"));
        }
    }
    for (const QString &name : entriesOf(folder)) {
        // Only png files are judged, so the manifest and any other files in the folder stay.
        if (QFileInfo(name).suffix() == QLatin1String("png") && !keep.contains(name))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

void NestResources::retain(const QSet<QString> &keep) const
{
    // Only entries named like a pet id are removed; any other names at the root are left alone.
    for (const QString &name : entriesOf(m_root)) {
        if (isPetID(name) && !keep.contains(name))
            removeEntry(m_root + QLatin1Char('/') + name);
    }
}

void NestResources::removeGuest(const QString &pet) const
{
    // An id that is not a pet id is ignored without an error.
    if (isPetID(pet))
        removeEntry(m_root + QLatin1Char('/') + pet);
}

} // namespace pebbo
