/*
 * Tests the dev service's hub web pages. It covers the page and its static files, and JSON sign-in
 * that returns a token and sets an HttpOnly nest_session cookie. It also covers sign-out, the
 * /nest/view data and thumbnail routes that read only that cookie, and the online plaza lawn page
 * with its request log. The helpers send a JSON login and build a Cookie header that puts the
 * session token after another cookie, so the service must pick nest_session out of several.
 */
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace pebbo;

namespace {

httplib::Result login(DevTestService &service, const QString &username, const QString &password)
{
    const QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    // Sent as JSON with no token; a wrong pair, an unknown name or empty fields get 401.
    return service.post("/nest/login", body);
}

httplib::Headers cookie(const QString &token)
{
    return {{"Cookie", "theme=light; nest_session=" + token.toStdString()}};
}

} // namespace

TEST(DevHubPage, BothHubAddressesServeThePageWithoutARedirect)
{
    DevTestService service;
    // Both addresses answer 200 with the page itself and no Location header.
    for (const char *address : {"/nest", "/nest/"}) {
        const httplib::Result page = service.get(address);
        ASSERT_EQ(page->status, 200) << address;
        EXPECT_FALSE(page->has_header("Location"));
        EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(page->body.find("Velko 小窝"), std::string::npos);
        EXPECT_NE(page->body.find("input type=\"checkbox\" name=\"remember\""), std::string::npos);
    }
    EXPECT_EQ(service.get("/nest/hub.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(service.get("/nest/hub.css")->status, 200);
    EXPECT_EQ(service.get("/nest/missing.js")->status, 404);
    // A path with an encoded .. segment gets 404, the same as a missing file.
    EXPECT_EQ(service.get("/nest/%2e%2e/CMakeLists.txt")->status, 404);
}

TEST(DevHubPage, SignInGivesATokenAndAnHttpOnlySessionCookie)
{
    DevTestService service;
    const QString id = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString password = service.world->account(id)->password;
    EXPECT_EQ(login(service, QStringLiteral("owner"), QStringLiteral("wrong-password"))->status, 401);
    EXPECT_EQ(login(service, QStringLiteral("nobody"), password)->status, 401);
    EXPECT_EQ(login(service, QString(), QString())->status, 401);
    // A form post from another site cannot sign in: only JSON is taken.
    EXPECT_EQ(service.client->Post("/nest/login", "username=owner&password=" + password.toStdString(),
                                   "application/x-www-form-urlencoded")->status, 400);

    const httplib::Result signedIn = login(service, QStringLiteral("owner"), password);
    ASSERT_EQ(signedIn->status, 200);
    const QString token = DevTestService::json(signedIn).value(QStringLiteral("token")).toString();
    // The token is 64 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
    const QString setCookie = QString::fromStdString(signedIn->get_header_value("Set-Cookie"));
    EXPECT_TRUE(setCookie.startsWith(QStringLiteral("nest_session=") + token + QLatin1Char(';')));
    EXPECT_TRUE(setCookie.contains(QStringLiteral("HttpOnly")));
    EXPECT_TRUE(setCookie.contains(QStringLiteral("Path=/;")));
    // Max-Age is in seconds, so 2592000 keeps the cookie for 30 days.
    EXPECT_TRUE(setCookie.contains(QStringLiteral("Max-Age=2592000")));
    // The same token also works as a bearer token on the API.
    EXPECT_EQ(service.get("/api/nest/state", token)->status, 200);

    // Signing out on the page ends that session token.
    const httplib::Result out = service.client->Post("/nest/logout", cookie(token), "{}", "application/json");
    EXPECT_EQ(out->status, 200);
    // Max-Age=0 tells the browser to drop the cookie, and the page-made token is refused
    // afterwards.
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(service.get("/api/nest/state", token)->status, 401);
}

TEST(DevHubPage, TheViewReadsTheSessionCookieAndNothingElse)
{
    DevTestService service;
    const QString id = service.world->addAccount(QStringLiteral("管理员"), QStringLiteral("admin"), QStringLiteral("admin"));
    const QString other = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(id);
    const QString pet = service.world->addPet(other, QStringLiteral("pebbo"));
    const QString hidden = service.world->addPet(other, QStringLiteral("zell"));
    // Both pets belong to the other account. Only pet is added as the admin's test pet, which the
    // thumbnail checks below rely on.
    service.world->addTestPet(id, pet);

    EXPECT_EQ(service.get("/nest/view")->status, 401);
    // The same token sent as a bearer header is refused; only the cookie opens the view.
    EXPECT_EQ(service.get("/nest/view", token)->status, 401);
    const httplib::Result view = service.client->Get("/nest/view", cookie(token));
    ASSERT_EQ(view->status, 200);
    const QJsonObject object = DevTestService::json(view);
    EXPECT_EQ(object.value(QStringLiteral("account")).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    const QJsonObject testPet = object.value(QStringLiteral("testPets")).toArray().at(0).toObject();
    EXPECT_EQ(testPet.value(QStringLiteral("id")).toString(), pet);
    // The test pet is listed with 4 outfits.
    EXPECT_EQ(testPet.value(QStringLiteral("outfits")).toArray().size(), 4);

    const httplib::Result picture = service.client->Get("/nest/thumb/" + pet.toStdString() + "/stripe", cookie(token));
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    // The pet that is not one of this account's test pets gets 404, and so does an outfit name the
    // pet lacks.
    EXPECT_EQ(service.client->Get("/nest/thumb/" + hidden.toStdString() + "/natural", cookie(token))->status, 404);
    EXPECT_EQ(service.client->Get("/nest/thumb/" + pet.toStdString() + "/cape", cookie(token))->status, 404);
    // Signing out with an account token (not one the page made) clears the cookie but keeps the token.
    service.client->Post("/nest/logout", cookie(token), "{}", "application/json");
    EXPECT_EQ(service.get("/api/nest/state", token)->status, 200);
}

TEST(DevHubPage, TheOnlinePlazaLawnIsServedAndALeaveIsLoggedWithItsClient)
{
    QTemporaryDir logs;
    DevServerOptions options;
    // The request log is written to a file inside a temporary folder.
    options.logPath = logs.filePath(QStringLiteral("requests.log"));
    DevTestService service(options);
    const httplib::Result lawn = service.get("/nest/online-plaza");
    ASSERT_EQ(lawn->status, 200);
    EXPECT_EQ(lawn->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(lawn->body.find("/nest/online-plaza.js"), std::string::npos);
    EXPECT_EQ(service.get("/nest/online-plaza.js")->status, 200);

    const QString id = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
    const QString token = service.world->issueToken(id);
    const QString client = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QJsonObject leave{{QStringLiteral("action"), QStringLiteral("leave")}, {QStringLiteral("client"), client}};
    ASSERT_EQ(service.post("/api/nest/plaza/action", leave, token)->status, 200);
    // Another request's line names no client.
    ASSERT_EQ(service.get("/api/nest/state", token)->status, 200);

    QMap<QString, QJsonObject> lines;
    // Entries are keyed by path, so a later entry for the same path replaces an earlier one.
    for (const QJsonObject &entry : DevTestService::logLines(options.logPath, 4))
        lines.insert(entry.value(QStringLiteral("path")).toString(), entry);
    EXPECT_EQ(lines.value(QStringLiteral("/api/nest/plaza/action")).value(QStringLiteral("client")).toString(), client);
    EXPECT_FALSE(lines.value(QStringLiteral("/api/nest/state")).contains(QStringLiteral("client")));
    // The action's log line records the client but not the token.
    EXPECT_FALSE(lines.value(QStringLiteral("/api/nest/plaza/action")).contains(QStringLiteral("token")));
}
