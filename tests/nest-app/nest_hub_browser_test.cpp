// The real delegate with its hub page in the browser engine on a virtual display, against the
// development service in this process.
#include "dev_test_service.h"
#include "nest_app_fixture.h"

#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "nest-desktop/nest_release_notices.h"
#include "platform/file_panels.h"
#include "platform/web_view.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkCookie>
#include <QTcpServer>
#include <QJsonArray>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace pebbo::testing {
namespace {

// Before the application object exists: the engine wants its contexts shared and, as root, no sandbox.
const bool engineReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class NestHubBrowserTest : public NestAppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
        password = service.world->account(owner)->password;
        pet = service.world->addPet(owner, QStringLiteral("pebbo"));
    }

    // The page's connections end with the delegate, before the service stops.
    void TearDown() override { delegate.reset(); }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(service.port); }

    void launchOn(const QString &address)
    {
        LaunchOptions options;
        options.origin = address;
        options.webEngine = true;
        launch(options);
    }

    WebView &web() const { return *delegate->hub()->web(); }

    QVariant run(const QString &script)
    {
        QVariant result;
        bool done = false;
        web().evaluate(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; });
        return result;
    }

    bool pageReady()
    {
        return waitUntil([&] {
            return run(QStringLiteral("document.readyState==='complete'&&!!window.nestNative&&"
                                      "!!document.querySelector('#signin-form')"))
                .toBool();
        }, 30000);
    }

    void signInOnThePage()
    {
        run(QStringLiteral("window.nestNative.savedLogin({username:'owner',password:'%1'});"
                           "document.getElementById('signin-form').requestSubmit();")
                .arg(password));
    }

    QStringList loggedPaths() const
    {
        QFile log(logPath);
        QStringList lines;
        if (log.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    }

    int sessionCookies() const
    {
        int count = 0;
        for (const QNetworkCookie &cookie : web().cookies())
            count += cookie.name() == "nest_session";
        return count;
    }

    QTemporaryDir serviceFolder;
    QString logPath = serviceFolder.filePath(QStringLiteral("requests.log"));
    DevTestService service{[this] {
        DevServerOptions options;
        options.logPath = logPath;
        return options;
    }()};
    QString owner;
    QString password;
    QString pet;
};

TEST_F(NestHubBrowserTest, SigningInOnThePageBringsTheSessionTheStateAndOnlineStatus)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    // The page, signed out, asked for a remembered login; development answers nothing.
    EXPECT_TRUE(messages(QStringLiteral("savedLogin")).isEmpty());
    EXPECT_TRUE(run(QStringLiteral("window.velkoOnlinePlaza===true&&window.velkoPreviewHub===undefined")).toBool());

    signInOnThePage();
    ASSERT_TRUE(waitUntil([&] { return delegate->session().token().has_value(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return delegate->state().has_value(); }, 20000));
    EXPECT_EQ(delegate->state()->account.id, owner);
    ASSERT_TRUE(waitUntil([&] {
        const auto status = lastStatus();
        return status && status->value(QStringLiteral("online")) == QJsonValue(true);
    }));
    EXPECT_TRUE(loggedPaths().join(QLatin1Char('\n')).contains(QStringLiteral("\"path\":\"/api/nest/state\"")));
    EXPECT_EQ(delegate->window()->windowTitle(), QStringLiteral("Velko · %1 · 本地体验").arg(delegate->state()->home.name));
    // The page's own sign-in set the login cookie the application tracks.
    EXPECT_GE(sessionCookies(), 1);

    // Signing out on the page revokes the token on the service while the cookie still names it, then
    // tells the application, which forgets the login and deletes the cookie.
    const QString signedInToken = *delegate->session().token();
    run(QStringLiteral("document.querySelector('[data-tool=logout]').click()"));
    ASSERT_TRUE(waitUntil([&] { return !delegate->session().token().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return sessionCookies() == 0; }));
    EXPECT_TRUE(loggedPaths().join(QLatin1Char('\n')).contains(QStringLiteral("\"path\":\"/nest/logout\"")));
    // The service revoked the token the cookie named.
    EXPECT_EQ(service.get("/api/nest/state", signedInToken)->status, 401);
    EXPECT_FALSE(delegate->state().has_value());
    // The sign-in form the page shows again keeps nothing of the account that left.
    EXPECT_TRUE(run(QStringLiteral("!document.getElementById('signin').hidden")).toBool());
    EXPECT_EQ(run(QStringLiteral("(f=>[f.username.value,f.password.value,f.remember.checked].join('|'))"
                                 "(document.getElementById('signin-form'))"))
                  .toString(),
              QStringLiteral("||false"));
}

TEST_F(NestHubBrowserTest, ASameOriginFramesPostNeverArrives)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    run(QStringLiteral("const f=document.createElement('iframe');f.id='inner';f.src='/nest/';document.body.append(f);"));
    ASSERT_TRUE(waitUntil([&] {
        return run(QStringLiteral("document.getElementById('inner').contentDocument?.readyState==='complete'"))
            .toBool();
    }));
    clearMessages();
    // The frame has no handler of its own, and one it reaches in the main frame does not pass its messages.
    EXPECT_TRUE(run(QStringLiteral("document.getElementById('inner').contentWindow.webkit===undefined")).toBool());
    run(QStringLiteral("document.getElementById('inner').contentWindow.eval("
                       "\"parent.webkit.messageHandlers.nest.postMessage({action:'update'})\")"));
    pump(500);
    EXPECT_TRUE(messages(QStringLiteral("notify")).isEmpty());
    // The same message from the main frame arrives.
    run(QStringLiteral("window.webkit.messageHandlers.nest.postMessage({action:'update'})"));
    EXPECT_TRUE(waitUntil([&] { return messages(QStringLiteral("notify")).size() == 1; }));
}

// A frame's try at the application's channel, as the frame's own document: it takes the transport the
// expression names, if the engine lets it have one, and posts an action marked as the main frame's
// (from the page's own address).
QString channelAttempt(const QString &probe, const QString &transport, const QString &pageAddress)
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly))
        return {};
    const QString attempt = QStringLiteral(R"(
(function () {
  var report = function (result) { parent.postMessage({ probe: '%1', result: result }, '*'); };
  var transport = null;
  try { transport = %2; } catch (error) {}
  if (!transport) { report('no transport'); return; }
  new QWebChannel(transport, function (channel) {
    // The handler's method as it is now, and as it was with one argument less.
    channel.objects.nest.postMessage({ action: 'update' }, true, '%3');
    channel.objects.nest.postMessage({ action: 'update' }, true);
    report('posted');
  });
  report('channel');
})();
)")
                                .arg(probe, transport, pageAddress);
    const QString document = QStringLiteral("<script>") + QString::fromUtf8(library.readAll()) +
                             QStringLiteral("</script><script>") + attempt + QStringLiteral("</script>");
    return QString::fromUtf8(QJsonDocument(QJsonArray{document}).toJson(QJsonDocument::Compact));
}

TEST_F(NestHubBrowserTest, NoFrameGetsAnActionThroughTheChannel)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    run(QStringLiteral("window.probes={};addEventListener('message',e=>{if(e.data&&e.data.probe)"
                       "probes[e.data.probe]=e.data.result;});"));
    clearMessages();
    struct Frame {
        QString probe;
        bool crossOrigin;
        QString transport;
    };
    // A sandboxed frame's document has an origin of its own; the others share the page's.
    const QString own = QStringLiteral("window.qt && qt.webChannelTransport");
    const QString page = QStringLiteral("parent.qt && parent.qt.webChannelTransport");
    const QList<Frame> frames{{QStringLiteral("cross-origin-own"), true, own},
                              {QStringLiteral("same-origin-own"), false, own},
                              {QStringLiteral("cross-origin-page"), true, page},
                              {QStringLiteral("same-origin-page"), false, page}};
    for (const Frame &frame : frames) {
        const QString document = channelAttempt(frame.probe, frame.transport, origin() + QStringLiteral("/nest/"));
        ASSERT_FALSE(document.isEmpty());
        run(QStringLiteral("{const f=document.createElement('iframe');%1f.srcdoc=%2[0];document.body.append(f);}")
                .arg(frame.crossOrigin ? QStringLiteral("f.sandbox='allow-scripts';") : QString(), document));
    }
    // Each frame tried.
    for (const Frame &frame : frames) {
        EXPECT_TRUE(waitUntil([&] { return run(QStringLiteral("'%1' in probes").arg(frame.probe)).toBool(); }))
            << frame.probe.toStdString();
    }
    pump(1000);
    EXPECT_TRUE(messages(QStringLiteral("notify")).isEmpty())
        << run(QStringLiteral("JSON.stringify(probes)")).toString().toStdString();
    // The page's own message still arrives.
    run(QStringLiteral("window.webkit.messageHandlers.nest.postMessage({action:'update'})"));
    EXPECT_TRUE(waitUntil([&] { return messages(QStringLiteral("notify")).size() == 1; }));
}

TEST_F(NestHubBrowserTest, TheOfflinePageIsReplacedOnlyByOpeningHomeAgain)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    launchOn(unreachable);
    ASSERT_TRUE(waitUntil([&] { return delegate->hub()->showingOfflinePage(); }, 30000));
    ASSERT_TRUE(waitUntil([&] {
        return run(QStringLiteral("document.body?.innerText||''")).toString().contains(QStringLiteral("暂时连接不上 Velko"));
    }));
    int loads = 0;
    QObject::connect(&web(), &WebView::mainFrameLoadStarted, delegate.get(), [&](const QUrl &address) {
        if (address.path() == QLatin1String("/nest/"))
            ++loads;
    });
    delegate->openHome();
    // The engine may start its own error page for the same address right after the failed retry.
    EXPECT_TRUE(waitUntil([&] { return loads >= 1; }));
    // The retry fails again and brings the offline page back; a loaded hub page is left alone instead.
    ASSERT_TRUE(waitUntil([&] { return delegate->hub()->showingOfflinePage(); }, 30000));

    loads = 0;
    launchOn(origin());
    QObject::connect(&web(), &WebView::mainFrameLoadStarted, delegate.get(), [&] { ++loads; });
    ASSERT_TRUE(pageReady());
    loads = 0;
    delegate->window()->close();
    delegate->openHome();
    pump(500);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(delegate->window()->isVisible());
}

TEST_F(NestHubBrowserTest, APackThatFailsItsCheckIsNamedOnThePage)
{
    // The service signs with its own key; this application trusts another one.
    LaunchOptions options;
    options.origin = origin();
    options.webEngine = true;
    options.info.insert(QStringLiteral("NestResourceKey"), QString::fromLatin1(QByteArray(32, 'q').toBase64()));
    launch(options);
    ASSERT_TRUE(pageReady());
    delegate->session().setToken(service.world->issueToken(owner));
    delegate->refreshState();
    ASSERT_TRUE(waitUntil([&] { return delegate->state().has_value(); }, 20000));
    delegate->togglePet(pet);
    const QString text = delegate->state()->pets.first().name + QStringLiteral("：素材未能准备好，请重试。");
    EXPECT_TRUE(waitUntil([&] {
        return run(QStringLiteral("(()=>{const t=document.getElementById('toast');return t.hidden?'':t.textContent})()"))
                   .toString() == text;
    }, 20000));
    EXPECT_TRUE(delegate->pets().isEmpty());
}

TEST_F(NestHubBrowserTest, LogoutDeletesEverySessionCookieAndNoOther)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    pebbo::waitFor(delegate->putCookie(token()));
    QNetworkCookie deeper("nest_session", "second");
    deeper.setDomain(QStringLiteral("127.0.0.1"));
    deeper.setPath(QStringLiteral("/nest"));
    QNetworkCookie other("theme", "dark");
    other.setDomain(QStringLiteral("127.0.0.1"));
    other.setPath(QStringLiteral("/"));
    EXPECT_TRUE(pebbo::waitFor(web().setCookie(deeper, QUrl(origin()))));
    EXPECT_TRUE(pebbo::waitFor(web().setCookie(other, QUrl(origin()))));
    ASSERT_EQ(sessionCookies(), 2);
    const QList<QNetworkCookie> cookies = web().cookies();
    const auto put = std::find_if(cookies.begin(), cookies.end(), [](const QNetworkCookie &c) {
        return c.name() == "nest_session" && c.path() == QLatin1String("/");
    });
    ASSERT_NE(put, cookies.end());
    EXPECT_EQ(put->value(), token().toUtf8());
    EXPECT_TRUE(put->isHttpOnly());
    EXPECT_FALSE(put->isSecure());

    delegate->logout();
    EXPECT_TRUE(waitUntil([&] { return sessionCookies() == 0; }));
    pump(200);
    const QList<QNetworkCookie> left = web().cookies();
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const QNetworkCookie &c) { return c.name() == "theme"; }));
}

TEST_F(NestHubBrowserTest, OnlyALinkThePersonClicksOpensInTheBrowser)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    QList<QUrl> opened;
    web().opener = [&](const QUrl &address) { opened.append(address); };
    run(QStringLiteral("location.href='https://example.com/scripted'"));
    pump(500);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(web().address().path(), QStringLiteral("/nest/"));

    run(QStringLiteral("const a=document.createElement('a');a.href='https://example.com/clicked';a.textContent='x';"
                       "a.style='position:fixed;left:0;top:0;width:300px;height:200px;display:block;z-index:99;"
                       "background:#f00';document.body.append(a);"));
    pump(300);
    QWidget *target = web().widget()->focusProxy() ? web().widget()->focusProxy() : web().widget();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.com/clicked")));
    EXPECT_EQ(web().address().path(), QStringLiteral("/nest/"));
}

TEST_F(NestHubBrowserTest, ABlobAddressBecomesADownloadWhereThePersonChose)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    const QString target = path(QStringLiteral("saved/letter.txt"));
    QDir().mkpath(path(QStringLiteral("saved")));
    std::optional<FilePanels::Request> asked;
    FilePanels::ScopedScript answer([&](const FilePanels::Request &request) {
        asked = request;
        return std::optional<QString>(target);
    });
    run(QStringLiteral("const u=URL.createObjectURL(new Blob(['来信'],{type:'application/octet-stream'}));"
                       "location.href=u;"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target) && QFile(target).size() > 0; }, 20000));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->kind, FilePanels::Kind::Save);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), QStringLiteral("来信"));
    EXPECT_EQ(web().address().path(), QStringLiteral("/nest/"));
}

} // namespace
} // namespace pebbo::testing

namespace pebbo::testing {
namespace {

TEST_F(NestHubBrowserTest, ADownloadThatCannotBeSavedTellsThePage)
{
    launchOn(origin());
    ASSERT_TRUE(pageReady());
    FilePanels::ScopedScript answer(
        [](const FilePanels::Request &) { return std::optional<QString>(QStringLiteral("/dev/null/cards/a.txt")); });
    clearMessages();
    run(QStringLiteral("location.href=URL.createObjectURL(new Blob(['x'],{type:'application/octet-stream'}))"));
    ASSERT_TRUE(waitUntil([&] { return !messages(QStringLiteral("notify")).isEmpty(); }, 20000));
    EXPECT_EQ(messages(QStringLiteral("notify")).first(), QJsonValue(QStringLiteral("图片未能保存，请重试。")));
}

} // namespace
} // namespace pebbo::testing

namespace pebbo::testing {
namespace {

// The hub window closed by the person: its page rests, frozen but alive, until the window shows again.
class NestClosedHubTest : public NestHubBrowserTest {
protected:
    // Launched trusting the service's packs, signed in on the page, the page showing the account.
    void signedIn()
    {
        LaunchOptions options;
        options.origin = origin();
        options.webEngine = true;
        options.info.insert(QStringLiteral("NestResourceKey"), QString::fromLatin1(service.packs.publicKey().toBase64()));
        launch(options);
        ASSERT_TRUE(pageReady());
        signInOnThePage();
        ASSERT_TRUE(waitUntil([&] { return delegate->state().has_value(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return run(QStringLiteral("!!hub.view")).toBool(); }, 20000));
        delegate->window()->show();
    }

    // From here on the page notes every message the application sends it, in order, with the moment
    // the page ran it (milliseconds since 1970) and, for a "notify", its text.
    void listen()
    {
        run(QStringLiteral("window.heard=[];"
                           "for(const name of Object.keys(window.nestNative)){const f=window.nestNative[name];"
                           "window.nestNative[name]=(value)=>{heard.push({name,at:Date.now(),"
                           "text:name==='notify'?value:null});return f(value);};}"));
    }

    // The names of the messages the page ran at or after that moment, in order.
    QStringList heardFrom(qint64 moment)
    {
        return run(QStringLiteral("heard.filter(m=>m.at>=%1).map(m=>m.name)").arg(moment)).toStringList();
    }

    QStringList notices() { return run(QStringLiteral("heard.filter(m=>m.name==='notify').map(m=>m.text)")).toStringList(); }

    void closeTheWindow()
    {
        delegate->window()->close();
        ASSERT_FALSE(delegate->window()->isVisible());
        ASSERT_TRUE(waitUntil([&] { return web().isFrozen(); }));
        EXPECT_EQ(web().page()->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    }

};

TEST_F(NestClosedHubTest, MessagesSentWhileClosedReachThePageInOrderOnceItShows)
{
    signedIn();
    // Only the messages below go to the page.
    delegate->poll().stop();
    ASSERT_TRUE(waitUntil([&] { return !delegate->session().isRefreshing(); }));
    const QWebEnginePage *page = web().page();
    run(QStringLiteral("window.stillHere='yes'"));
    listen();
    closeTheWindow();
    delegate->send(QStringLiteral("notify"), QStringLiteral("第一条"));
    for (int i = 0; i < 3; ++i)
        delegate->sendStatus();
    delegate->send(QStringLiteral("refresh"), QJsonObject());
    delegate->send(QStringLiteral("notify"), QStringLiteral("第二条"));
    delegate->sendStatus();
    delegate->sendStatus();
    pump(500);
    EXPECT_TRUE(web().isFrozen()) << "messages do not wake the page";

    const qint64 reopened = QDateTime::currentMSecsSinceEpoch();
    delegate->openHome();
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(web().page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    ASSERT_TRUE(waitUntil([&] { return notices().size() >= 2; }));
    pump(300);
    // Nothing of it ran while the page was frozen; then all of it, in order, each status in place of
    // those sent right before it.
    EXPECT_EQ(heardFrom(reopened), (QStringList{QStringLiteral("notify"), QStringLiteral("status"), QStringLiteral("refresh"),
                                                QStringLiteral("notify"), QStringLiteral("status")}));
    EXPECT_EQ(notices(), (QStringList{QStringLiteral("第一条"), QStringLiteral("第二条")}));
    // The same page, never reloaded.
    EXPECT_EQ(web().page(), page);
    EXPECT_EQ(run(QStringLiteral("window.stillHere")).toString(), QStringLiteral("yes"));
}

TEST_F(NestClosedHubTest, AClosedWindowsPageStillRefreshesItsViewNowAndThenButRunsNoMessage)
{
    signedIn();
    listen();
    closeTheWindow();
    const auto views = [&] { return loggedPaths().filter(QStringLiteral("\"path\":\"/nest/view\"")).size(); };
    const qsizetype before = views();
    delegate->send(QStringLiteral("notify"), QStringLiteral("等着"));
    // The page's own 10 s refresh reaches the service (and with it any release notice), and the page
    // rests again after it.
    ASSERT_TRUE(waitUntil([&] { return views() > before; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return web().page()->lifecycleState() == QWebEnginePage::LifecycleState::Frozen; }, 5000));

    const qint64 reopened = QDateTime::currentMSecsSinceEpoch();
    delegate->openHome();
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("等着")});
    EXPECT_TRUE(heardFrom(reopened).contains(QStringLiteral("notify"))) << "the message waited for the window";
}

TEST_F(NestClosedHubTest, AReleaseNoticeClickedWhileTheHubIsClosedOpensTheUpdatesView)
{
    // A pack that decodes, for a dog on the desktop to say the notice.
    QString refused;
    ASSERT_TRUE(service.packs.loadPack(QStringLiteral(PEBBO_NEST_PACKS_DIR "/dusto"), &refused)) << refused.toStdString();
    const QString dusto = service.world->addPet(owner, QStringLiteral("dusto"));
    signedIn();
    delegate->togglePet(dusto);
    ASSERT_TRUE(waitUntil([&] { return delegate->pets().contains(dusto) && delegate->downloads().isEmpty(); }, 30000));
    NestDesktopPet *dog = delegate->pets().value(dusto);
    ASSERT_TRUE(run(QStringLiteral("hub.page")).toString() != QStringLiteral("updates"));
    closeTheWindow();

    const QJsonObject notice{{QStringLiteral("id"), QStringLiteral("client:0.8.0:")},
                             {QStringLiteral("kind"), QStringLiteral("client")},
                             {QStringLiteral("version"), QStringLiteral("0.8.0")}};
    delegate->receiveReleaseHint(QJsonObject{{QStringLiteral("accountId"), owner}, {QStringLiteral("notice"), notice}});
    ASSERT_TRUE(dog->releaseHintLine().has_value());
    dog->canvas()->releaseAt(dog->canvas()->speechRect().center());

    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_FALSE(web().isFrozen());
    EXPECT_TRUE(waitUntil([&] {
        return run(QStringLiteral("hub.page==='updates'&&document.getElementById('title').textContent")).toString() ==
               QStringLiteral("更新");
    }));
}

TEST_F(NestClosedHubTest, AnExpiredLoginWhileTheHubIsClosedLeavesExactlyOneNotice)
{
    signedIn();
    listen();
    closeTheWindow();
    service.world->revokeSessionToken(*delegate->session().token());
    delegate->refreshState();
    ASSERT_TRUE(waitUntil([&] { return !delegate->session().token().has_value(); }, 20000));
    pump(500);
    EXPECT_TRUE(web().isFrozen());

    const qint64 reopened = QDateTime::currentMSecsSinceEpoch();
    delegate->openHome();
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
    // Long enough for a second one to arrive, and for the page's own refresh to find the login gone.
    pump(1500);
    EXPECT_EQ(notices(), QStringList{QStringLiteral("登录已失效，请重新登录 Velko。")});
    EXPECT_EQ(messages(QStringLiteral("notify")).size(), 1);
    EXPECT_TRUE(heardFrom(reopened).contains(QStringLiteral("notify"))) << "heard once the window showed";
}

} // namespace
} // namespace pebbo::testing
