#include "dev_scenario.h"
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

using namespace pebbo;

namespace {

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The program itself, started as a person or a check run would start it.
struct RunningService {
    QTemporaryDir folder;
    QProcess process;
    QString origin;

    explicit RunningService(const QStringList &extra)
    {
        writeTestPack(folder.filePath(QStringLiteral("packs/pebbo")), QStringLiteral("Pebbo"), QStringLiteral("dog"),
                      {QStringLiteral("natural"), QStringLiteral("sunny"), QStringLiteral("strawberry"), QStringLiteral("stripe")});
        process.start(QStringLiteral(PEBBO_NEST_SERVICE_BINARY),
                      QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--packs"),
                                  folder.filePath(QStringLiteral("packs"))} + extra);
        if (process.waitForReadyRead(10000))
            origin = QJsonDocument::fromJson(process.readLine()).object().value(QStringLiteral("origin")).toString();
    }
    ~RunningService()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

TEST(DevServiceProgram, WritesItsFixturesPrivatelyAndKeepsTokensOutOfEverythingElse)
{
    QTemporaryDir out;
    const QString log = out.filePath(QStringLiteral("requests.log"));
    RunningService service({QStringLiteral("--out"), out.path(), QStringLiteral("--scenario"), QStringLiteral("integration"),
                            QStringLiteral("--log"), log});
    ASSERT_FALSE(service.origin.isEmpty());
    const QUrl origin(service.origin);
    EXPECT_EQ(origin.host(), QStringLiteral("127.0.0.1"));

    const QJsonObject info = readJson(out.filePath(QStringLiteral("service-info.json")));
    EXPECT_EQ(info.value(QStringLiteral("port")).toInt(), origin.port());
    EXPECT_EQ(QByteArray::fromBase64(info.value(QStringLiteral("publicKey")).toString().toLatin1()).size(), 32);
    const QJsonObject fixture = readJson(out.filePath(QStringLiteral("fixtures/integration.json")));
    const QString token = fixture.value(QStringLiteral("token")).toString();
    const QString friendToken = fixture.value(QStringLiteral("friend")).toObject().value(QStringLiteral("token")).toString();
    ASSERT_EQ(token.size(), 64);
    const QJsonObject accounts = readJson(out.filePath(QStringLiteral("fixtures/accounts.json")));
    const QString password = accounts.value(QStringLiteral("accounts")).toArray().at(0).toObject().value(QStringLiteral("password")).toString();

    httplib::Client client("127.0.0.1", origin.port());
    const httplib::Headers bearer{{"Authorization", "Bearer " + token.toStdString()}};
    EXPECT_EQ(client.Get("/api/nest/state", bearer)->status, 200);
    EXPECT_EQ(client.Get("/api/nest/state", {{"Authorization", "Bearer " + friendToken.toStdString()}})->status, 200);
    EXPECT_EQ(client.Get("/api/nest/state", {{"Authorization", "Bearer wrong"}})->status, 401);
    const httplib::Result login = client.Post("/nest/login", "{\"username\":\"owner\",\"password\":\"" + password.toStdString() + "\"}",
                                              "application/json");
    ASSERT_EQ(login->status, 200);
    const QString session = QJsonDocument::fromJson(QByteArray::fromStdString(login->body)).object().value(QStringLiteral("token")).toString();
    EXPECT_EQ(client.Get("/nest/view", {{"Cookie", "nest_session=" + session.toStdString()}})->status, 200);

    service.process.terminate();
    ASSERT_TRUE(service.process.waitForFinished(10000));
    EXPECT_EQ(service.process.exitCode(), 0);
    const QByteArray output = service.process.readAll() + service.process.readAllStandardError();

    // The log holds one line per request with the account's name, never a token or a password.
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    // Requests on different connections may finish in any order, so the lines are compared as a set.
    QStringList entries;
    for (const QByteArray &line : logFile.readAll().trimmed().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(entry.keys(), (QStringList{QStringLiteral("account"), QStringLiteral("method"), QStringLiteral("path"),
                                             QStringLiteral("status")}));
        entries.append(QStringLiteral("%1 %2 %3 %4").arg(entry.value(QStringLiteral("method")).toString(),
                                                         entry.value(QStringLiteral("path")).toString(),
                                                         entry.value(QStringLiteral("account")).toString())
                           .arg(entry.value(QStringLiteral("status")).toInt()));
    }
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("GET /api/nest/state  401"), QStringLiteral("GET /api/nest/state 小满 200"),
                                    QStringLiteral("GET /api/nest/state 阿树 200"), QStringLiteral("GET /nest/view 小满 200"),
                                    QStringLiteral("POST /nest/login  200")}));

    // Secrets appear in the fixture files only; those files and their folders are private.
    const QStringList secrets{token, friendToken, session, password};
    QDirIterator files(out.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int fixtures = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray content = file.readAll();
        const bool isFixture = path.contains(QStringLiteral("/fixtures/"));
        fixtures += isFixture;
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << qPrintable(path);
        if (isFixture)
            continue;
        for (const QString &secret : secrets)
            EXPECT_FALSE(content.contains(secret.toLatin1())) << qPrintable(path);
    }
    EXPECT_EQ(fixtures, 3);
    EXPECT_EQ(QFileInfo(out.filePath(QStringLiteral("fixtures"))).permissions() & QFileDevice::ExeOther, 0);
    for (const QString &secret : secrets)
        EXPECT_FALSE(output.contains(secret.toLatin1()));
}

TEST(DevServiceProgram, ListensOnlyOnTheLoopbackAddress)
{
    struct Case {
        const char *listen;
        int exitCode;
    };
    for (const Case &test : {Case{"0.0.0.0:0", 2}, Case{"localhost:0", 2}, Case{"127.0.0.1:99999", 2}}) {
        QProcess process;
        process.start(QStringLiteral(PEBBO_NEST_SERVICE_BINARY), {QStringLiteral("--listen"), QLatin1String(test.listen)});
        ASSERT_TRUE(process.waitForFinished(10000)) << test.listen;
        EXPECT_EQ(process.exitCode(), test.exitCode) << test.listen;
    }
}

TEST(DevServiceProgram, TheLoadingScenarioWritesTheDownloadFixtureItsRunLooksFor)
{
    QTemporaryDir out;
    RunningService service({QStringLiteral("--out"), out.path(), QStringLiteral("--scenario"), QStringLiteral("loading")});
    ASSERT_FALSE(service.origin.isEmpty());
    // The run derives the download fixture from its own fixture's path: two folders up, then ".local/...".
    const QString fixture = out.filePath(QStringLiteral("fixtures/loading.json"));
    const QString derived = QFileInfo(QFileInfo(fixture).path()).path() + QStringLiteral("/.local/rework-0.9.1/download-fixture.json");
    const QJsonObject download = readJson(derived);
    EXPECT_TRUE(download.value(QLatin1String(DevScenario::markerKey)).toBool());
    EXPECT_EQ(download.value(QStringLiteral("origin")).toString(), service.origin);
    httplib::Client client("127.0.0.1", QUrl(service.origin).port());
    EXPECT_EQ(client.Get("/api/nest/files/valid", {{"Authorization", "Bearer quietmoss"}})->body.size(), 32768u);
}
