/*
 * Checks the service that fetches a signed wardrobe document, verifies it, downloads each outfit's
 * sprite sheet and installs the frames into SpriteArt. The fixture makes a signing key and runs a
 * loopback HTTPS server that answers from a route map, so tests publish a manifest and sheets and
 * then run check(). A check either returns the new manifest or throws a TransferError or
 * WardrobeVerificationError. The tests then compare the version, the cache file, the sheet files
 * named by digest under assetsPath, their permissions, the installed frames and the requests the
 * server saw. Restart tests build a new service over the same folder to exercise readCache.
 */
#include "store/wardrobe_service.h"

#include "core/crypto.h"
#include "core/crypto_test_keys.h"
#include "core/wardrobe_verifier.h"
#include "store/https_test_server_fixture.h"
#include "store/sprite_art.h"
#include "store/sprite_sheet_fixture.h"
#include "store/transfer_error.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>

namespace pebbo {
namespace {

using namespace pebbo::testing;

// What a check ended with.
struct Outcome {
    // Set only when check returned a manifest; if every field is empty and otherError is false,
    // check returned nothing.
    std::optional<WardrobeManifest> manifest;
    std::optional<TransferError::Kind> refusal;
    std::optional<WardrobeVerificationError::Kind> untrustworthy;
    bool otherError = false;
};

// The specific handlers come before the std::exception one, so an error of either known type
// records its kind.
Outcome runCheck(WardrobeService &service)
{
    Outcome outcome;
    try {
        outcome.manifest = pebbo::waitFor(service.check());
    } catch (const TransferError &error) {
        outcome.refusal = error.kind();
    } catch (const WardrobeVerificationError &error) {
        outcome.untrustworthy = error.kind();
    } catch (const std::exception &) {
        outcome.otherError = true;
    }
    return outcome;
}

int mode(const QString &path)
{
    struct stat info {};
    // Returns -1 when stat fails, so a missing path never matches an expected mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty, so comparing with expected bytes fails rather than throws.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loopback wardrobe service: a signing key made here, the document and sheets it serves, and the
// data folder, configuration and frame source of the program under test.
class WardrobeServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HttpsTestServer::trustTestCertificate()) << "openssl could not make a certificate";
        ASSERT_TRUE(server.start());
        // The key is the fixture's own public key, so documents signed by document() verify unless
        // the key is swapped.
        config.baseURL = server.url(QStringLiteral("/"));
        config.deviceToken = QString(40, QLatin1Char('t'));
        config.wardrobePublicKey = QString::fromLatin1(key.publicKey.toBase64());
    }

    QUrl sheetUrl(const QString &name) const
    {
        return server.url(QStringLiteral("/sheets/") + name + ".png");
    }

    // An outfit whose sheet is served by the test server with these bytes.
    Outfit served(const QString &id, const QByteArray &bytes, const QString &layout)
    {
        // Starts from the second default outfit and replaces its id and sheet. The sheet's digest
        // and size come from the exact bytes served, so an unchanged outfit passes verification.
        Outfit outfit = Outfit::defaults()[1];
        outfit.id = id;
        outfit.sheet = SpriteAsset{sheetUrl(id), Crypto::sha256Hex(bytes), bytes.size(), layout};
        // The route is stored at publish time; the server reads the map on each request, so later
        // changes take effect at once.
        routes["/sheets/" + id.toLatin1() + ".png"] = bytes;
        return outfit;
    }
    Outfit drawn(const QString &id) { return served(id, drawnSheetPng(), SpriteAsset::drawnLayout); }
    Outfit photo(const QString &id)
    {
        return served(id, photoSheetPng(4, 8), SpriteAsset::photographicLayout);
    }

    QByteArray document(const WardrobeManifest &manifest) const
    {
        // The signature covers the exact compact payload bytes, and both are base64 text inside a
        // compact envelope. Any change to the payload or signature therefore breaks verification.
        const QByteArray payload = QJsonDocument(manifest.toJson()).toJson(QJsonDocument::Compact);
        const SignedWardrobeEnvelope envelope{QString::fromLatin1(payload.toBase64()),
                                              QString::fromLatin1(key.sign(payload).toBase64())};
        return QJsonDocument(envelope.toJson()).toJson(QJsonDocument::Compact);
    }
    void publish(const WardrobeManifest &manifest) { routes["/v1/wardrobe"] = document(manifest); }

    int requestsFor(const QByteArray &prefix) const
    {
        int count = 0;
        // Adds one for each request target that begins with the prefix, since bool converts to 0
        // or 1.
        for (const TestRequest &request : server.requests())
            count += request.target.startsWith(prefix);
        return count;
    }

    TestSigningKey key;
    std::map<QByteArray, QByteArray> routes;
    // Initialised after routes and key, which are declared above it. An exact target match returns
    // that body with 200; anything else gets a 404 with an empty body.
    HttpsTestServer server{[this](const TestRequest &request) {
        TestResponse response;
        const auto found = routes.find(request.target);
        response.status = found == routes.end() ? 404 : 200;
        response.body = found == routes.end() ? QByteArray() : found->second;
        return response;
    }};
    ServiceConfiguration config;
    QTemporaryDir root;
    // The SpriteArt the service installs frames into; restart tests use fresh instances so that
    // only restored frames count.
    SpriteArt art{ArtSources{root.path() + "/no-art", QString()}};
};

TEST_F(WardrobeServiceTest, InstallsCachesAndRestoresASignedWardrobe)
{
    const Outfit meadow = drawn(QStringLiteral("meadow"));
    const Outfit studio = photo(QStringLiteral("studio"));
    // Schema 2, version 3, and two outfits with a drawn sheet and a photographic one.
    const WardrobeManifest manifest{2, 3, {meadow, studio}};
    publish(manifest);

    WardrobeService service(root.path(), config, {}, &art);
    const Outcome outcome = runCheck(service);
    ASSERT_TRUE(outcome.manifest) << "refused: " << int(outcome.refusal.value_or(TransferError::Kind(-1)));
    EXPECT_EQ(*outcome.manifest, manifest);
    EXPECT_EQ(service.version(), 3);
    EXPECT_FALSE(service.isChecking());
    EXPECT_TRUE(art.hasFrames(meadow));
    EXPECT_TRUE(art.hasRealisticFrames(studio));

    EXPECT_EQ(readAll(service.cachePath()), routes["/v1/wardrobe"]);
    EXPECT_EQ(mode(service.cachePath()), 0600);
    EXPECT_EQ(mode(service.assetsPath()), 0700);
    const QString studioFile = service.assetsPath() + "/" + studio.sheet->sha256 + ".png";
    EXPECT_EQ(readAll(studioFile), routes["/sheets/studio.png"]);
    EXPECT_EQ(mode(studioFile), 0600);
    // Three GETs with the device token: the document first, then the two sheets.
    ASSERT_EQ(server.requests().size(), 3);
    for (const TestRequest &request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + config.deviceToken.toLatin1());
    }
    EXPECT_EQ(server.requests()[0].target, "/v1/wardrobe");

    // The same version again changes nothing and fetches no sheet.
    EXPECT_FALSE(runCheck(service).manifest);
    EXPECT_EQ(requestsFor("/sheets/"), 2);

    // A restart restores the same outfits from the data folder alone.
    SpriteArt restarted{ArtSources{root.path() + "/no-art", QString()}};
    // The new service restores the manifest and frames from the cache and sheet files alone,
    // making no request.
    WardrobeService again(root.path(), config, {}, &restarted);
    const int before = int(server.requests().size());
    EXPECT_EQ(again.readCache(), manifest);
    EXPECT_EQ(again.version(), 3);
    EXPECT_TRUE(restarted.hasFrames(meadow));
    EXPECT_TRUE(restarted.hasFrames(studio));
    EXPECT_EQ(int(server.requests().size()), before);
}

TEST_F(WardrobeServiceTest, RefusedUpdatesLeaveEverythingAsItWas)
{
    const Outfit meadow = drawn(QStringLiteral("meadow"));
    // Version 5 is applied first; every later case must leave version 5, the cache bytes and the
    // frames untouched.
    publish(WardrobeManifest{2, 5, {meadow}});
    WardrobeService service(root.path(), config, {}, &art);
    ASSERT_TRUE(runCheck(service).manifest);
    const QByteArray applied = readAll(service.cachePath());

    Outfit oversize = photo(QStringLiteral("oversize"));
    // Declared one byte smaller than the served sheet, so the download runs over its limit.
    oversize.sheet->bytes -= 1;
    Outfit wrongDigest = photo(QStringLiteral("digest"));
    wrongDigest.sheet->sha256 = Crypto::sha256Hex("something else");
    Outfit otherPort = photo(QStringLiteral("port"));
    otherPort.sheet->url.setPort(otherPort.sheet->url.port() + 1);
    Outfit otherHost = photo(QStringLiteral("host"));
    // The sheet is named with another host text, which is refused even if it would reach the same
    // server.
    otherHost.sheet->url.setHost(QStringLiteral("localhost"));
    Outfit unsigned_ = photo(QStringLiteral("plain"));
    QList<Outfit> heavy;
    for (int i = 0; i < 7; ++i) {
        Outfit outfit = photo(QStringLiteral("heavy%1").arg(i));
        // Seven sheets at the per-sheet maximum, which the case name describes as over 80 MiB in
        // total.
        outfit.sheet->bytes = SpriteAsset::maximumBytes;
        heavy.append(outfit);
    }

    const struct {
        const char *name;
        WardrobeManifest manifest;
        std::optional<TransferError::Kind> refusal;
        std::optional<WardrobeVerificationError::Kind> untrustworthy;
        bool unsignedDocument = false;
    } cases[] = {
        {"schema 1", {1, 6, {photo(QStringLiteral("one"))}}, TransferError::Kind::rejected, {}},
        {"rollback", {2, 3, {photo(QStringLiteral("old"))}}, TransferError::Kind::rejected, {}},
        {"sheet larger than declared", {2, 6, {oversize}}, TransferError::Kind::tooLarge, {}},
        {"sheet with another digest", {2, 6, {wrongDigest}}, {}, WardrobeVerificationError::Kind::untrusted},
        {"sheet on another port", {2, 6, {otherPort}}, TransferError::Kind::invalid, {}},
        {"sheet on another host", {2, 6, {otherHost}}, TransferError::Kind::invalid, {}},
        {"sheets over 80 MiB", {2, 6, heavy}, TransferError::Kind::tooLarge, {}},
        {"signed by another key", {2, 6, {unsigned_}}, {}, WardrobeVerificationError::Kind::untrusted, true},
    };
    for (const auto &c : cases) {
        const int sheetsBefore = requestsFor("/sheets/");
        routes["/v1/wardrobe"] = document(c.manifest);
        if (c.unsignedDocument) {
            TestSigningKey stranger;
            // Swapping keys signs with a stranger's key, then puts the fixture key back so later
            // cases sign correctly.
            std::swap(key, stranger);
            routes["/v1/wardrobe"] = document(c.manifest);
            std::swap(key, stranger);
        }
        const Outcome outcome = runCheck(service);
        EXPECT_FALSE(outcome.manifest) << c.name;
        EXPECT_EQ(outcome.refusal, c.refusal) << c.name;
        EXPECT_EQ(outcome.untrustworthy, c.untrustworthy) << c.name;
        EXPECT_EQ(service.version(), 5) << c.name;
        EXPECT_FALSE(service.isChecking()) << c.name;
        EXPECT_EQ(readAll(service.cachePath()), applied) << c.name;
        for (const Outfit &outfit : c.manifest.outfits)
            EXPECT_FALSE(art.hasFrames(outfit)) << c.name << " " << outfit.id.toStdString();
        // Host, port and total-size cases are refused before any sheet is fetched, so the sheet
        // request count does not grow.
        if (QByteArray(c.name) == "sheets over 80 MiB" || QByteArray(c.name).startsWith("sheet on another")) {
            EXPECT_EQ(requestsFor("/sheets/"), sheetsBefore) << c.name;
        }
    }
    EXPECT_TRUE(art.hasFrames(meadow));
}

TEST_F(WardrobeServiceTest, ExactlyEightyMebibytesOfSheetsPassTheSizeTest)
{
    QList<Outfit> outfits;
    qint64 remaining = WardrobeService::maximumTotalSheetBytes;
    // Fills the total limit with sheets at the per-sheet cap and one remainder. With a cap of 30
    // and a total of 72, for example, the sheets would be 30, 30 and 12.
    for (int i = 0; remaining > 0; ++i) {
        Outfit outfit = photo(QStringLiteral("big%1").arg(i));
        outfit.sheet->bytes = std::min(remaining, SpriteAsset::maximumBytes);
        // No route exists for these URLs, so the first download gets a 404 once the size test has
        // passed.
        outfit.sheet->url = sheetUrl(QStringLiteral("missing%1").arg(i));
        remaining -= outfit.sheet->bytes;
        outfits.append(outfit);
    }
    publish(WardrobeManifest{2, 1, outfits});
    WardrobeService service(root.path(), config, {}, &art);
    // Past the size test the first sheet is asked for, and the server has none.
    EXPECT_EQ(runCheck(service).refusal, TransferError::Kind::rejected);
    // Only the first missing sheet is requested; the check stops there, applying no version and
    // writing no cache.
    EXPECT_EQ(requestsFor("/sheets/missing0"), 1);
    EXPECT_EQ(service.version(), 0);
    EXPECT_FALSE(QFileInfo::exists(service.cachePath()));
}

TEST_F(WardrobeServiceTest, ASheetThatFailsToDecodeInstallsNothingButKeepsEarlierFiles)
{
    const Outfit first = photo(QStringLiteral("first"));
    const Outfit second = drawn(QStringLiteral("second"));
    // A drawn sheet one pixel narrower than the generated default, which the service fails to
    // decode.
    const Outfit broken =
        served(QStringLiteral("broken"), drawnSheetPng(QSize(799, 800)), SpriteAsset::drawnLayout);
    const Outfit fourth = drawn(QStringLiteral("fourth"));
    publish(WardrobeManifest{2, 2, {first, second, broken, fourth}});
    WardrobeService service(root.path(), config, {}, &art);
    EXPECT_EQ(runCheck(service).refusal, TransferError::Kind::invalid);
    EXPECT_EQ(service.version(), 0);
    EXPECT_FALSE(QFileInfo::exists(service.cachePath()));
    for (const Outfit &outfit : {first, second, broken, fourth})
        EXPECT_FALSE(art.hasFrames(outfit)) << outfit.id.toStdString();
    // Sheets fetched before the failure stay on disk, but none of the outfits gets frames.
    EXPECT_TRUE(QFileInfo::exists(service.assetsPath() + "/" + first.sheet->sha256 + ".png"));
    EXPECT_TRUE(QFileInfo::exists(service.assetsPath() + "/" + second.sheet->sha256 + ".png"));
    EXPECT_FALSE(QFileInfo::exists(service.assetsPath() + "/" + broken.sheet->sha256 + ".png"));
    // Sheets are fetched in order and the check stops at the broken one, so the fourth is never
    // requested.
    EXPECT_EQ(requestsFor("/sheets/fourth"), 0);
}

TEST_F(WardrobeServiceTest, ReusesVerifiedSheetFilesAndReplacesOthers)
{
    const Outfit kept = photo(QStringLiteral("kept"));
    const Outfit replaced = drawn(QStringLiteral("replaced"));
    WardrobeService service(root.path(), config, {}, &art);
    // A file under the right digest name with the right bytes is reused without a download, while
    // the stale file is fetched again and rewritten as 0600.
    writeFile(service.assetsPath() + "/" + kept.sheet->sha256 + ".png", routes["/sheets/kept.png"]);
    const QString replacedFile = service.assetsPath() + "/" + replaced.sheet->sha256 + ".png";
    writeFile(replacedFile, "stale bytes");
    publish(WardrobeManifest{2, 1, {kept, replaced}});

    ASSERT_TRUE(runCheck(service).manifest);
    EXPECT_EQ(requestsFor("/sheets/kept"), 0);
    EXPECT_EQ(requestsFor("/sheets/replaced"), 1);
    EXPECT_EQ(readAll(replacedFile), routes["/sheets/replaced.png"]);
    EXPECT_EQ(mode(replacedFile), 0600);
    EXPECT_TRUE(art.hasFrames(kept));
    EXPECT_TRUE(art.hasFrames(replaced));
}

TEST_F(WardrobeServiceTest, ACheckWhileAnotherRunsReturnsNothing)
{
    publish(WardrobeManifest{2, 1, {drawn(QStringLiteral("meadow"))}});
    WardrobeService service(root.path(), config, {}, &art);
    Task<std::optional<WardrobeManifest>> first = service.check();
    EXPECT_TRUE(service.isChecking());
    EXPECT_FALSE(pebbo::waitFor(service.check()));
    EXPECT_TRUE(pebbo::waitFor(std::move(first)));
    EXPECT_FALSE(service.isChecking());
    EXPECT_EQ(requestsFor("/v1/wardrobe"), 1);
}

TEST_F(WardrobeServiceTest, WithoutAConfigurationNothingIsSent)
{
    int transfers = 0;
    // Counts every transfer attempt, to show that no configuration means no request and no assets
    // folder.
    BoundedHTTPS::Transfer counting = [&transfers](BoundedHTTPS::Request, qint64) -> Task<QByteArray> {
        ++transfers;
        co_return QByteArray();
    };
    WardrobeService service(root.path(), std::nullopt, counting, &art);
    EXPECT_FALSE(runCheck(service).manifest);
    EXPECT_FALSE(service.readCache());
    EXPECT_EQ(transfers, 0);
    EXPECT_FALSE(QFileInfo::exists(service.assetsPath()));
}

TEST_F(WardrobeServiceTest, AnInjectedOversizedDocumentIsInvalid)
{
    BoundedHTTPS::Transfer oversized = [](BoundedHTTPS::Request, qint64) -> Task<QByteArray> {
        // One byte more than the document cap must be refused as invalid before parsing.
        co_return QByteArray(WardrobeService::maximumDocumentBytes + 1, ' ');
    };
    WardrobeService service(root.path(), config, oversized, &art);
    EXPECT_EQ(runCheck(service).refusal, TransferError::Kind::invalid);

    ServiceConfiguration badKey = config;
    // A key that is not base64 also makes the check fail as invalid.
    badKey.wardrobePublicKey = QStringLiteral("not base64!");
    publish(WardrobeManifest{2, 1, {}});
    WardrobeService keyless(root.path(), badKey, {}, &art);
    EXPECT_EQ(runCheck(keyless).refusal, TransferError::Kind::invalid);
}

TEST_F(WardrobeServiceTest, ADamagedCacheRestoresNothing)
{
    const Outfit first = drawn(QStringLiteral("first"));
    const Outfit second = photo(QStringLiteral("second"));
    publish(WardrobeManifest{2, 4, {first, second}});
    WardrobeService service(root.path(), config, {}, &art);
    ASSERT_TRUE(runCheck(service).manifest);

    // Damaging the second sheet makes a restart restore nothing. The version is 0, but the first
    // outfit was installed before the damaged sheet was reached.
    writeFile(service.assetsPath() + "/" + second.sheet->sha256 + ".png", "damaged");
    SpriteArt restarted{ArtSources{root.path() + "/no-art", QString()}};
    WardrobeService again(root.path(), config, {}, &restarted);
    EXPECT_FALSE(again.readCache());
    EXPECT_EQ(again.version(), 0);
    EXPECT_TRUE(restarted.hasFrames(first)); // installed before the failure
    EXPECT_FALSE(restarted.hasFrames(second));

    QByteArray tampered = readAll(service.cachePath());
    // Putting extra characters at the start of the base64 signature breaks it, so no outfit is
    // restored at all.
    tampered.replace("\"signature\":\"", "\"signature\":\"AAAA");
    writeFile(service.cachePath(), tampered);
    SpriteArt third{ArtSources{root.path() + "/no-art", QString()}};
    WardrobeService another(root.path(), config, {}, &third);
    EXPECT_FALSE(another.readCache());
    EXPECT_FALSE(third.hasFrames(first));

    // Without a configuration there is no key to verify the cache with, so nothing is restored.
    WardrobeService unconfigured(root.path(), std::nullopt, {}, &third);
    EXPECT_FALSE(unconfigured.readCache());
}

} // namespace
} // namespace pebbo
