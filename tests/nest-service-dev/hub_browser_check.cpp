// The hub page in a real browser engine: sign in through the page's form and see the "session"
// message arrive over the same kind of bridge the nest edition installs.
#include "dev_test_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

using namespace pebbo;

namespace {

// Before the application object exists: the browser engine wants its contexts shared, runs without
// its sandbox as root (as every test here does), and draws on the virtual display when there is one.
const bool sharedContexts = [] {
    // Qt only honours this attribute when it is set before the application object is built. A
    // namespace-scope initializer in this file runs during static initialization, before main
    // builds that object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The X11 platform plugin is forced only when a display is named. Otherwise the platform is
    // left to Qt's default or to the environment.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// The page sees this object as channel.objects.nest. Every message it posts is kept in arrival
// order and never cleared, so a test can look for an action after the fact.
class Bridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Because nothing is removed, find sees only the earliest message for an action. Later ones
    // are reached by scanning this list directly, as the online-plaza test does.
    QList<QVariantMap> messages;

    // Q_INVOKABLE lets QWebChannel call this from JavaScript. A posted value that is not an object
    // becomes an empty map, which has no action and so never matches find.
    Q_INVOKABLE void postMessage(const QVariant &message) { messages.append(message.toMap()); }

    // The search is linear from the oldest message, so with repeated actions it returns the first
    // one posted.
    std::optional<QVariantMap> find(const QString &action) const
    {
        for (const QVariantMap &message : messages)
            if (message.value(QStringLiteral("action")).toString() == action)
                return message;
        return std::nullopt;
    }
};

// Qt's qwebchannel.js is read from the resource system, and after it comes a
// window.webkit.messageHandlers.nest.postMessage shim, so the page posts exactly as it would
// through a WebKit message handler. The channel handshake is asynchronous, so messages posted
// before it ends are queued and flushed in order once channel.objects.nest exists.
QString bridgeScript()
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channel.open(QIODevice::ReadOnly);
    return QString::fromUtf8(channel.readAll()) + QStringLiteral(R"(
(function () {
  var queue = [];
  var target = null;
  window.webkit = { messageHandlers: { nest: { postMessage: function (message) {
    if (target) target.postMessage(message); else queue.push(message);
  } } } };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.nest;
    queue.forEach(function (message) { target.postMessage(message); });
    queue = [];
  });
})();
)");
}

// Polls the condition while pumping Qt events for up to 20 ms a round with a 5 ms sleep, so page
// loads, JavaScript callbacks and channel messages can arrive during the wait. After the limit it
// returns false rather than throwing, and the caller decides whether to assert.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// runJavaScript answers through a callback, so this blocks in waitFor until the callback sets
// done. After ten seconds it returns an invalid QVariant, which toBool reads as false and toString
// as an empty string.
QVariant evaluate(QWebEnginePage &page, const QString &script)
{
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitFor([&] { return done; }, 10000);
    return result;
}

// A hub page in an off-the-record browser profile, with the bridge the nest edition installs.
struct HubBrowser {
    // Members are built in declaration order. The service starts first, the profile exists before
    // the page that takes its address, and the bridge and channel exist before the constructor
    // wires them. Destruction runs in reverse, so the page goes before its profile.
    DevTestService service;
    QString owner;
    QString password;
    QString pet;
    QWebEngineProfile profile; // off the record: nothing of the sign-in outlives the test
    QWebEnginePage page {&profile};
    Bridge bridge;
    QWebChannel channel;
    QWebEngineView view;

    explicit HubBrowser(const QString &extraScript = {})
    {
        // signIn types the literal username 'owner', so it must match the second argument here.
        // The password is read back from the world's account record rather than assumed.
        owner = service.world->addAccount(QStringLiteral("小满"), QStringLiteral("owner"), QStringLiteral("owner"));
        password = service.world->account(owner)->password;
        pet = service.world->addPet(owner, QStringLiteral("pebbo"));
        // Registering under "nest" is what makes channel.objects.nest in the bridge script resolve
        // to this Bridge.
        channel.registerObject(QStringLiteral("nest"), &bridge);
        page.setWebChannel(&channel);
        QWebEngineScript script;
        script.setName(QStringLiteral("nest-bridge"));
        // The script is injected at document creation, in the main world and the top frame only.
        // This way window.webkit exists before the hub's own scripts run, and the lawn iframe gets
        // no bridge of its own. extraScript goes first in the same script, so any flag it sets is
        // in place before the page starts.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(extraScript + bridgeScript());
        page.scripts().insert(script);
        view.setPage(&page);
        view.resize(1120, 800);
        // The view is shown at a fixed size; the plaza test later expects a viewport with positive
        // width and height.
        view.show();
    }

    // Loads the hub at /nest/ on the service's port. It succeeds only when the load reports ok and
    // the page has also posted its saved-login request, which shows that its scripts ran and the
    // channel connected.
    bool open()
    {
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool ok) { loaded = ok; });
        page.load(QUrl(QStringLiteral("http://127.0.0.1:%1/nest/").arg(service.port)));
        return waitFor([&] { return loaded; }) && waitFor([&] { return bridge.find(QStringLiteral("saved-login")).has_value(); });
    }

    QVariant run(const QString &script) { return evaluate(page, script); }

    // The credentials are fed through window.nestNative.savedLogin, as if the application were
    // answering the saved-login request, and then the form is submitted. Success needs both the
    // session message and the pets tab to appear.
    bool signIn()
    {
        run(QStringLiteral("window.nestNative.savedLogin({username:'owner',password:'%1'});"
                           "document.getElementById('signin-form').requestSubmit();").arg(password));
        return waitFor([&] { return bridge.find(QStringLiteral("session")).has_value(); })
            && waitFor([&] { return run(QStringLiteral("!!document.querySelector('[data-page=pets]')")).toBool(); });
    }
};

} // namespace

TEST(HubPageInBrowser, SigningInPostsTheSessionMessage)
{
    // Reading the flag ties this test to the initializer that prepared the engine's environment.
    ASSERT_TRUE(sharedContexts);
    HubBrowser hub;
    // Signed out, the page asks the application for a remembered login and offers its form.
    ASSERT_TRUE(hub.open());
    EXPECT_TRUE(hub.run(QStringLiteral("!!window.nestNative && !!document.querySelector('input[name=remember]')")).toBool());
    EXPECT_FALSE(hub.run(QStringLiteral("!!document.querySelector('[data-page=pets]')")).toBool());
    EXPECT_EQ(hub.run(QStringLiteral("getComputedStyle(document.getElementById('tools')).display")).toString(),
              QStringLiteral("none"));

    ASSERT_TRUE(hub.signIn());
    // Dereferencing is sound here because signIn returned true only once a session message
    // existed.
    const QVariantMap session = *hub.bridge.find(QStringLiteral("session"));
    const QString token = session.value(QStringLiteral("token")).toString();
    // The token is expected to be 64 lowercase hex digits. The message also hands back the
    // credentials with remember set, and the service must accept the token for /api/nest/state.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
    EXPECT_EQ(session.value(QStringLiteral("remember")), QVariant(true));
    EXPECT_EQ(session.value(QStringLiteral("username")).toString(), QStringLiteral("owner"));
    EXPECT_EQ(session.value(QStringLiteral("password")).toString(), hub.password);
    EXPECT_EQ(hub.service.get("/api/nest/state", token)->status, 200);
    // Without the preview tools there is no local plaza tab, and the owner has no testing tab.
    EXPECT_FALSE(hub.run(QStringLiteral("!!document.querySelector('[data-page=plaza]')")).toBool());
    EXPECT_TRUE(hub.run(QStringLiteral("document.querySelector('[data-page=testing]')===null")).toBool());
    // Nor an online plaza tab unless the application takes part in it.
    EXPECT_FALSE(hub.run(QStringLiteral("!!document.querySelector('[data-page=\"online-plaza\"]')")).toBool());

    // A desktop button per pet follows the application's status and posts the "desktop" action.
    const QString button = QStringLiteral("document.querySelector('[data-act=desktop][data-id=\"%1\"]')").arg(hub.pet);
    EXPECT_EQ(hub.run(button + QStringLiteral(".textContent")).toString(), QStringLiteral("放到桌面"));
    // status is called the way the application would push it. With the pet listed under loading,
    // the desktop button is expected to switch to its other label.
    hub.run(QStringLiteral("window.nestNative.status({visible:[],loading:['%1'],loadErrors:{},dnd:false,online:true,"
                           "outfits:{},sizes:{}})").arg(hub.pet));
    EXPECT_EQ(hub.run(button + QStringLiteral(".textContent")).toString(), QStringLiteral("取消准备"));
    hub.run(button + QStringLiteral(".click()"));
    ASSERT_TRUE(waitFor([&] { return hub.bridge.find(QStringLiteral("desktop")).has_value(); }));
    EXPECT_EQ(hub.bridge.find(QStringLiteral("desktop"))->value(QStringLiteral("petId")).toString(), hub.pet);
    // Every image on the page must finish loading with a nonzero natural width, that is, each
    // picture the page requested was served and decoded.
    EXPECT_TRUE(waitFor([&] {
        return hub.run(QStringLiteral("Array.from(document.images).every(i=>i.complete&&i.naturalWidth>0)")).toBool();
    }));

    // The size slider waits for a pet and then reports its value as a number.
    EXPECT_TRUE(hub.run(QStringLiteral("document.querySelector('#pet-size').disabled")).toBool());
    hub.run(QStringLiteral("document.querySelector('[data-act=pet-detail][data-id=\"%1\"]').click()").arg(hub.pet));
    EXPECT_TRUE(hub.run(QStringLiteral("!!document.querySelector('#pet-size:not(:disabled)')")).toBool());
    // Assigning the value alone fires no event, so a bubbling input event is dispatched for the
    // page's listener. The braces keep the const out of the page's global scope, where a second
    // evaluation would fail on redeclaration.
    hub.run(QStringLiteral("{const s=document.querySelector('#pet-size');s.value='110';s.dispatchEvent(new Event('input',{bubbles:true}));}"));
    ASSERT_TRUE(waitFor([&] { return hub.bridge.find(QStringLiteral("size")).has_value(); }));
    EXPECT_EQ(hub.bridge.find(QStringLiteral("size"))->value(QStringLiteral("size")).toDouble(), 110.0);
}

TEST(HubPageInBrowser, ThePreviewToolsOpenAndCloseTheLocalPlaza)
{
    // Setting window.velkoPreviewHub before the page's scripts run turns on the preview tools,
    // which add the local plaza tab that the first test found absent.
    HubBrowser hub(QStringLiteral("window.velkoPreviewHub=true;"));
    ASSERT_TRUE(hub.open());
    ASSERT_TRUE(hub.signIn());
    hub.run(QStringLiteral("document.querySelector('[data-page=plaza]').click()"));
    // Opening the tab is expected to post plaza with the on-page rectangle set aside for it:
    // positive width and height, with its top not above the page.
    ASSERT_TRUE(waitFor([&] { return hub.bridge.find(QStringLiteral("plaza")).has_value(); }));
    const QVariantMap viewport = hub.bridge.find(QStringLiteral("plaza"))->value(QStringLiteral("viewport")).toMap();
    EXPECT_GT(viewport.value(QStringLiteral("width")).toDouble(), 0);
    EXPECT_GT(viewport.value(QStringLiteral("height")).toDouble(), 0);
    EXPECT_GE(viewport.value(QStringLiteral("y")).toDouble(), 0);
    // Switching back to the pets tab is expected to post plaza-close.
    hub.run(QStringLiteral("document.querySelector('[data-page=pets]').click()"));
    EXPECT_TRUE(waitFor([&] { return hub.bridge.find(QStringLiteral("plaza-close")).has_value(); }));
}

TEST(HubPageInBrowser, TheOnlinePlazaTabTellsTheApplicationWhichPetIsOnTheLawn)
{
    HubBrowser hub(QStringLiteral("window.velkoOnlinePlaza=true;"));
    ASSERT_TRUE(hub.open());
    ASSERT_TRUE(hub.signIn());
    const QString tab = QStringLiteral("document.querySelector('[data-page=\"online-plaza\"]')");
    EXPECT_EQ(hub.run(tab + QStringLiteral(".textContent")).toString(), QStringLiteral("大草坪"));
    hub.run(tab + QStringLiteral(".click()"));
    // The lawn iframe is same-origin, so its contentDocument is readable from the hub. frameHas
    // guards against a frame whose document is not there yet.
    const QString lawn = QStringLiteral("document.getElementById('online-plaza').contentDocument");
    const auto frameHas = [&](const QString &selector) {
        return hub.run(QStringLiteral("!!(%1 && %1.querySelector('%2'))").arg(lawn, selector)).toBool();
    };
    ASSERT_TRUE(waitFor([&] { return frameHas(QStringLiteral("[data-act=join]")); }));
    // Unlike Bridge::find, which only returns the first match, this collects every online-plaza
    // message in order, so both the count and the latest message can be checked.
    const auto plazaMessages = [&] {
        QList<QVariantMap> found;
        for (const QVariantMap &message : hub.bridge.messages)
            if (message.value(QStringLiteral("action")).toString() == QLatin1String("online-plaza"))
                found.append(message);
        return found;
    };

    hub.run(lawn + QStringLiteral(".querySelector('[data-act=join]').click()"));
    ASSERT_TRUE(waitFor([&] { return !plazaMessages().isEmpty(); }));
    const QVariantMap joined = plazaMessages().first();
    EXPECT_EQ(joined.value(QStringLiteral("joined")), QVariant(true));
    EXPECT_EQ(joined.value(QStringLiteral("petId")).toString(), hub.pet);
    const QString client = joined.value(QStringLiteral("client")).toString();
    // Each visit is expected to carry a client id of 32 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(client).hasMatch()) << client.toStdString();
    // The page's own refresh leaves the lawn in place.
    hub.run(QStringLiteral("render()"));
    EXPECT_TRUE(frameHas(QStringLiteral("[data-act=leave]")));
    // PEBBO_HUB_SHOTS names a folder for a picture of the lawn, to look at.
    if (const QString shots = qEnvironmentVariable("PEBBO_HUB_SHOTS"); !shots.isEmpty()) {
        // The wait for the first lawn image, the short sleep and the final event pump let the
        // frame paint before the view is grabbed.
        waitFor([&] { return hub.run(lawn + QStringLiteral(".querySelector('img').complete")).toBool(); });
        QThread::msleep(300);
        QCoreApplication::processEvents();
        hub.view.grab().save(shots + QStringLiteral("/online-plaza.png"));
    }

    // The application closes the lawn: the page stops without a word.
    hub.run(QStringLiteral("document.querySelector('#online-plaza')?.contentWindow?.postMessage("
                           "{velkoPlaza:true,kind:'close'},location.origin)"));
    // The close message is posted into the frame's own window with the velkoPlaza marker and the
    // page's origin as target. The page's hub.onlinePlaza is expected to become null without
    // posting anything, so the count stays at 1.
    ASSERT_TRUE(waitFor([&] { return hub.run(QStringLiteral("hub.onlinePlaza === null")).toBool(); }));
    EXPECT_EQ(plazaMessages().size(), 1);

    // Joining again is a new visit; leaving says so.
    hub.run(lawn + QStringLiteral(".querySelector('[data-act=join]').click()"));
    // A second join is expected to bring a fresh client id, so it is told apart from the first
    // visit.
    ASSERT_TRUE(waitFor([&] { return plazaMessages().size() == 2; }));
    EXPECT_NE(plazaMessages().last().value(QStringLiteral("client")).toString(), client);
    hub.run(lawn + QStringLiteral(".querySelector('[data-act=leave]').click()"));
    ASSERT_TRUE(waitFor([&] { return plazaMessages().size() == 3; }));
    // Leaving posts a third message, with joined false.
    EXPECT_EQ(plazaMessages().last().value(QStringLiteral("joined")), QVariant(false));
}

#include "hub_browser_check.moc"
