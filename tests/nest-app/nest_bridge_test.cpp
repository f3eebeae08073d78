/*
 * Tests the delegate's side of the hub page messages and its launch, with no service reachable.
 * Messages pass through bridge().receive, which accepts only objects with a known text action from
 * the main frame of the configured origin. A status reply is the sign that a message was accepted.
 * Sign-in keeps the token, and optionally the remembered login, in a scripted in-memory keychain.
 * That keychain is the shared fixture member keychain, replaced and installed with
 * setStoreForTesting before each launch that must start from an empty store. Later tests cover the
 * status defaults, the update path, the status menu, the hub window and launches that stop early.
 */
#include "nest_app_fixture.h"

#include "nest-app/nest_bridge.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-app/nest_updates.h"
#include "platform/alerts.h"
#include "nest-service/nest_keychain.h"
#include "nest-service/nest_saved_login.h"

#include <QJsonArray>
#include <QMainWindow>

namespace pebbo::testing {
namespace {

class NestBridgeTest : public NestAppFixture {
protected:
    // A keychain-using launch: outside check mode and outside the development configuration, on an
    // https origin nothing listens on, so refreshes fail at once without leaving this machine.
    void launchSigningIn(QStringList arguments = {}, bool development = false)
    {
        // Port 9 on the loopback address, so each refresh fails at once.
        LaunchOptions options;
        options.origin = QStringLiteral("https://127.0.0.1:9");
        options.development = development;
        options.arguments = arguments;
        launch(options);
        // The launch's keychain read goes first.
        pump(50);
    }

    // Posts as the origin's main frame at /nest/ unless a test passes another frame.
    void post(const QJsonObject &message, bool mainFrame = true,
              const QUrl &frame = QUrl(QStringLiteral("https://127.0.0.1:9/nest/")))
    {
        delegate->bridge().receive(message, mainFrame, frame);
    }

    QJsonObject signIn(const QString &sessionToken) const
    {
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("session")},
                           {QStringLiteral("token"), sessionToken}};
    }

    std::optional<QByteArray> item(const QString &account) const
    {
        // Reads an item straight from the scripted keychain's memory under the service name.
        return keychain->memory.item(NestKeychain::service(), account);
    }

    void storeSavedLogin()
    {
        // Blocks until the old remembered login is written, so later steps see it already stored.
        pebbo::waitFor(NestKeychain::saveData(NestSavedLogin{QStringLiteral("old"), QStringLiteral("old-password")}.toJson(),
                                       NestKeychain::savedLoginAccount));
    }
};

TEST_F(NestBridgeTest, AcceptsOnlyObjectsWithAnActionFromTheOriginsMainFrame)
{
    launchSigningIn();
    struct Case {
        const char *name;
        QJsonValue body;
        bool mainFrame;
        const char *frame;
        bool accepted;
    };
    const QJsonObject dnd{{QStringLiteral("action"), QStringLiteral("dnd")}};
    const QList<Case> cases{
        {"main frame of the origin", dnd, true, "https://127.0.0.1:9/nest/", true},
        {"subframe", dnd, false, "https://127.0.0.1:9/nest/", false},
        {"other port", dnd, true, "https://127.0.0.1:10/nest/", false},
        {"other scheme", dnd, true, "http://127.0.0.1:9/nest/", false},
        {"no object", QJsonValue(QStringLiteral("dnd")), true, "https://127.0.0.1:9/nest/", false},
        {"a list", QJsonArray{dnd}, true, "https://127.0.0.1:9/nest/", false},
        {"no action", QJsonObject{{QStringLiteral("petId"), QStringLiteral("x")}}, true, "https://127.0.0.1:9/nest/", false},
        {"action not a text", QJsonObject{{QStringLiteral("action"), 1}}, true, "https://127.0.0.1:9/nest/", false},
        {"unknown action", QJsonObject{{QStringLiteral("action"), QStringLiteral("dance")}}, true,
         "https://127.0.0.1:9/nest/", false},
    };
    for (const Case &c : cases) {
        // Messages are cleared per case, so a status reply can only come from that case's message.
        clearMessages();
        delegate->bridge().receive(c.body, c.mainFrame, QUrl(QString::fromUtf8(c.frame)));
        // A dnd message triggers a status reply only when the bridge accepts it.
        EXPECT_EQ(lastStatus().has_value(), c.accepted) << c.name;
    }
}

TEST_F(NestBridgeTest, AnImplicitPortMatchesTheSchemesDefault)
{
    LaunchOptions options;
    options.origin = QStringLiteral("https://nest.example.com");
    options.development = false;
    launch(options);
    const QJsonObject dnd{{QStringLiteral("action"), QStringLiteral("dnd")}};
    // An origin without a port matches a frame that spells out 443, the https default, but not
    // 8443.
    post(dnd, true, QUrl(QStringLiteral("https://nest.example.com:443/nest/")));
    EXPECT_TRUE(lastStatus().has_value());
    clearMessages();
    post(dnd, true, QUrl(QStringLiteral("https://nest.example.com:8443/nest/")));
    EXPECT_FALSE(lastStatus().has_value());
}

TEST_F(NestBridgeTest, SignInKeepsTheTokenAndTheRememberedLogin)
{
    launchSigningIn();
    QJsonObject message = signIn(token());
    // With remember set and long-enough credentials, the login is kept alongside the token.
    message.insert(QStringLiteral("remember"), true);
    message.insert(QStringLiteral("username"), QStringLiteral("小满"));
    message.insert(QStringLiteral("password"), QStringLiteral("0123456789"));
    post(message);
    EXPECT_EQ(delegate->session().token(), token());
    EXPECT_TRUE(waitUntil([&] { return item(NestKeychain::savedLoginAccount).has_value(); }));
    EXPECT_EQ(item(NestKeychain::ownerAccount), token().toUtf8());
    EXPECT_EQ(NestSavedLogin::fromJson(*item(NestKeychain::savedLoginAccount)),
              (NestSavedLogin{QStringLiteral("小满"), QStringLiteral("0123456789")}));
    // A working keychain posts no notice.
    EXPECT_TRUE(messages(QStringLiteral("notify")).isEmpty());
}

TEST_F(NestBridgeTest, SignInForgetsOrKeepsTheRememberedLoginByTheMessage)
{
    struct Case {
        const char *name;
        QJsonObject extra;
        bool kept;
    };
    // A one-character name, a nine-character password or remember set to false all remove the
    // stored login. Leaving remember out, or sending it as text rather than a boolean, leaves the
    // stored login untouched.
    const QList<Case> cases{
        {"a one-character user name", {{QStringLiteral("remember"), true}, {QStringLiteral("username"), QStringLiteral("a")},
                                       {QStringLiteral("password"), QStringLiteral("0123456789")}}, false},
        {"a nine-character password", {{QStringLiteral("remember"), true}, {QStringLiteral("username"), QStringLiteral("ab")},
                                       {QStringLiteral("password"), QStringLiteral("012345678")}}, false},
        {"remember false", {{QStringLiteral("remember"), false}, {QStringLiteral("username"), QStringLiteral("ab")},
                            {QStringLiteral("password"), QStringLiteral("0123456789")}}, false},
        {"no remember", {}, true},
        {"remember as text", {{QStringLiteral("remember"), QStringLiteral("true")}}, true},
    };
    for (const Case &c : cases) {
        // A fresh keychain per case, installed before launch so each case starts from an empty
        // store.
        keychain = std::make_shared<ScriptedKeychain>();
        NestKeychain::setStoreForTesting(keychain);
        launchSigningIn();
        storeSavedLogin();
        QJsonObject message = signIn(token());
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            message.insert(it.key(), it.value());
        post(message);
        // The sign-in refreshes either way.
        EXPECT_TRUE(delegate->session().isRefreshing()) << c.name;
        pump(30);
        EXPECT_EQ(item(NestKeychain::savedLoginAccount).has_value(), c.kept) << c.name;
        // The token is kept in every case, whatever happens to the login.
        EXPECT_EQ(item(NestKeychain::ownerAccount), token().toUtf8()) << c.name;
    }
}

TEST_F(NestBridgeTest, ChecksAndTheDevelopmentConfigurationTouchNoKeychainItemAndStillRefresh)
{
    for (const bool check : {true, false}) {
        keychain = std::make_shared<ScriptedKeychain>();
        NestKeychain::setStoreForTesting(keychain);
        // The first round is check mode outside development; the second is the development
        // configuration without check mode.
        launchSigningIn(check ? QStringList{QStringLiteral("--nest-smoke"), path(QStringLiteral("check"))} : QStringList{},
                        !check);
        QJsonObject message = signIn(token());
        message.insert(QStringLiteral("remember"), true);
        message.insert(QStringLiteral("username"), QStringLiteral("ab"));
        message.insert(QStringLiteral("password"), QStringLiteral("0123456789"));
        post(message);
        EXPECT_TRUE(delegate->session().isRefreshing()) << check;
        pump(30);
        // Neither round wrote any keychain item, even with remember set.
        EXPECT_EQ(keychain->memory.itemCount(), 0) << check;
    }
}

TEST_F(NestBridgeTest, AWrongTokenIgnoresTheWholeSignIn)
{
    launchSigningIn();
    // A valid sign-in first, so each wrong one can be seen leaving it in place.
    post(signIn(token()));
    // A 31-character token, a 257-character token and one containing a semicolon are each refused.
    for (const QString &wrong : {QString(31, QLatin1Char('x')), QString(257, QLatin1Char('x')),
                                 QString(40, QLatin1Char('x')) + QStringLiteral(";y")}) {
        post(signIn(wrong));
        EXPECT_EQ(delegate->session().token(), token());
    }
    // A token that is not text is ignored as well.
    post(QJsonObject{{QStringLiteral("action"), QStringLiteral("session")}, {QStringLiteral("token"), 5}});
    EXPECT_EQ(delegate->session().token(), token());
}

TEST_F(NestBridgeTest, EachKeychainFailureHasItsNotice)
{
    struct Case {
        const char *refused;
        QStringList notices;
    };
    const QList<Case> cases{
        {"owner", {NestSession::savingTokenFailed}},
        {"saved-login", {NestSession::savingLoginFailed}},
    };
    for (const Case &c : cases) {
        keychain = std::make_shared<ScriptedKeychain>();
        // Each case makes writes to one keychain account name fail and expects only the matching
        // notice.
        keychain->refusedAccount = QString::fromLatin1(c.refused);
        NestKeychain::setStoreForTesting(keychain);
        launchSigningIn();
        clearMessages();
        QJsonObject message = signIn(token());
        message.insert(QStringLiteral("remember"), true);
        message.insert(QStringLiteral("username"), QStringLiteral("ab"));
        message.insert(QStringLiteral("password"), QStringLiteral("0123456789"));
        post(message);
        pump(30);
        QStringList notices;
        for (const QJsonValue &notice : messages(QStringLiteral("notify")))
            notices << notice.toString();
        EXPECT_EQ(notices, c.notices) << c.refused;
        // The sign-in still holds for this run.
        EXPECT_EQ(delegate->session().token(), token());
    }
}

TEST_F(NestBridgeTest, TheLaunchRestoresTheStoredTokenUnlessASignInCameFirst)
{
    launchSigningIn();
    // The token saved here is what the next launch should restore.
    pebbo::waitFor(NestKeychain::saveData(token('s').toUtf8(), NestKeychain::ownerAccount));
    // The delay stays on this keychain for the following launches, since it is not replaced.
    keychain->readDelay = std::chrono::milliseconds(100);
    launchSigningIn();
    // Right after launch the delayed read has not ended, so there is no token yet.
    EXPECT_FALSE(delegate->session().token().has_value());
    EXPECT_TRUE(waitUntil([&] { return delegate->session().token() == token('s'); }));

    launchSigningIn();
    // A sign-in that lands before the delayed read ends must win over the restored token.
    post(signIn(token()));
    pump(300);
    EXPECT_EQ(delegate->session().token(), token());
}

TEST_F(NestBridgeTest, KeychainWritesLandInCallOrder)
{
    // The sign-in's write is slow and the logout's delete quick: the delete must still come last.
    keychain->writeDelay = std::chrono::milliseconds(150);
    launchSigningIn();
    post(signIn(token()));
    post(QJsonObject{{QStringLiteral("action"), QStringLiteral("logout")}});
    pump(400);
    // The logout's delete lands after the slow write, so the item ends up absent.
    EXPECT_FALSE(item(NestKeychain::ownerAccount).has_value());
    EXPECT_FALSE(delegate->session().token().has_value());
}

TEST_F(NestBridgeTest, SavedLoginAnswersOnlyWhileSignedOut)
{
    launchSigningIn();
    storeSavedLogin();
    const QJsonObject ask{{QStringLiteral("action"), QStringLiteral("saved-login")}};
    post(ask);
    ASSERT_TRUE(waitUntil([&] { return !messages(QStringLiteral("savedLogin")).isEmpty(); }));
    EXPECT_EQ(messages(QStringLiteral("savedLogin")).first().toObject(),
              (QJsonObject{{QStringLiteral("username"), QStringLiteral("old")},
                           {QStringLiteral("password"), QStringLiteral("old-password")}}));

    // An account on show gets no answer.
    clearMessages();
    // Once an account is applied the delegate counts as signed in, and the same request gets no
    // answer.
    delegate->apply(snapshot(), false);
    post(ask);
    pump(50);
    EXPECT_TRUE(messages(QStringLiteral("savedLogin")).isEmpty());
}

TEST_F(NestBridgeTest, SavedLoginIsNotAnsweredAfterASignInDuringTheRead)
{
    keychain->readDelay = std::chrono::milliseconds(100);
    launchSigningIn();
    // Waiting 150 ms lets the launch's own 100 ms read end first.
    pump(150);
    storeSavedLogin();
    // The request starts a delayed read; the sign-in posted next arrives before that read returns.
    post(QJsonObject{{QStringLiteral("action"), QStringLiteral("saved-login")}});
    post(signIn(token()));
    pump(300);
    EXPECT_TRUE(messages(QStringLiteral("savedLogin")).isEmpty());
}

TEST_F(NestBridgeTest, SavedLoginIsNeverReadInChecksOrDevelopment)
{
    for (const bool check : {true, false}) {
        keychain = std::make_shared<ScriptedKeychain>();
        NestKeychain::setStoreForTesting(keychain);
        // The login is stored before launch, so only a refusal to read explains the missing
        // answer.
        storeSavedLogin();
        launchSigningIn(check ? QStringList{QStringLiteral("--nest-smoke"), path(QStringLiteral("check"))} : QStringList{},
                        !check);
        clearMessages();
        post(QJsonObject{{QStringLiteral("action"), QStringLiteral("saved-login")}});
        pump(50);
        EXPECT_TRUE(messages(QStringLiteral("savedLogin")).isEmpty()) << check;
    }
}

TEST_F(NestBridgeTest, StatusWithoutStoreOrVersionsReportsDefaults)
{
    LaunchOptions options;
    // A null build and a numeric version are not texts, so both are reported as empty strings.
    options.info = QJsonObject{{QStringLiteral("CFBundleVersion"), QJsonValue::Null},
                               {QStringLiteral("CFBundleShortVersionString"), 7}};
    launch(options);
    delegate->sendStatus();
    const QJsonObject status = *lastStatus();
    EXPECT_EQ(status.value(QStringLiteral("dnd")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("online")), QJsonValue(false));
    EXPECT_EQ(status.value(QStringLiteral("build")), QJsonValue(QString()));
    EXPECT_EQ(status.value(QStringLiteral("version")), QJsonValue(QString()));
    EXPECT_EQ(status.value(QStringLiteral("visible")), QJsonValue(QJsonArray()));
    EXPECT_EQ(status.value(QStringLiteral("loading")), QJsonValue(QJsonArray()));
    EXPECT_EQ(status.value(QStringLiteral("loadErrors")), QJsonValue(QJsonObject()));
    // The eleven capabilities are expected in exactly this order.
    const QStringList capabilities{QStringLiteral("petSize"),       QStringLiteral("adminPets"),
                                   QStringLiteral("savedLogin"),    QStringLiteral("desktopVisits"),
                                   QStringLiteral("petLoading"),    QStringLiteral("petWardrobe"),
                                   QStringLiteral("visitOutfits"),  QStringLiteral("breakReminder"),
                                   QStringLiteral("releaseHint"),   QStringLiteral("fetchGame"),
                                   QStringLiteral("onlinePlaza")};
    EXPECT_EQ(status.value(QStringLiteral("capabilities")), QJsonValue(QJsonArray::fromStringList(capabilities)));

    // The preferences' outfits and sizes, and the bundle's versions when they are texts.
    delegate->preferences().pets.insert(QStringLiteral("p"), NestPetPreference{QStringLiteral("sunny"), 1, 2, 150});
    delegate->loadErrors().insert(QStringLiteral("q"), QStringLiteral("素材未能准备好，请重试。"));
    delegate->sendStatus();
    const QJsonObject filled = *lastStatus();
    EXPECT_EQ(filled.value(QStringLiteral("outfits")).toObject().value(QStringLiteral("p")), QJsonValue(QStringLiteral("sunny")));
    EXPECT_EQ(filled.value(QStringLiteral("sizes")).toObject().value(QStringLiteral("p")), QJsonValue(150));
    EXPECT_EQ(filled.value(QStringLiteral("loadErrors")).toObject().value(QStringLiteral("q")),
              QJsonValue(QStringLiteral("素材未能准备好，请重试。")));
}

TEST_F(NestBridgeTest, UpdateWithoutAnUpdaterSendsTheLocalBuildNoticeAsABareText)
{
    // No update feed is configured here, so no updater exists.
    launchSigningIn();
    post(QJsonObject{{QStringLiteral("action"), QStringLiteral("update")}});
    ASSERT_EQ(messages(QStringLiteral("notify")).size(), 1);
    // The notice is sent as a plain string, not wrapped in an object.
    EXPECT_EQ(messages(QStringLiteral("notify")).first(), QJsonValue(NestAppDelegate::localBuildNotice));
    EXPECT_EQ(delegate->updates(), nullptr);
}

TEST_F(NestBridgeTest, AnUpdaterIsMadeOutsideDevelopmentForASecureFeed)
{
    LaunchOptions options;
    options.origin = QStringLiteral("https://127.0.0.1:9");
    options.development = false;
    // An https feed plus a public key outside development makes an updater.
    options.info = QJsonObject{{QStringLiteral("PebboUpdateFeedURL"), QStringLiteral("https://updates.example.com/feed")},
                               {QStringLiteral("PebboUpdatePublicKey"), QString::fromLatin1(QByteArray(32, 'u').toBase64())}};
    launch(options);
    ASSERT_NE(delegate->updates(), nullptr);
    // The updater neither checks on its own nor is started at launch.
    EXPECT_FALSE(delegate->updates()->updater()->automaticallyChecksForUpdates());
    EXPECT_FALSE(delegate->updates()->updater()->isStarted());
    // The same feed in the development configuration makes none.
    options.development = true;
    launch(options);
    EXPECT_EQ(delegate->updates(), nullptr);
}

TEST_F(NestBridgeTest, TheStatusMenuSignedOutHasFourEntries)
{
    launch();
    const MenuModel menu = delegate->menuNeedsUpdate();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0].title, QStringLiteral("打开 Velko"));
    EXPECT_EQ(menu[1].title, QStringLiteral("检查更新"));
    EXPECT_EQ(menu[2].kind, MenuItem::Kind::separator);
    EXPECT_EQ(menu[3].title, QStringLiteral("退出 Velko"));
    // Choosing "检查更新" runs the update steps.
    menu[1].action();
    EXPECT_EQ(messages(QStringLiteral("notify")).size(), 1);
}

TEST_F(NestBridgeTest, MenuItemsCarryTheirValueToTheAction)
{
    launch();
    // The value given to item is carried on the menu item and handed to its action.
    const MenuItem made = delegate->item(QStringLiteral("回小窝"), &NestAppDelegate::openHome, QStringLiteral("pet-1"));
    EXPECT_EQ(made.value, QStringLiteral("pet-1"));
    EXPECT_EQ(made.title, QStringLiteral("回小窝"));
    delegate->window()->hide();
    // openHome brings the hidden window back.
    made.action();
    EXPECT_TRUE(delegate->window()->isVisible());
    // Without a value argument the item's value stays empty.
    EXPECT_FALSE(delegate->item(QStringLiteral("打开 Velko"), &NestAppDelegate::openHome).value.has_value());
}

TEST_F(NestBridgeTest, StartsTitledWithTheHubWindowAndTimers)
{
    launch();
    EXPECT_TRUE(delegate->launched());
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · 本地体验"));
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(delegate->window()->minimumSize(), QSize(880, 640));
    EXPECT_EQ(delegate->root(), path(QStringLiteral("support/PebboNestPreview/app.pebbo.PebboNest.test")));
    // Closing the window only hides it; reopening brings it back.
    delegate->window()->close();
    EXPECT_FALSE(delegate->window()->isVisible());
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_TRUE(delegate->window()->isVisible());
}

// A quit closes every window first and gives up at the first that refuses: the hub must not refuse.
TEST_F(NestBridgeTest, TheHubWindowLetsAQuitCloseIt)
{
    // Installed before the hub's own filter, so it runs after it and keeps the quit from this process.
    struct SwallowQuit : QObject {
        // Returning true for Quit events keeps the application running after the hub has seen the
        // quit.
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Quit; }
    } swallow;
    qApp->installEventFilter(&swallow);
    launch();
    // Before any quit, closing only hides the window and reports the close as refused.
    EXPECT_FALSE(delegate->window()->close());
    EXPECT_FALSE(delegate->window()->isVisible());
    delegate->applicationShouldHandleReopen();
    ASSERT_TRUE(delegate->window()->isVisible());
    QEvent quit(QEvent::Quit);
    // After the quit event has passed through the hub's filter, the window lets itself be closed.
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(delegate->window()->close());
    EXPECT_FALSE(delegate->window()->isVisible());
    // The filter is removed before swallow goes out of scope with this test.
    qApp->removeEventFilter(&swallow);
}

TEST_F(NestBridgeTest, AMissingConfigurationEndsTheLaunch)
{
    // In check mode nobody would answer an alert: a line on standard error and status 1.
    LaunchOptions check;
    // An empty NestResourceKey counts as missing configuration.
    check.info = QJsonObject{{QStringLiteral("NestResourceKey"), QString()}};
    check.arguments = {QStringLiteral("--nest-smoke"), path(QStringLiteral("check"))};
    int alerts = 0;
    Alerts::setScript([&](const Alerts::Alert &) {
        ++alerts;
        return 0;
    });
    launch(check);
    // Check mode stops with status 1, shows no alert and creates no window.
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(alerts, 0);
    EXPECT_FALSE(delegate->launched());
    EXPECT_EQ(delegate->window(), nullptr);

    LaunchOptions plain;
    plain.info = check.info;
    std::optional<Alerts::Alert> shown;
    Alerts::setScript([&](const Alerts::Alert &alert) {
        shown = alert;
        return 0;
    });
    launch(plain);
    ASSERT_TRUE(shown.has_value());
    // Outside check mode an alert explains the problem and the launch ends with status 0.
    EXPECT_EQ(shown->message, QStringLiteral("Velko 服务配置尚未完成"));
    EXPECT_EQ(shown->informativeText, QStringLiteral("请使用配置完整的安装包。"));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(delegate->launched());
}

TEST_F(NestBridgeTest, ARunThatIsNotInstalledEndsWithStatusThree)
{
    // With no runner installed, a check run exits with status 3.
    NestAppDelegate::installCheckRunner({});
    LaunchOptions options;
    options.arguments = {QStringLiteral("--nest-smoke"), path(QStringLiteral("check")), QStringLiteral("--nest-fixture"),
                         path(QStringLiteral("fixture.json"))};
    launch(options);
    EXPECT_EQ(exitStatus, 3);

    std::optional<NestCheckRun> started;
    // An installed runner receives the fixture run and the launch sets no exit status.
    NestAppDelegate::installCheckRunner([&](NestAppDelegate &, NestCheckRun run) { started = run; });
    exitStatus.reset();
    launch(options);
    EXPECT_EQ(started, NestCheckRun::fixture);
    EXPECT_FALSE(exitStatus.has_value());
    // Clears the runner so later launches in this process do not call a lambda holding a reference
    // to started, a local of this test.
    NestAppDelegate::installCheckRunner({});
}

} // namespace
} // namespace pebbo::testing
