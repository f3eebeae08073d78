// The pet pack cache reading a cached signed manifest (the input is its signed payload) offline, then
// committing and pruning. Besides decoding, it must keep to its own folder: nothing outside the pet's
// folder changes, and a prepared pack's sheets match their records.
#include "fuzz_target.h"
#include "nest_checks.h"
#include "small_pack.h"

#include "core/crypto.h"
#include "core/json_coding.h"
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"
#include "store/private_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

using namespace pebbo;

namespace {

// A second pet's folder, which retain must remove because only nestPetID is kept.
const QString otherPet = QStringLiteral("00000000000000000000000000000def");

// Relative path to content digest of every file under the scratch folder.
QMap<QString, QByteArray> snapshot()
{
    // Covers files only, not folders, keyed by their path relative to scratch. Comparing two
    // snapshots shows any file that was added, removed or changed.
    QMap<QString, QByteArray> files;
    const QDir base(fuzz::scratch());
    QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(base.relativeFilePath(path), Crypto::sha256(file.readAll()));
    }
    return files;
}

// Takes the map by value and drops every entry under petFolder, leaving the files a step must not
// touch.
QMap<QString, QByteArray> outside(QMap<QString, QByteArray> files, const QString &petFolder)
{
    files.removeIf([&](const auto &entry) { return entry.key().startsWith(petFolder + QLatin1Char('/')); });
    return files;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::fail("a prepared sheet cannot be read");
    return file.readAll();
}

void requireSheet(const QString &path, const NestAsset &asset, const QString &folder)
{
    // The sheet must lie directly in the pet's folder, not in a subfolder, and its bytes must pass
    // the asset record's check.
    fuzz::require(QFileInfo(path).absolutePath() == folder, "a prepared sheet outside the pet's folder");
    try {
        asset.check(readAll(path));
    } catch (const NestResourceError &) {
        fuzz::fail("a prepared sheet does not match its record");
    }
}

} // namespace

PEBBO_FUZZ_TARGET(nest_cache)
{
    // Wraps the input as the payload of a correctly signed envelope, so decoding, not the
    // signature, decides the outcome.
    const QByteArray envelope = fuzz::signedEnvelope(fuzz::bytes(data, size));
    const fuzz::SmallPack &small = fuzz::SmallPack::shared();
    fuzz::clearScratch();
    const QDir base(fuzz::scratch());
    const QString root = base.filePath(QStringLiteral("pets"));
    const QString folder = root + QLatin1Char('/') + fuzz::nestPetID;
    const QString folderName = QStringLiteral("pets/") + fuzz::nestPetID;
    // Builds a cache for later checks. The pet's folder holds the manifest, three sheets named by
    // their SHA-256 hex, and notes.txt, which is not a sheet. The pets folder holds a stray png
    // and another pet's manifest, and outside.png sits in scratch itself.
    QDir().mkpath(folder);
    QDir().mkpath(root + QLatin1Char('/') + otherPet);
    fuzz::writeFile(folder + QStringLiteral("/manifest.json"), envelope);
    for (const QByteArray &sheet : {small.atlas, small.leftWalk, small.leftRun})
        fuzz::writeFile(folder + QLatin1Char('/') + Crypto::sha256Hex(sheet) + QStringLiteral(".png"), sheet);
    fuzz::writeFile(folder + QStringLiteral("/notes.txt"), "kept");
    fuzz::writeFile(root + QStringLiteral("/stray.png"), "not a pet");
    fuzz::writeFile(root + QLatin1Char('/') + otherPet + QStringLiteral("/manifest.json"), "other");
    fuzz::writeFile(base.filePath(QStringLiteral("outside.png")), "outside");
    const QMap<QString, QByteArray> before = snapshot();

    // Points at loopback port 9, where nothing answers.
    const NestResources resources(root, NestConfiguration{QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                          fuzz::publicKey(), true});
    NestReadyPack pack;
    try {
        // In offline mode, a refusal must surface as NestHTTPError or PrivateFileError and leave
        // the cache exactly as it was. Any other exception escapes the target.
        pack = pebbo::waitFor(resources.prepare(fuzz::nestPetID, QStringLiteral("natural"), QString(), 0,
                                         NestCacheMode::offline, NestOutfitRule::orNatural));
    } catch (const NestHTTPError &) {
        fuzz::require(snapshot() == before, "a refused offline pack changed the cache");
        return 0;
    } catch (const PrivateFileError &) {
        fuzz::require(snapshot() == before, "a refused offline pack changed the cache");
        return 0;
    }
    // A successful offline prepare only reads the cache.
    fuzz::require(snapshot() == before, "an offline prepare changed the cache");
    fuzz::requireSoundManifest(pack.manifest, fuzz::nestPetID);
    fuzz::require(pack.envelope == envelope, "a prepared pack carries another manifest document");
    // value yields a default NestClothes if the chosen outfit key is missing.
    const NestClothes clothes = pack.manifest.outfits.value(pack.outfit);
    requireSheet(pack.atlas, clothes.atlas, folder);
    // Each optional strip must be present exactly when the outfit's record has one.
    fuzz::require(bool(pack.leftWalk) == bool(clothes.leftWalk) && bool(pack.leftRun) == bool(clothes.leftRun),
                  "a prepared pack without the outfit's strips");
    if (pack.leftWalk)
        requireSheet(*pack.leftWalk, *clothes.leftWalk, folder);
    if (pack.leftRun)
        requireSheet(*pack.leftRun, *clothes.leftRun, folder);

    resources.commit(pack);
    const QMap<QString, QByteArray> committed = snapshot();
    // A commit may change only the pet's own folder, and it must keep notes.txt.
    fuzz::require(outside(committed, folderName) == outside(before, folderName), "a commit changed files outside its pet");
    fuzz::require(committed.value(folderName + QStringLiteral("/notes.txt")) == before.value(folderName + QStringLiteral("/notes.txt")),
                  "a commit removed a file that is not a sheet");
    QSet<QString> named;
    // Collects the sheet file names that any outfit names. A png left in the pet's folder must be
    // one of them. For example, if no outfit names leftRun's digest, its sheet must be gone after
    // the commit.
    for (const NestClothes &outfit : pack.manifest.outfits) {
        for (const NestAsset &asset : outfit.files())
            named.insert(asset.sha256 + QStringLiteral(".png"));
    }
    for (auto it = committed.constBegin(); it != committed.constEnd(); ++it) {
        const QString name = QFileInfo(it.key()).fileName();
        if (it.key().startsWith(folderName + QLatin1Char('/')) && name.endsWith(QLatin1String(".png")))
            fuzz::require(named.contains(name), "a commit kept a sheet its manifest does not name");
    }

    // removeGuest gets a name that climbs out of the pets folder. outside.png and pets/stray.png
    // must still match before, and value returns an empty array for a deleted file, so a deletion
    // also fails.
    resources.retain({fuzz::nestPetID});
    resources.removeGuest(QStringLiteral("../pets"));
    const QMap<QString, QByteArray> retained = snapshot();
    fuzz::require(!retained.contains(QStringLiteral("pets/") + otherPet + QStringLiteral("/manifest.json")),
                  "another pet's pack was retained");
    fuzz::require(retained.value(QStringLiteral("outside.png")) == before.value(QStringLiteral("outside.png")) &&
                      retained.value(QStringLiteral("pets/stray.png")) == before.value(QStringLiteral("pets/stray.png")),
                  "retaining packs touched files that are no pet's");
    // Reached only when the input produced a pack that passed every check.
    fuzz::accepted();
    return 0;
}
