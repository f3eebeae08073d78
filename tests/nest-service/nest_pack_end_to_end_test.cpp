/*
 * Runs the whole pack pipeline against the development Nest server over a real loopback socket. A
 * cat pack is written to a temporary folder, loaded into DevPackStore and served by DevNestServer
 * on its own thread. NestResources then fetches and verifies it, NestDecodedPack decodes it
 * off-thread, and the result is committed to disk. The test then checks that a token from another
 * account is refused. It also checks that, after the server stops, the committed pack is prepared
 * again offline with the same envelope.
 */
#include "pack_fixture.h"
#include "qt_printers.h"

#include "dev_nest_server.h"
#include "dev_nest_world.h"
#include "dev_pack_store.h"
#include "nest-service/nest_decoded_pack.h"
#include "nest-service/nest_http_error.h"
#include "nest-service/nest_resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <thread>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

// ASSERT_TRUE in a void helper only returns from the helper, so a failed open leaves the file
// unwritten while the calling test keeps running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A cat pack of 8 frames of 256 pixels with left strips on "natural" and a plain "sunny" outfit.
void writeCatPack(const QString &folder)
{
    QDir().mkpath(folder);
    QJsonObject animations;
    for (const QString &name : NestManifest::requiredAnimations()) {
        // walk gets 8 frames, run gets 4 and every other required animation gets 2; only walk and
        // run, the two longer ones, receive a strideLength.
        const int length = name == QLatin1String("walk") ? 8 : name == QLatin1String("run") ? 4 : 2;
        QJsonArray frames;
        for (int i = 0; i < length; ++i)
            frames.append(i);
        QJsonObject animation{{QStringLiteral("frames"), frames}, {QStringLiteral("fps"), 10}, {QStringLiteral("loop"), true}};
        if (length != 2)
            animation.insert(QStringLiteral("strideLength"), 0.4);
        animations.insert(name, animation);
    }
    // The sheetImage arguments 4, 8 and 256 match the values the manifest below sets for columns,
    // frameCount and frameSize. run.png is built with 4 frames to match the run animation. The
    // marker pixels make the sunny and walk sheets differ in content from natural.png.
    writeFile(folder + QStringLiteral("/natural.png"), png(sheetImage(4, 8, 256)));
    writeFile(folder + QStringLiteral("/sunny.png"), png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.center(), Qt::yellow);
    })));
    writeFile(folder + QStringLiteral("/thumb.png"), png(sheetImage(1, 1, 64)));
    writeFile(folder + QStringLiteral("/walk.png"), png(sheetImage(4, 8, 256, [](QImage &sheet, int, const QRect &cell) {
        sheet.setPixelColor(cell.topLeft(), Qt::black);
    })));
    writeFile(folder + QStringLiteral("/run.png"), png(sheetImage(4, 4, 256)));
    const QJsonObject pack{
        {QStringLiteral("name"), QStringLiteral("Zell")},
        {QStringLiteral("species"), QStringLiteral("cat")},
        {QStringLiteral("frameSize"), 256},
        {QStringLiteral("columns"), 4},
        {QStringLiteral("frameCount"), 8},
        {QStringLiteral("mouth"), QJsonArray{0.6, 0.4}},
        {QStringLiteral("animations"), animations},
        {QStringLiteral("outfits"),
         QJsonObject{{QStringLiteral("natural"), QJsonObject{{QStringLiteral("name"), QStringLiteral("自然")},
                                                              {QStringLiteral("atlas"), QStringLiteral("natural.png")},
                                                              {QStringLiteral("thumbnail"), QStringLiteral("thumb.png")},
                                                              {QStringLiteral("leftWalk"), QStringLiteral("walk.png")},
                                                              {QStringLiteral("leftRun"), QStringLiteral("run.png")}}},
                     {QStringLiteral("sunny"), QJsonObject{{QStringLiteral("name"), QStringLiteral("晴天")},
                                                            {QStringLiteral("atlas"), QStringLiteral("sunny.png")},
                                                            {QStringLiteral("thumbnail"), QStringLiteral("thumb.png")}}}}}};
    writeFile(folder + QStringLiteral("/pack.json"), QJsonDocument(pack).toJson());
}

} // namespace

TEST(NestPackEndToEnd, DevelopmentServicePackIsPreparedDecodedAndCommitted)
{
    QTemporaryDir folder;
    writeCatPack(folder.filePath(QStringLiteral("packs/zell")));
    DevPackStore packs;
    // The test goes on only if loadFolder returns an empty list for the packs folder.
    ASSERT_EQ(packs.loadFolder(folder.filePath(QStringLiteral("packs"))), QStringList());
    // The lambda hands the world a constant, so whatever the world derives from it is the same on
    // every run.
    DevNestWorld world(packs, [] { return 800000000.0; });
    const QString owner = world.addAccount(QStringLiteral("主人"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = world.issueToken(owner);
    const QString pet = world.addPet(owner, QStringLiteral("zell"));
    QDir().mkpath(folder.filePath(QStringLiteral("hub")));
    DevServerOptions options;
    options.hubFolder = folder.filePath(QStringLiteral("hub"));
    DevNestServer server(world, options);
    // Port 0 lets the system pick a free port; bind returns the chosen one, and the client URL
    // below is built from it.
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.run(); });
    // Requests start only after the serving thread reports ready, so the first prepare cannot race
    // the server start.
    server.waitUntilReady();

    // The client is given the pack store's public key, so manifests the server signs with that key
    // verify.
    const NestConfiguration config{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), packs.publicKey(), true};
    const NestResources resources(folder.filePath(QStringLiteral("account/pets")), config);
    // Online mode with minimum revision 1 fetches the manifest and the sheets; manifest.json is
    // written only by the commit below.
    const NestReadyPack ready = pebbo::waitFor(
        resources.prepare(pet, QStringLiteral("natural"), token, 1, NestCacheMode::online, NestOutfitRule::orNatural));
    // Decoding runs on the thread pool, as the pet load does.
    const NestDecodedPack decoded =
        pebbo::waitFor(runDetached([ready] { return NestDecodedPack::decode(ready, std::nullopt); }));
    resources.commit(ready);

    EXPECT_EQ(ready.manifest.petId, pet);
    // The counts 8, 8 and 4 follow the frame counts the atlas and the two strips were built with.
    EXPECT_EQ(decoded.frames.size(), 8u);
    EXPECT_EQ(decoded.leftWalk.size(), 8u);
    EXPECT_EQ(decoded.leftRun.size(), 4u);
    for (const NestFrameList *list : {&decoded.frames, &decoded.leftWalk, &decoded.leftRun}) {
        for (const Image &image : *list)
            EXPECT_FALSE(decoded.hitMaskOf(image.get()).isEmpty());
    }
    const Image first = decoded.frames[0];
    // The expected opaque area is a 128-pixel square, inset 64 pixels from each side of the
    // 256-pixel frame.
    EXPECT_EQ(decoded.opaqueBoundsOf(first.get()), QRectF(64, 64, 128, 128));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("account/pets/%1/manifest.json").arg(pet))));

    // Another account's token sees nothing; with the service gone the committed pack still serves offline.
    const QString stranger = world.issueToken(world.addAccount(QStringLiteral("路人"), QStringLiteral("owner"),
                                                               QStringLiteral("stranger")));
    // The stranger's token belongs to a different account, so preparing the owner's pet with it
    // must throw.
    EXPECT_THROW(pebbo::waitFor(resources.prepare(pet, QStringLiteral("natural"), stranger, 1, NestCacheMode::online,
                                                  NestOutfitRule::orNatural)),
                 NestHTTPError);
    // stop comes before join, because join waits for run to return.
    server.stop();
    serving.join();
    // With the server gone, offline mode rebuilds the pack from the committed manifest.json and
    // the cached sheets, and the envelope bytes match the online ones exactly.
    const NestReadyPack offline = pebbo::waitFor(
        resources.prepare(pet, QStringLiteral("natural"), token, 1, NestCacheMode::offline, NestOutfitRule::orNatural));
    EXPECT_EQ(offline.envelope, ready.envelope);
    EXPECT_EQ(NestDecodedPack::decode(offline, std::nullopt).frames.size(), 8u);
}
