/*
 * Provides a self-contained development service for tests. writeDesktopPack draws PNG sheets and
 * writes a pack.json; the constructor writes the "bean" and "mochi" packs into a temporary folder,
 * loads them and any extra pack folders, and builds a DevNestWorld whose time is the atomic `now`.
 * It then runs a DevNestServer on its own thread at a free loopback port. The other helpers act on
 * the world directly, read the server's request log, or sign and decode a pack the way a download
 * would. The destructor stops the server and joins the thread before the members are torn down.
 */
#include "nest_desktop_service.h"

#include "core/nest_manifest.h"

#include <QColor>
#include <stdexcept>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace pebbo::testing {

namespace {

void writeAtlas(const QString &path, int hue)
{
    // The 1024 by 256 sheet is four 256-point frames in one row, matching frameSize 256, columns 4
    // and frameCount 4 in pack.json.
    QImage atlas(1024, 256, QImage::Format_RGBA8888);
    atlas.fill(Qt::transparent);
    QPainter painter(&atlas);
    // Each frame is a 128 by 160 block inset 64 points; the hue steps 20 per frame, so a hue of
    // 100 paints 100, 120, 140 and 160.
    for (int frame = 0; frame < 4; ++frame)
        painter.fillRect(QRect(frame * 256 + 64, 64, 128, 160), QColor::fromHsv((hue + 20 * frame) % 360, 200, 220));
    painter.end();
    atlas.save(path, "PNG");
}

void writeThumbnail(const QString &path, int hue)
{
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(QColor::fromHsv(hue % 360, 120, 240));
    image.save(path, "PNG");
}

} // namespace

void writeDesktopPack(const QString &folder, const QString &name, const QString &species, const QStringList &outfits)
{
    QDir().mkpath(folder);
    QJsonObject animations;
    QStringList names = NestManifest::requiredAnimations();
    names << QStringLiteral("toy") << QStringLiteral("paw") << QStringLiteral("lick");
    for (const QString &animation : std::as_const(names)) {
        // Only walk and run get four frames, so they visibly change; every other animation holds
        // frame 0, and all loop at 8 fps.
        const bool moving = animation == QLatin1String("walk") || animation == QLatin1String("run");
        animations.insert(animation, QJsonObject{{QStringLiteral("frames"), moving ? QJsonArray{0, 1, 2, 3} : QJsonArray{0}},
                                                 {QStringLiteral("fps"), 8},
                                                 {QStringLiteral("loop"), true}});
    }
    QJsonObject clothes;
    // The hue starts from a hash of the name and moves 47 before each outfit is drawn, so a start
    // of 10 gives 57, 104 and 151 (taken modulo 360 when painted).
    int hue = int(qHash(name) % 360);
    for (const QString &outfit : outfits) {
        hue += 47;
        writeAtlas(QDir(folder).filePath(outfit + QStringLiteral(".png")), hue);
        writeThumbnail(QDir(folder).filePath(outfit + QStringLiteral("-thumb.png")), hue);
        // "natural" is shown as 原色 and every other outfit as its id plus 装, e.g. "sunny装".
        clothes.insert(outfit, QJsonObject{{QStringLiteral("name"), outfit == QLatin1String("natural")
                                                                        ? QStringLiteral("原色")
                                                                        : outfit + QStringLiteral("装")},
                                           {QStringLiteral("atlas"), outfit + QStringLiteral(".png")},
                                           {QStringLiteral("thumbnail"), outfit + QStringLiteral("-thumb.png")}});
    }
    const QJsonObject pack{{QStringLiteral("name"), name},
                           {QStringLiteral("species"), species},
                           {QStringLiteral("frameSize"), 256},
                           {QStringLiteral("columns"), 4},
                           {QStringLiteral("frameCount"), 4},
                           {QStringLiteral("mouth"), QJsonArray{0.7, 0.4}},
                           {QStringLiteral("animations"), animations},
                           {QStringLiteral("outfits"), clothes}};
    QFile file(QDir(folder).filePath(QStringLiteral("pack.json")));
    // The result of open() is not checked.
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(pack).toJson());
}

NestDesktopService::NestDesktopService(double paceSeconds, const QStringList &extraPacks)
{
    const QString packsFolder = folder.filePath(QStringLiteral("packs"));
    writeDesktopPack(packsFolder + QStringLiteral("/bean"), QStringLiteral("Bean"), QStringLiteral("dog"),
                     {QStringLiteral("natural"), QStringLiteral("sunny"), QStringLiteral("stripe")});
    writeDesktopPack(packsFolder + QStringLiteral("/mochi"), QStringLiteral("Mochi"), QStringLiteral("cat"),
                     {QStringLiteral("natural")});
    packs.loadFolder(packsFolder);
    for (const QString &extra : extraPacks) {
        QString error;
        // A failing extra folder throws with the store's error text, so construction stops before
        // any server starts.
        if (!packs.loadPack(extra, &error))
            throw std::runtime_error(error.toStdString());
    }
    // The world reads `now` on every call; it is atomic because the server thread reads it while
    // the test writes it.
    world = std::make_unique<DevNestWorld>(packs, [this] { return now.load(); });
    DevServerOptions options;
    options.hubFolder = folder.filePath(QStringLiteral("hub"));
    options.filePaceSeconds = paceSeconds;
    // count() reads this same file.
    options.logPath = folder.filePath(QStringLiteral("requests.log"));
    server = std::make_unique<DevNestServer>(*world, options);
    // Binding port 0 lets the system choose a port; bind returns it, and origin() formats it.
    port = server->bind("127.0.0.1", 0);
    m_thread = std::thread([this] { server->run(); });
    // Waiting here means no request can reach the server before it is ready.
    server->waitUntilReady();
}

NestDesktopService::~NestDesktopService()
{
    server->stop();
    m_thread.join();
}

QPair<QString, QString> NestDesktopService::account(const QString &nickname, const QString &role)
{
    // The nickname is passed as the third argument as well.
    const QString id = world->addAccount(nickname, role, nickname);
    return {id, world->issueToken(id)};
}

NestDecodedPack NestDesktopService::decode(const QString &packName, const QString &petID, const QString &outfit)
{
    const DevPack *pack = packs.pack(packName);
    NestReadyPack ready;
    // The manifest is signed for revision 1 and verified against the same pet id and revision, so
    // the two calls must agree.
    ready.envelope = packs.signedManifest(*pack, petID, 1, pack->displayName);
    ready.manifest = NestManifest::verify(ready.envelope, packs.publicKey(), petID, 1);
    ready.outfit = outfit;
    const NestAsset atlas = ready.manifest.outfits.value(outfit).atlas;
    // The sheet is written under its sha256 in the service folder, and ready.atlas points decode
    // at that file.
    ready.atlas = folder.filePath(atlas.sha256 + QStringLiteral(".png"));
    QFile file(ready.atlas);
    file.open(QIODevice::WriteOnly);
    file.write(packs.asset(atlas.id)->bytes);
    file.close();
    return NestDecodedPack::decode(ready, std::nullopt);
}

int NestDesktopService::count(const QString &method, const QString &path) const
{
    QFile file(folder.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int found = 0;
    // Each line is parsed on its own; blank or broken lines become empty objects and match
    // nothing.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("method")).toString() == method &&
            entry.value(QStringLiteral("path")).toString() == path)
            ++found;
    }
    return found;
}

QString NestDesktopService::visit(const QString &ownerID, const QString &hostID, const QStringList &pets)
{
    // The two accounts are made friends first; the host creates the visit, its id is read from the
    // reply body, and the owner accepts it.
    world->makeFriends(ownerID, hostID);
    const DevReply created = world->createVisit(
        hostID, QJsonObject{{QStringLiteral("owner"), ownerID}, {QStringLiteral("pets"), QJsonArray::fromStringList(pets)}});
    const QString id = QJsonDocument::fromJson(created.body).object().value(QStringLiteral("id")).toString();
    world->acceptVisit(ownerID, id, QJsonObject());
    return id;
}

} // namespace pebbo::testing
