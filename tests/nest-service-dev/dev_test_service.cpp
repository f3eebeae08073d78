#include "dev_test_service.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace pebbo {

namespace {

void writePicture(const QString &path, int shade)
{
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(QColor::fromHsv(shade % 360, 200, 220));
    image.save(path, "PNG");
}

} // namespace

void writeTestPack(const QString &folder, const QString &name, const QString &species, const QStringList &outfits,
                   bool leftStrips)
{
    QDir().mkpath(folder);
    static int shade = 0;
    QJsonObject animations;
    for (const char *animation : {"sit", "lie", "sleep", "walk", "run", "belly", "stretch"})
        animations.insert(QLatin1String(animation), QJsonObject{{QStringLiteral("frames"), QJsonArray{0}},
                                                                {QStringLiteral("fps"), 8},
                                                                {QStringLiteral("loop"), true}});
    QJsonObject clothes;
    for (const QString &outfit : outfits) {
        QJsonObject entry{{QStringLiteral("name"), outfit + QStringLiteral("装")},
                          {QStringLiteral("atlas"), outfit + QStringLiteral(".png")},
                          {QStringLiteral("thumbnail"), outfit + QStringLiteral("-thumb.png")}};
        writePicture(QDir(folder).filePath(outfit + QStringLiteral(".png")), shade += 23);
        writePicture(QDir(folder).filePath(outfit + QStringLiteral("-thumb.png")), shade += 23);
        if (leftStrips && outfit == QLatin1String("natural")) {
            entry.insert(QStringLiteral("leftWalk"), QStringLiteral("natural-left-walk.png"));
            entry.insert(QStringLiteral("leftRun"), QStringLiteral("natural-left-run.png"));
            writePicture(QDir(folder).filePath(QStringLiteral("natural-left-walk.png")), shade += 23);
            writePicture(QDir(folder).filePath(QStringLiteral("natural-left-run.png")), shade += 23);
        }
        clothes.insert(outfit, entry);
    }
    const QJsonObject pack{{QStringLiteral("name"), name},
                           {QStringLiteral("species"), species},
                           {QStringLiteral("frameSize"), 256},
                           {QStringLiteral("columns"), 4},
                           {QStringLiteral("frameCount"), 1},
                           {QStringLiteral("mouth"), QJsonArray{0.7, 0.4}},
                           {QStringLiteral("animations"), animations},
                           {QStringLiteral("outfits"), clothes}};
    QFile file(QDir(folder).filePath(QStringLiteral("pack.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(pack).toJson());
}

DevTestService::DevTestService(DevServerOptions options)
{
    const QString packsFolder = folder.filePath(QStringLiteral("packs"));
    writeTestPack(packsFolder + QStringLiteral("/pebbo"), QStringLiteral("Pebbo"), QStringLiteral("dog"),
                  {QStringLiteral("natural"), QStringLiteral("sunny"), QStringLiteral("strawberry"),
                   QStringLiteral("stripe")},
                  true);
    writeTestPack(packsFolder + QStringLiteral("/zell"), QStringLiteral("Zell"), QStringLiteral("cat"),
                  {QStringLiteral("natural")});
    packs.loadFolder(packsFolder);
    world = std::make_unique<DevNestWorld>(packs, [this] { return m_now.load(); });
    if (options.hubFolder.isEmpty())
        options.hubFolder = QStringLiteral(PEBBO_NEST_SERVICE_HUB_DIR);
    server = std::make_unique<DevNestServer>(*world, options);
    port = server->bind("127.0.0.1", 0);
    m_thread = std::thread([this] { server->run(); });
    server->waitUntilReady();
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(false);
}

DevTestService::~DevTestService()
{
    server->stop();
    m_thread.join();
}

httplib::Result DevTestService::get(const std::string &path, const QString &token)
{
    httplib::Headers headers;
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    return client->Get(path, headers);
}

httplib::Result DevTestService::post(const std::string &path, const QJsonObject &body, const QString &token)
{
    httplib::Headers headers;
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    return client->Post(path, headers, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
}

QJsonObject DevTestService::json(const httplib::Result &result)
{
    if (!result)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

QList<QJsonObject> DevTestService::logLines(const QString &path, int count)
{
    QList<QJsonObject> lines;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        lines.clear();
        QFile log(path);
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : log.readAll().split('\n')) {
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        if (lines.size() >= count || waited.elapsed() > 5000)
            break;
        QThread::msleep(10);
    }
    return lines;
}

} // namespace pebbo
