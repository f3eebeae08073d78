#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace pebbo;

namespace {

httplib::Headers cookie(const QString &token)
{
    return {{"Cookie", "nest_session=" + token.toStdString()}};
}

httplib::Result hubPost(DevTestService &service, const std::string &path, const QJsonObject &body, const QString &token)
{
    return service.client->Post(path, cookie(token), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                "application/json");
}

} // namespace

TEST(DevRefusal, ParsesMethodPathAndStatus)
{
    struct Case {
        const char *text;
        bool valid;
        const char *method;
        const char *path;
        int status;
    };
    const Case cases[] = {
        {"POST:/api/nest/letters/*/read:503", true, "POST", "/api/nest/letters/*/read", 503},
        {"GET:/api/nest/state:500", true, "GET", "/api/nest/state", 500},
        {"POST:/api/nest/speech", false, "", "", 0},
        {"POST:api/nest/speech:503", false, "", "", 0},
        {":/api/nest/state:503", false, "", "", 0},
        {"GET:/api/nest/state:abc", false, "", "", 0},
        {"GET:/api/nest/state:99", false, "", "", 0},
        {"GET:/api/nest/state:600", false, "", "", 0},
    };
    for (const Case &c : cases) {
        const std::optional<DevRefusal> refusal = DevRefusal::parse(QString::fromUtf8(c.text));
        ASSERT_EQ(refusal.has_value(), c.valid) << c.text;
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->method, QString::fromUtf8(c.method));
        EXPECT_EQ(refusal->path, QString::fromUtf8(c.path));
        EXPECT_EQ(refusal->status, c.status);
    }
    const DevRefusal read = *DevRefusal::parse(QStringLiteral("POST:/api/nest/letters/*/read:503"));
    EXPECT_TRUE(read.matches(QStringLiteral("POST"), QStringLiteral("/api/nest/letters/0123/read")));
    EXPECT_FALSE(read.matches(QStringLiteral("GET"), QStringLiteral("/api/nest/letters/0123/read")));
    EXPECT_FALSE(read.matches(QStringLiteral("POST"), QStringLiteral("/api/nest/letters//read")));
    EXPECT_FALSE(read.matches(QStringLiteral("POST"), QStringLiteral("/api/nest/letters/a/b/read")));
    EXPECT_FALSE(read.matches(QStringLiteral("POST"), QStringLiteral("/api/nest/letters/0123/read/x")));
}

TEST(DevRefusal, ARefusedRequestChangesNothingAndIsLogged)
{
    QTemporaryDir logs;
    DevServerOptions options;
    options.logPath = logs.filePath(QStringLiteral("requests.log"));
    options.refusals = {*DevRefusal::parse(QStringLiteral("POST:/api/nest/letters/*/read:503"))};
    DevTestService service(options);
    const QString owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(owner);
    const QString pet = service.world->addPet(owner, QStringLiteral("pebbo"));
    const QString letter = service.world->addLetter(pet, QStringLiteral("回来啦"), QStringLiteral("阿树"));

    EXPECT_EQ(service.post("/api/nest/letters/" + letter.toStdString() + "/read", {}, token)->status, 503);
    EXPECT_FALSE(service.world->letters().first().readAt);
    // Refused before the login is even looked at; other requests go on as ever.
    EXPECT_EQ(service.post("/api/nest/letters/" + letter.toStdString() + "/read", {}, QStringLiteral("nobody"))->status, 503);
    EXPECT_EQ(service.get("/api/nest/state", token)->status, 200);

    const QList<QJsonObject> lines = DevTestService::logLines(options.logPath, 3);
    ASSERT_EQ(lines.size(), 3);
    QStringList refused;
    for (const QJsonObject &line : std::as_const(lines)) {
        if (line.value(QStringLiteral("path")).toString() == "/api/nest/letters/" + letter + "/read") {
            EXPECT_EQ(line.value(QStringLiteral("status")).toInt(), 503);
            refused.append(line.value(QStringLiteral("account")).toString());
        }
    }
    refused.sort();
    EXPECT_EQ(refused, (QStringList{QString(), QStringLiteral("小满")}));
}

TEST(DevReleaseNotice, TheViewCarriesTheNoticeOnlyWhenOneIsGiven)
{
    const QJsonObject notice{{QStringLiteral("id"), QStringLiteral("client:0.7.1:71")}, {QStringLiteral("kind"), QStringLiteral("client")},
                             {QStringLiteral("version"), QStringLiteral("0.7.1")}, {QStringLiteral("build"), QStringLiteral("71")}};
    for (const bool given : {false, true}) {
        DevServerOptions options;
        if (given)
            options.releaseNotice = notice;
        DevTestService service(options);
        const QString owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
        const QJsonObject view = DevTestService::json(service.client->Get("/nest/view", cookie(service.world->issueToken(owner))));
        EXPECT_EQ(view.contains(QStringLiteral("releaseNotice")), given);
        if (given) {
            EXPECT_EQ(view.value(QStringLiteral("releaseNotice")).toObject(), notice);
        }
        EXPECT_EQ(view.value(QStringLiteral("account")).toObject().value(QStringLiteral("id")).toString(), owner);
    }
}

TEST(DevHubSocial, AHostBefriendsInvitesAndSendsAGuestHomeWithALetter)
{
    DevTestService service;
    DevNestWorld &world = *service.world;
    const QString owner = world.addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString host = world.addAccount(QStringLiteral("阿树"), QStringLiteral("owner"), QStringLiteral("host"));
    const QString ownerToken = world.issueToken(owner);
    const QString hostToken = world.issueToken(host);
    const QString dog = world.addPet(owner, QStringLiteral("pebbo"), QStringLiteral("豆豆"));

    // The page needs its cookie, and JSON: a form from another site cannot post.
    EXPECT_EQ(service.post("/nest/friends/code", {})->status, 401);
    EXPECT_EQ(service.client->Post("/nest/friends/code", cookie(hostToken), "", "application/x-www-form-urlencoded")->status, 400);
    const httplib::Result code = hubPost(service, "/nest/friends/code", {}, hostToken);
    ASSERT_EQ(code->status, 200);
    const QString friendCode = DevTestService::json(code).value(QStringLiteral("code")).toString();
    const httplib::Result accepted = hubPost(service, "/nest/friends/accept", {{QStringLiteral("code"), friendCode}}, ownerToken);
    ASSERT_EQ(accepted->status, 200);

    // The host's view lists the friend and the friend's pets.
    const QJsonObject view = DevTestService::json(service.client->Get("/nest/view", cookie(hostToken)));
    const QJsonArray friends = view.value(QStringLiteral("friends")).toArray();
    ASSERT_EQ(friends.size(), 1);
    EXPECT_EQ(friends.at(0).toObject().value(QStringLiteral("nickname")).toString(), QStringLiteral("小满"));
    const QJsonObject listed = friends.at(0).toObject().value(QStringLiteral("pets")).toArray().at(0).toObject();
    EXPECT_EQ(listed.value(QStringLiteral("id")).toString(), dog);
    EXPECT_EQ(listed.value(QStringLiteral("name")).toString(), QStringLiteral("豆豆"));

    const httplib::Result invited =
        hubPost(service, "/nest/visits", {{QStringLiteral("owner"), owner}, {QStringLiteral("pets"), QJsonArray{dog}}}, hostToken);
    ASSERT_EQ(invited->status, 201);
    const QString visit = DevTestService::json(invited).value(QStringLiteral("id")).toString();
    ASSERT_EQ(service.post("/api/nest/visits/" + visit.toStdString() + "/accept", {}, ownerToken)->status, 200);

    const std::string back = "/nest/visits/" + visit.toStdString() + "/return";
    EXPECT_EQ(hubPost(service, back, {{QStringLiteral("pet"), dog}}, ownerToken)->status, 404);
    const httplib::Result returned =
        hubPost(service, back, {{QStringLiteral("pet"), dog}, {QStringLiteral("message"), QStringLiteral("下次再来玩")}}, hostToken);
    ASSERT_EQ(returned->status, 200);
    const QList<DevLetter> letters = world.letters();
    ASSERT_EQ(letters.size(), 1);
    EXPECT_EQ(letters.first().pet, dog);
    EXPECT_EQ(letters.first().body, QStringLiteral("下次再来玩"));
    EXPECT_EQ(letters.first().senderName, QStringLiteral("阿树"));
    EXPECT_EQ(world.visit(visit)->state, QStringLiteral("ended"));
}
