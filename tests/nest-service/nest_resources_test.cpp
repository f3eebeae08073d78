/*
 * Tests NestResources against PackService, a loopback HTTP server that answers GET requests from a
 * path-to-bytes map and records each request, so tests can count manifest and file fetches. The
 * fixture serves a signed manifest for one pet at revision 3 plus every sheet's bytes. prepare()
 * wraps NestResources::prepare with defaults, so each test changes only what it exercises. Tests
 * then inspect the pet folder under root() directly: digest-derived file names, permission bits,
 * and which files commit writes or prunes. They also check how online and offline modes, revision
 * minimums and outfit rules choose between network, cache and failure.
 */
#include "loopback_server.h"
#include "pack_fixture.h"
#include "qt_printers.h"

#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <mutex>
#include <sys/stat.h>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

// Serves whatever the test puts in `answers`, by path.
class PackService {
public:
    PackService()
        : server([this](httplib::Server &s) {
            // The handler matches every path and runs on the server's threads, so answers is read
            // under the same mutex that put takes. A path that was never put gets a 404.
            s.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
                std::lock_guard lock(mutex);
                const auto found = answers.find(request.path);
                if (found == answers.end()) {
                    response.status = 404;
                    return;
                }
                response.set_content(found->second.toStdString(), "application/octet-stream");
            });
        })
    {
    }

    void put(const QString &path, const QByteArray &bytes)
    {
        std::lock_guard lock(mutex);
        answers[path.toStdString()] = bytes;
    }

    // rfind(prefix, 0) == 0 is a starts-with test, so this counts every recorded request whose
    // path begins with prefix.
    size_t requestsFor(const std::string &prefix) const
    {
        size_t count = 0;
        for (const auto &request : server.requests())
            count += request.path.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::mutex mutex;
    std::map<std::string, QByteArray> answers;
    // Declared after mutex and answers, so it is built after them and destroyed before them, and
    // its handler never sees them gone.
    LoopbackServer server;
};

// One pet with a "natural" outfit (atlas and both strips) and a "sunny" one (atlas only).
struct Pack {
    // The pet id is hexID(0xabc); its uppercase form serves as an invalid id in later tests.
    QString pet = hexID(0xabc);
    QByteArray atlas = png(sheetImage(4, 8, 256));
    // Each marker pixel makes the sheet's bytes, and so its digest, differ from the plain atlas,
    // which gives every asset its own file under sheetPath.
    QByteArray sunny = png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.topLeft() + QPoint(9, 9), Qt::red);
    }));
    QByteArray walk = png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.topLeft() + QPoint(3, 7), Qt::green);
    }));
    QByteArray run = png(sheetImage(4, 4, 256));
    QByteArray thumbnail = png(sheetImage(1, 1, 64));
    NestAsset atlasAsset = assetFor(atlas, hexID(1));
    NestAsset sunnyAsset = assetFor(sunny, hexID(2));
    NestAsset walkAsset = assetFor(walk, hexID(3));
    NestAsset runAsset = assetFor(run, hexID(4));
    NestAsset thumbnailAsset = assetFor(thumbnail, hexID(5));

    // natural names the atlas, the thumbnail and both strips; sunny names only an atlas and a
    // thumbnail, so it prepares with no leftWalk or leftRun.
    NestManifest manifest(qint64 revision) const
    {
        return testManifest(pet, revision,
                            {{QStringLiteral("natural"), clothes(atlasAsset, thumbnailAsset, walkAsset, runAsset)},
                             {QStringLiteral("sunny"), clothes(sunnyAsset, thumbnailAsset)}});
    }
};

class NestResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Revision 3 is the baseline every test starts from; serveRevision later replaces the
        // manifest at the same path.
        serveRevision(3);
        for (const auto &[asset, bytes] : {std::pair{pack.atlasAsset, pack.atlas}, {pack.sunnyAsset, pack.sunny},
                                           {pack.walkAsset, pack.walk}, {pack.runAsset, pack.run},
                                           {pack.thumbnailAsset, pack.thumbnail}})
            service.put(asset.path, bytes);
    }

    void serveRevision(qint64 revision)
    {
        service.put(QStringLiteral("/api/nest/pets/%1/manifest").arg(pack.pet), signer.envelope(pack.manifest(revision)));
    }

    NestResources resources() const
    {
        // Builds a new NestResources on each call, all over the same root folder, the same service
        // origin and the same signer key.
        return NestResources(root(), NestConfiguration{QUrl(service.server.origin()), signer.publicKey(), true});
    }

    QString root() const { return folder.filePath(QStringLiteral("pets")); }
    QString petFolder() const { return root() + QLatin1Char('/') + pack.pet; }
    // Sheets are stored as <sha256>.png inside the pet folder, so the file name identifies the
    // content.
    QString sheetPath(const NestAsset &asset) const { return petFolder() + QLatin1Char('/') + asset.sha256 + QStringLiteral(".png"); }

    NestReadyPack prepare(const QString &outfit = QStringLiteral("natural"), qint64 minimum = 0,
                          NestCacheMode mode = NestCacheMode::online, NestOutfitRule rule = NestOutfitRule::orNatural,
                          std::optional<QString> pet = std::nullopt)
    {
        return pebbo::waitFor(resources().prepare(pet.value_or(pack.pet), outfit, QStringLiteral("token"), minimum,
                                                  mode, rule));
    }

    // Returns the kind of a thrown Error, or nullopt if call returns normally; exceptions of other
    // types propagate and fail the test.
    template <typename Error>
    std::optional<decltype(std::declval<Error>().kind())> failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Error &error) {
            return error.kind();
        }
        return std::nullopt;
    }

    QTemporaryDir folder;
    PackSigner signer;
    Pack pack;
    // Declared last, so the server is destroyed before the pack, signer and temporary folder.
    PackService service;
};

QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int modeOf(const QString &path)
{
    // lstat reports on a link itself rather than its target. Only the permission bits are kept,
    // and a failed call leaves status zeroed, giving 0.
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return int(status.st_mode & 0777);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST_F(NestResourcesTest, PreparesVerifiedSheetsAndCommitsTheManifest)
{
    const NestReadyPack ready = prepare();
    EXPECT_EQ(ready.outfit, QStringLiteral("natural"));
    EXPECT_EQ(ready.manifest, pack.manifest(3));
    EXPECT_EQ(ready.envelope, signer.envelope(pack.manifest(3)));
    EXPECT_EQ(ready.atlas, sheetPath(pack.atlasAsset));
    EXPECT_EQ(ready.leftWalk, sheetPath(pack.walkAsset));
    EXPECT_EQ(ready.leftRun, sheetPath(pack.runAsset));
    // prepare downloads and verifies sheets but leaves manifest.json to commit, so a prepared pack
    // is not yet the cached one.
    EXPECT_FALSE(QFile::exists(petFolder() + QStringLiteral("/manifest.json")));
    // Folders are created owner-only (0700) and sheets owner read-write (0600).
    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(modeOf(petFolder()), 0700);
    EXPECT_EQ(modeOf(ready.atlas), 0600);
    // Thumbnails are never fetched.
    EXPECT_EQ(service.requestsFor(pack.thumbnailAsset.path.toStdString()), 0u);

    resources().commit(ready);
    QFile manifest(petFolder() + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_EQ(manifest.readAll(), ready.envelope);
    EXPECT_EQ(modeOf(manifest.fileName()), 0600);

    // An unchanged pet costs one manifest request and no file request.
    const size_t files = service.requestsFor("/api/nest/files/");
    const NestReadyPack again = prepare();
    EXPECT_EQ(again, ready);
    EXPECT_EQ(service.requestsFor("/api/nest/files/"), files);
    EXPECT_EQ(service.requestsFor("/api/nest/pets/"), 2u);
}

TEST_F(NestResourcesTest, RefusesMalformedPetIDsWithoutTouchingDisk)
{
    // Rejected in turn: uppercase hex, 31 and 33 characters, a parent reference, a path climbing
    // out with "../", and the empty string.
    for (const QString &pet : {hexID(0xabc).toUpper(), hexID(1).left(31), hexID(1) + QLatin1Char('0'),
                               QStringLiteral(".."), QStringLiteral("../") + hexID(1).left(29), QString()}) {
        SCOPED_TRACE(pet.toStdString());
        EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("natural"), 0, NestCacheMode::online,
                                                       NestOutfitRule::orNatural, pet); }),
                  NestHTTPError::Kind::invalid);
    }
    // Validation happens before any folder is created or any request is sent.
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_EQ(service.server.requestCount(), 0u);
}

TEST_F(NestResourcesTest, OfflineNeedsAVerifiedCachedManifest)
{
    // With no cache, offline mode fails with kind offline, yet the empty pet folder has been
    // created by then.
    EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("natural"), 0, NestCacheMode::offline); }),
              NestHTTPError::Kind::offline);
    EXPECT_TRUE(QFileInfo(petFolder()).isDir());
    EXPECT_TRUE(entries(petFolder()).isEmpty());

    // Signed by another key: no cache at all.
    const PackSigner stranger;
    // A manifest.json whose signature does not verify with the configured key counts as no cache,
    // and offline mode still makes no request.
    writeFile(petFolder() + QStringLiteral("/manifest.json"), stranger.envelope(pack.manifest(3)));
    EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("natural"), 0, NestCacheMode::offline); }),
              NestHTTPError::Kind::offline);
    EXPECT_EQ(service.server.requestCount(), 0u);
}

TEST_F(NestResourcesTest, OfflineUsesTheCacheWhateverTheMinimum)
{
    resources().commit(prepare());
    const size_t before = service.server.requestCount();
    // A minimum of 50 exceeds cached revision 3, yet offline mode accepts the cache and sends
    // nothing.
    const NestReadyPack offline = prepare(QStringLiteral("natural"), 50, NestCacheMode::offline);
    EXPECT_EQ(offline.manifest.revision, 3);
    EXPECT_EQ(service.server.requestCount(), before);
}

TEST_F(NestResourcesTest, OnlineRefusesRollback)
{
    // No valid cache: the minimum alone counts.
    serveRevision(5);
    EXPECT_EQ(prepare(QStringLiteral("natural"), 5).manifest.revision, 5);
    serveRevision(7);
    // The commit caches revision 7, which becomes a floor. A served 6 fails even though it meets
    // minimum 5, and a served 4 fails with minimum 0, so the bar is the larger of the minimum and
    // the cached revision.
    resources().commit(prepare(QStringLiteral("natural"), 5));
    serveRevision(6);
    EXPECT_EQ(failure<NestResourceError>([&] { prepare(QStringLiteral("natural"), 5); }),
              NestResourceError::Kind::rollback);
    serveRevision(4);
    EXPECT_EQ(failure<NestResourceError>([&] { prepare(QStringLiteral("natural"), 0); }),
              NestResourceError::Kind::rollback);
}

TEST_F(NestResourcesTest, UnreachableServiceIsATransportErrorNotOffline)
{
    resources().commit(prepare());
    // The server is bound and then destroyed at the end of the block, leaving a port that nothing
    // is expected to listen on.
    int port = 0;
    {
        LoopbackServer closed([](httplib::Server &) {});
        port = closed.port();
    }
    const NestResources unreachable(root(), NestConfiguration{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                                                              signer.publicKey(), true});
    // A valid committed cache exists, yet online mode throws NetworkFailure rather than falling
    // back to the cache or reporting kind offline.
    EXPECT_THROW(pebbo::waitFor(unreachable.prepare(pack.pet, QStringLiteral("natural"), QStringLiteral("t"), 0,
                                                    NestCacheMode::online, NestOutfitRule::orNatural)),
                 NetworkFailure);
}

TEST_F(NestResourcesTest, OutfitChoice)
{
    EXPECT_EQ(prepare(QStringLiteral("sunny")).outfit, QStringLiteral("sunny"));
    // The manifest has no "party" outfit: orNatural falls back to natural, while required throws
    // guestOutfit.
    const NestReadyPack fallback = prepare(QStringLiteral("party"));
    EXPECT_EQ(fallback.outfit, QStringLiteral("natural"));
    EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("party"), 0, NestCacheMode::online,
                                                   NestOutfitRule::required); }),
              NestHTTPError::Kind::guestOutfit);
    resources().commit(fallback);
    // The committed revision names no party outfit either, so offline mode with required fails the
    // same way.
    EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("party"), 0, NestCacheMode::offline,
                                                   NestOutfitRule::required); }),
              NestHTTPError::Kind::guestOutfit);
    // The sunny sheet is on disk from the online prepare at the top of the test, so offline mode
    // finds it; sunny has no strips, so leftWalk is empty.
    const NestReadyPack sunny = prepare(QStringLiteral("sunny"), 0, NestCacheMode::offline, NestOutfitRule::required);
    EXPECT_EQ(sunny.atlas, sheetPath(pack.sunnyAsset));
    EXPECT_EQ(sunny.leftWalk, std::nullopt);
}

TEST_F(NestResourcesTest, DamagedCachedSheetIsFetchedAgainOnlineAndRefusedOffline)
{
    resources().commit(prepare());
    QByteArray damaged = pack.atlas;
    // Flipping one bit in the middle keeps the size but breaks the digest.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x01);
    writeFile(sheetPath(pack.atlasAsset), damaged);

    // Offline mode refuses the cache when a sheet fails verification rather than serving the
    // damaged file.
    EXPECT_EQ(failure<NestHTTPError>([&] { prepare(QStringLiteral("natural"), 0, NestCacheMode::offline); }),
              NestHTTPError::Kind::offline);

    const size_t before = service.requestsFor(pack.atlasAsset.path.toStdString());
    prepare();
    // Online mode refetches just the damaged atlas, once, and rewrites it with the original bytes.
    EXPECT_EQ(service.requestsFor(pack.atlasAsset.path.toStdString()), before + 1);
    QFile repaired(sheetPath(pack.atlasAsset));
    ASSERT_TRUE(repaired.open(QIODevice::ReadOnly));
    EXPECT_EQ(repaired.readAll(), pack.atlas);
}

TEST_F(NestResourcesTest, WrongDigestLeavesNoFile)
{
    // The sunny bytes are cut or padded with 'x' to exactly the atlas's declared size, so the
    // length matches and only the digest differs.
    service.put(pack.atlasAsset.path, pack.sunny.left(int(pack.atlasAsset.bytes)).leftJustified(pack.atlasAsset.bytes, 'x'));
    EXPECT_EQ(failure<NestResourceError>([&] { prepare(); }), NestResourceError::Kind::integrity);
    // The rejected download leaves no file under the atlas's digest name.
    EXPECT_FALSE(QFile::exists(sheetPath(pack.atlasAsset)));
}

TEST_F(NestResourcesTest, CommitPrunesOnlySheetsTheManifestNoLongerNames)
{
    // Revision 3 cached, then revision 4 swaps the natural atlas.
    resources().commit(prepare());
    // Preparing sunny without committing still puts its sheet on disk; the prune must keep it
    // because revision 4 still names it.
    prepare(QStringLiteral("sunny"));
    writeFile(petFolder() + QStringLiteral("/notes.txt"), "keep");
    writeFile(petFolder() + QStringLiteral("/upper.PNG"), "keep");
    // This name looks like a digest sheet but no manifest names it, so commit removes it;
    // notes.txt and upper.PNG are not sheet-shaped and stay.
    const QString stray = petFolder() + QLatin1Char('/') + QString(64, QLatin1Char('e')) + QStringLiteral(".png");
    writeFile(stray, "stray");

    const QByteArray newAtlas = png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.center(), Qt::blue);
    }));
    const NestAsset newAtlasAsset = assetFor(newAtlas, hexID(6));
    service.put(newAtlasAsset.path, newAtlas);
    NestManifest next = pack.manifest(4);
    next.outfits[QStringLiteral("natural")].atlas = newAtlasAsset;
    service.put(QStringLiteral("/api/nest/pets/%1/manifest").arg(pack.pet), signer.envelope(next));

    // Committing revision 4 drops the old natural atlas, which no outfit names any more.
    resources().commit(prepare());
    EXPECT_FALSE(QFile::exists(sheetPath(pack.atlasAsset)));
    EXPECT_FALSE(QFile::exists(stray));
    for (const NestAsset &kept : {newAtlasAsset, pack.walkAsset, pack.runAsset, pack.sunnyAsset})
        EXPECT_TRUE(QFile::exists(sheetPath(kept))) << kept.id.toStdString();
    EXPECT_TRUE(QFile::exists(petFolder() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(petFolder() + QStringLiteral("/upper.PNG")));
    EXPECT_TRUE(QFile::exists(petFolder() + QStringLiteral("/manifest.json")));
}

TEST_F(NestResourcesTest, CancelledCommitChangesNothing)
{
    const NestReadyPack ready = prepare();
    CancelToken cancel;
    // The token is cancelled before either call, so commit throws before manifest.json exists, and
    // prepare throws CancelledError too.
    cancel.cancel();
    EXPECT_THROW(resources().commit(ready, cancel), CancelledError);
    EXPECT_FALSE(QFile::exists(petFolder() + QStringLiteral("/manifest.json")));
    EXPECT_THROW(pebbo::waitFor(resources().prepare(pack.pet, QStringLiteral("natural"), QStringLiteral("t"), 0,
                                                    NestCacheMode::online, NestOutfitRule::orNatural, cancel)),
                 CancelledError);
}

TEST_F(NestResourcesTest, RetainAndRemoveGuestTouchOnlyPetFolders)
{
    const QStringList pets = {hexID(1), hexID(2), hexID(3)};
    // Names that are not valid pet ids: uppercase hex, a plain word, 31 characters, and a dotted
    // name.
    const QStringList others = {hexID(0xabc).toUpper(), QStringLiteral("other"), hexID(5).left(31), QStringLiteral("..x")};
    QDir().mkpath(root());
    for (const QString &name : pets + others)
        QDir(root()).mkpath(name + QStringLiteral("/inner"));
    writeFile(root() + QStringLiteral("/loose.txt"), "x");

    // A link named like a pet is removed as a link; what it points at survives.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("precious")), "x");
    const QString linkName = hexID(9);
    ASSERT_TRUE(QFile::link(outside.path(), root() + QLatin1Char('/') + linkName));

    // retain keeps hexID(2) and removes the other pet-shaped entries: hexID(1), hexID(3) and the
    // hexID(9) link. Invalid names and loose.txt stay.
    resources().retain({hexID(2)});
    QStringList expected = others + QStringList{hexID(2), QStringLiteral("loose.txt")};
    expected.sort();
    EXPECT_EQ(entries(root()), expected);
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("precious"))));

    // Invalid ids, including ones naming the root itself or its parent, remove nothing, and the
    // temporary folder still exists.
    for (const QString &id : {QStringLiteral(".."), QStringLiteral("."), QString(), hexID(0xabc).toUpper(),
                              QStringLiteral("../pets"), QStringLiteral("other")})
        resources().removeGuest(id);
    EXPECT_EQ(entries(root()), expected);
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());

    // A valid id removes just that pet's folder.
    resources().removeGuest(hexID(2));
    expected.removeOne(hexID(2));
    EXPECT_EQ(entries(root()), expected);

    QDir(root()).mkpath(hexID(7) + QStringLiteral("/inner"));
    QDir(root()).mkpath(hexID(8));
    // An empty list removes every pet folder, including hexID(8), which is empty.
    resources().retain({});
    EXPECT_EQ(entries(root()), expected);
}
