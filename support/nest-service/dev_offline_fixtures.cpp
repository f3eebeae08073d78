/*
 * Writes the offline fixture sets: for each set in sets(), each pet gets a pack folder holding a
 * signed manifest and links to its sheet files, and then the set's fixture file names each pet's
 * id and folder along with the store's public key. write() sets the order: it picks one random id
 * per pack folder, calls writePet for each pet, and only then writes the fixture file. writePet
 * reads the pack's pack.json a second time through outfitFiles to learn the original sheet file
 * names, because the store keeps only asset records. A fault function edits a copy of the pack
 * manifest before signing.
 */
#include "dev_offline_fixtures.h"

#include "dev_secret.h"

#include "core/test_fixture_marker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace pebbo {

namespace {

// The marker key of the art and overlay sets' fixture files; the other sets use the test fixture
// marker key, alone or with "Only" appended.
const QString operatorArtReview = QStringLiteral("operatorArtReview");

// The art run's known faults: a lie that shows two different pictures in turn, and a cat that cannot
// catch a treat.
void twoFrameLie(QJsonObject &manifest)
{
    // QJsonObject::value returns a copy, so the nested animations and lie objects are edited as
    // copies and inserted back up the chain; without the two final inserts the manifest would stay
    // unchanged.
    QJsonObject animations = manifest.value(QStringLiteral("animations")).toObject();
    QJsonObject lie = animations.value(QStringLiteral("lie")).toObject();
    // Frames 4 and 5 at 3 frames a second, looping, so the lie animation alternates between two
    // pictures, each shown for a third of a second.
    lie.insert(QStringLiteral("frames"), QJsonArray{4, 5});
    lie.insert(QStringLiteral("fps"), 3);
    lie.insert(QStringLiteral("loop"), true);
    animations.insert(QStringLiteral("lie"), lie);
    manifest.insert(QStringLiteral("animations"), animations);
}

void withoutTreat(QJsonObject &manifest)
{
    QJsonObject animations = manifest.value(QStringLiteral("animations")).toObject();
    // Only the treat animation is dropped; every other animation is put back as it was.
    animations.remove(QStringLiteral("treat"));
    manifest.insert(QStringLiteral("animations"), animations);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open or a short write leaves any earlier file in place; the chain stops at the first
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// One outfit's sheets in the pack folder, as its "pack.json" names them.
struct OutfitFiles {
    QString atlas;
    QString leftWalk;
    QString leftRun;
};

// outfit id -> its sheets in the pack folder.
std::optional<QHash<QString, OutfitFiles>> outfitFiles(const QString &packFolder)
{
    QFile file(QDir(packFolder).filePath(QStringLiteral("pack.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 256 KiB; an unreadable or non-object document yields an empty outfits object
    // and so an empty map, not a failure.
    const QJsonObject outfits =
        QJsonDocument::fromJson(file.read(256 * 1024)).object().value(QStringLiteral("outfits")).toObject();
    QHash<QString, OutfitFiles> files;
    for (auto it = outfits.begin(); it != outfits.end(); ++it) {
        const QJsonObject outfit = it.value().toObject();
        OutfitFiles entry{outfit.value(QStringLiteral("atlas")).toString(),
                          outfit.value(QStringLiteral("leftWalk")).toString(),
                          outfit.value(QStringLiteral("leftRun")).toString()};
        // An outfit without an atlas refuses the whole pack; leftWalk and leftRun may be empty.
        if (entry.atlas.isEmpty())
            return std::nullopt;
        for (const QString &name : {entry.atlas, entry.leftWalk, entry.leftRun}) {
            // A slash would let the joined path leave the pack folder, so any such name refuses
            // the pack.
            if (name.contains(QLatin1Char('/')))
                return std::nullopt;
        }
        files.insert(it.key(), entry);
    }
    return files;
}

bool link(const QString &target, const QString &link, QString *error)
{
    // Any earlier file or link at this name is removed first, because QFile::link does not replace
    // an existing file; this lets a set folder be written again, and lets a later set that names
    // the same pack link it again.
    QFile::remove(link);
    if (QFile::link(target, link))
        return true;
    *error = QStringLiteral("cannot link ") + link;
    return false;
}

bool writePet(const QString &setFolder, const QString &packsFolder, const DevPackStore &packs,
              const DevOfflineFixtures::Pet &entry, const QString &petID, QString *error)
{
    // The store's pack supplies the manifest to sign, while outfitFiles rereads pack.json in the
    // packs folder for the sheet file names; both must be found.
    const DevPack *found = packs.pack(entry.pack);
    const QString source = QDir(packsFolder).absoluteFilePath(entry.pack);
    const std::optional<QHash<QString, OutfitFiles>> outfits = outfitFiles(source);
    if (!found || !outfits) {
        *error = QStringLiteral("the pack %1 was not found").arg(entry.pack);
        return false;
    }
    // A copy, so a fault changes only the manifest signed here and never the pack held by the
    // store.
    DevPack pack = *found;
    if (entry.fault)
        entry.fault(pack.manifest);
    const QString folder = QDir(setFolder).filePath(entry.pack);
    // signed.json is the pack's manifest signed for this pet id at revision 1, under the pack's
    // display name.
    if (!QDir().mkpath(folder) ||
        !writeBytes(QDir(folder).filePath(QStringLiteral("signed.json")),
                    packs.signedManifest(pack, petID, 1, pack.displayName))) {
        *error = QStringLiteral("cannot write the pack folder ") + folder;
        return false;
    }
    const QDir from(source);
    const QDir to(folder);
    for (auto it = outfits->begin(); it != outfits->end(); ++it) {
        // The atlas becomes "<outfit>.png": for an outfit "sunny" whose atlas is
        // "sunny-sheet.png", "sunny.png" links to that file's absolute path in the packs folder.
        if (!link(from.filePath(it->atlas), to.filePath(it.key() + QStringLiteral(".png")), error))
            return false;
        if (!entry.leftStrips)
            continue;
        const std::pair<QString, QString> strips[] = {{it->leftWalk, QStringLiteral("-walk-left.png")},
                                                      {it->leftRun, QStringLiteral("-run-left.png")}};
        for (const auto &[strip, suffix] : strips) {
            // An empty strip name is skipped, so an outfit with a left walk strip but no left run
            // strip gets only the walk link.
            if (!strip.isEmpty() && !link(from.filePath(strip), to.filePath(it.key() + suffix), error))
                return false;
        }
    }
    return true;
}

} // namespace

QList<DevOfflineFixtures::Set> DevOfflineFixtures::sets()
{
    // A plain pet: no fault and no left strips.
    const auto pet = [](const char *pack) { return Pet{QLatin1String(pack), {}, false}; };
    // Order matters where sets share a folder: both unnamed sets write into "fixtures", and the
    // later fetch set links pebbo again, this time with its left strips.
    return {
        {QStringLiteral("art"), QStringLiteral("art.json"), operatorArtReview, {pet("pebbo"), pet("tamba")}},
        {QStringLiteral("art-cats"), QStringLiteral("art.json"), operatorArtReview, {pet("zell"), pet("wumi")}},
        {QStringLiteral("art-faults"), QStringLiteral("art.json"), operatorArtReview,
         {Pet{QStringLiteral("pebbo"), twoFrameLie, false}, Pet{QStringLiteral("tamba"), withoutTreat, false}}},
        {QStringLiteral("overlay"), QStringLiteral("overlay.json"), operatorArtReview, {pet("zell")}},
        {QStringLiteral("walk"), QStringLiteral("walk.json"), QLatin1String(testFixtureMarkerKey),
         {Pet{QStringLiteral("pebbo"), {}, true}}},
        // The update-hint run's one pet, straight in "fixtures".
        {QString(), QStringLiteral("update.json"), QLatin1String(testFixtureMarkerKey) + QStringLiteral("Only"),
         {pet("pebbo")}},
        // The fetch run's two dogs (either plays, with its left strips) and its cat companion, beside the
        // update-hint run's pebbo, which they share.
        {QString(), QStringLiteral("fetch.json"), QLatin1String(testFixtureMarkerKey) + QStringLiteral("Only"),
         {Pet{QStringLiteral("pebbo"), {}, true}, Pet{QStringLiteral("dusto"), {}, true}, pet("wumi")}},
    };
}

std::optional<QStringList> DevOfflineFixtures::write(const QString &out, const QString &packsFolder,
                                                     const DevPackStore &packs, QString *error)
{
    QStringList written;
    // Sets in one folder share its pack folders, so a pack written there keeps the id it was signed for.
    QHash<QString, QString> ids;
    for (const Set &set : sets()) {
        // An empty folder puts the set straight into "fixtures"; otherwise it goes into
        // "fixtures/<folder>".
        const QString setPath = set.folder.isEmpty() ? QStringLiteral("fixtures") : QStringLiteral("fixtures/") + set.folder;
        const QString relative = setPath + QLatin1Char('/') + set.fileName;
        const QString folder = QDir(out).filePath(setPath);
        QJsonArray pets;
        for (const Pet &entry : set.pets) {
            const QString packFolder = QDir(folder).filePath(entry.pack);
            // Keyed by the pack folder's full path, so the update and fetch sets, both in
            // "fixtures", sign pebbo for one shared random id, while "art" and "art-faults" each
            // sign their own.
            if (!ids.contains(packFolder))
                ids.insert(packFolder, DevSecret::randomHex(16));
            const QString id = ids.value(packFolder);
            if (!writePet(folder, packsFolder, packs, entry, id, error))
                return std::nullopt;
            pets.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("directory"), entry.pack}});
        }
        // The fixture holds the marker key set true, the base64 public key the signed.json files
        // were signed with, and one {id, directory} entry per pet in set order.
        const QJsonObject fixture{{set.markerKey, true},
                                  {QStringLiteral("publicKey"), QString::fromLatin1(packs.publicKey().toBase64())},
                                  {QStringLiteral("pets"), pets}};
        if (!writeBytes(QDir(out).filePath(relative), QJsonDocument(fixture).toJson(QJsonDocument::Indented))) {
            *error = QStringLiteral("cannot write ") + relative;
            return std::nullopt;
        }
        // Paths are relative to out, e.g. "fixtures/art/art.json" or "fixtures/update.json".
        written.append(relative);
    }
    return written;
}

} // namespace pebbo
