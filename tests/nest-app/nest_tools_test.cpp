// The preview tools as the delegate holds them: made on first use only with the preview tools and, for
// the plaza, an account; refused pets while a plaza page holds them; dropped with the account's pets.
#include "nest_app_fixture.h"

#include "nest-app/nest_bridge.h"
#include "nest-app/nest_hub.h"
#include "platform/alerts.h"
#include "platform/web_view.h"
#include "tools/local_gait_controller.h"
#include "tools/local_plaza_controller.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include <signal.h>

namespace pebbo::testing {
namespace {

QJsonObject viewport(double x, double y, double width, double height)
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

void copyTree(const QString &from, const QString &to)
{
    const QDir source(QFileInfo(from).canonicalFilePath());
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

class NestToolsTest : public NestAppFixture {
protected:
    NestToolsTest()
        : alerts([this](const Alerts::Alert &alert) {
            shownAlerts.append(alert.message);
            return 0;
        })
    {
    }

    // The preview-hub bundle's Info keys and the accepted and candidate gait sheets in its resources.
    void launchPreview(QJsonObject info = {{QStringLiteral("VelkoPreviewHub"), true}})
    {
        copyTree(QStringLiteral(PEBBO_GAIT_ART_DIR "/GaitCandidate"),
                 QDir(bundleRoot()).filePath(QStringLiteral("Resources/GaitCandidate")));
        LaunchOptions options;
        options.info = info;
        launch(options);
        ASSERT_TRUE(delegate->launched());
    }

    QStringList shownAlerts;
    Alerts::ScopedScript alerts;
};

TEST_F(NestToolsTest, TheToolsStayUnmadeWithoutThePreviewSwitch)
{
    const QList<QJsonObject> infos{
        {},
        {{QStringLiteral("VelkoPreviewHub"), QStringLiteral("true")}},
        {{QStringLiteral("VelkoPreviewHub"), false}},
    };
    for (const QJsonObject &info : infos) {
        launchPreview(info);
        delegate->apply(snapshot(), true);
        delegate->openGaitReview(QStringLiteral("tamba"));
        delegate->openLocalPlaza(viewport(10, 10, 400, 300));
        delegate->closeLocalPlazaMain();
        EXPECT_EQ(delegate->gaitReview(), nullptr) << QJsonDocument(info).toJson().constData();
        EXPECT_EQ(delegate->localPlaza(), nullptr) << QJsonDocument(info).toJson().constData();
        delegate.reset();
    }
    EXPECT_TRUE(shownAlerts.isEmpty());
}

TEST_F(NestToolsTest, TheGaitReviewOpensOnceAndGoesWithThePets)
{
    launchPreview();
    delegate->openGaitReview(QStringLiteral("tamba"));
    LocalGaitController *review = delegate->gaitReview();
    ASSERT_NE(review, nullptr);
    ASSERT_NE(review->window(), nullptr);
    EXPECT_TRUE(review->window()->isVisible());
    EXPECT_EQ(review->controls().petChoice->currentIndex(), 1);

    // Asked again for the candidate: the same window turns to it.
    delegate->openGaitReview(QStringLiteral("zell"));
    EXPECT_EQ(delegate->gaitReview(), review);
    EXPECT_EQ(review->controls().petChoice->currentIndex(), 0);
    EXPECT_TRUE(shownAlerts.isEmpty());

    const QPointer<QWidget> window = review->window();
    delegate->clearPets();
    EXPECT_EQ(delegate->gaitReview(), nullptr);
    EXPECT_TRUE(!window || !window->isVisible());

    // Made afresh after the drop.
    delegate->openGaitReview(QStringLiteral("zell"));
    ASSERT_NE(delegate->gaitReview(), nullptr);
    EXPECT_TRUE(delegate->gaitReview()->window()->isVisible());
}

TEST_F(NestToolsTest, TheGaitReviewWithoutSheetsSaysSoAndShowsNoWindow)
{
    LaunchOptions options;
    options.info = {{QStringLiteral("VelkoPreviewHub"), true}};
    launch(options);
    delegate->openGaitReview(QStringLiteral("zell"));
    ASSERT_NE(delegate->gaitReview(), nullptr);
    EXPECT_EQ(delegate->gaitReview()->window(), nullptr);
    EXPECT_EQ(shownAlerts, QStringList{LocalGaitController::loadFailure});
}

TEST_F(NestToolsTest, TheLocalPlazaWaitsForAnAccountAndGoesWithThePets)
{
    launchPreview();
    delegate->openLocalPlaza(viewport(10, 10, 400, 300));
    EXPECT_EQ(delegate->localPlaza(), nullptr);

    delegate->apply(snapshot(), true);
    delegate->openLocalPlaza(viewport(10, 10, 400, 300));
    LocalPlazaController *plaza = delegate->localPlaza();
    ASSERT_NE(plaza, nullptr);
    // No hub page runs here, so there is no place to lay the plaza over: nothing starts.
    EXPECT_EQ(plaza->process(), nullptr);
    EXPECT_FALSE(plaza->wantsMain());
    delegate->openLocalPlaza(viewport(0, 0, 100, 100));
    EXPECT_EQ(delegate->localPlaza(), plaza);
    EXPECT_EQ(plaza->options().resources, QDir(bundleRoot()).filePath(QStringLiteral("Resources")));
    EXPECT_FALSE(plaza->options().python.has_value());

    delegate->clearPets();
    EXPECT_EQ(delegate->localPlaza(), nullptr);
    EXPECT_TRUE(shownAlerts.isEmpty());
}

// The delegate's hub page runs here, offline; the "server" is a shell script that logs its arguments,
// announces an address and sleeps until it is ended.
class NestPlazaTest : public NestToolsTest {
protected:
    void launchWithPage()
    {
        const QString resources = QDir(bundleRoot()).filePath(QStringLiteral("Resources"));
        QDir().mkpath(resources + QStringLiteral("/runtime"));
        QDir().mkpath(resources + QStringLiteral("/site"));
        QFile script(resources + QStringLiteral("/runtime/server.py"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("printf '%s\\n' \"$*\" > \"$6/plaza-arguments.txt\"\n"
                     "printf '{\"url\": \"http://127.0.0.1:45678/?key=abc\"}\\n'\n"
                     "exec sleep 60\n");
        script.close();
        LaunchOptions options;
        options.webEngine = true;
        options.info = {{QStringLiteral("VelkoPreviewHub"), true}, {QStringLiteral("PreviewPython"), QStringLiteral("/bin/sh")}};
        launch(options);
        ASSERT_TRUE(delegate->launched());
        // Every navigation of the hub page closes the plaza over it: let the page settle on its offline
        // page (there is no service here) before the plaza opens.
        WebView *web = delegate->hub()->web();
        QObject::connect(web, &WebView::mainFrameLoadStarted, delegate.get(), [this] { pageSettled = false; });
        QObject::connect(web, &WebView::loadSucceeded, delegate.get(),
                         [this] { pageSettled = delegate->hub()->showingOfflinePage(); });
        delegate->apply(snapshot(), true);
        delegate->openHome();
        ASSERT_TRUE(waitUntil([this] { return delegate->window()->isVisible() && pageSettled; }, 30000));
    }

    void post(const QJsonObject &message)
    {
        delegate->bridge().receive(message, true, QUrl(QStringLiteral("http://127.0.0.1:9/nest/")));
    }

    bool pageSettled = false;

    static QJsonObject plaza() { return {{QStringLiteral("action"), QStringLiteral("plaza")}, {QStringLiteral("viewport"), viewport(40, 120, 600, 400)}}; }
};

TEST_F(NestPlazaTest, TheHubPageOpensThePlazaOverItselfAndClosesItAgain)
{
    launchWithPage();
    post(plaza());
    LocalPlazaController *controller = delegate->localPlaza();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->mainView() != nullptr; }));
    const qint64 pid = controller->process()->processId();
    ASSERT_GT(pid, 0);
    // The server gets the account's nest data folder, and the page lies in the hub window.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(QDir(delegate->root()).filePath(QStringLiteral("plaza-arguments.txt"))); }));
    QFile arguments(QDir(delegate->root()).filePath(QStringLiteral("plaza-arguments.txt")));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QString expected = QStringLiteral("--root %1/site --preferences %2/plaza-outfits.json --desktop %2\n")
                                 .arg(QDir(bundleRoot()).filePath(QStringLiteral("Resources")), delegate->root());
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), expected);
    EXPECT_TRUE(delegate->window()->isAncestorOf(delegate->hub()->web()->widget()));

    post({{QStringLiteral("action"), QStringLiteral("plaza-close")}});
    EXPECT_FALSE(controller->wantsMain());
    // The page never loaded, so its leave never settles: gone after the leave time-out, with the server.
    ASSERT_TRUE(waitUntil([&] { return controller->windows().isEmpty() && !controller->process(); }, 8000));
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }));

    // Again, then the account's pets go: so do the plaza and its server.
    post(plaza());
    ASSERT_TRUE(waitUntil([&] { return controller->mainView() != nullptr; }));
    const qint64 second = controller->process()->processId();
    EXPECT_NE(second, pid);
    delegate->clearPets();
    EXPECT_EQ(delegate->localPlaza(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(second), 0) != 0; }));
    EXPECT_TRUE(shownAlerts.isEmpty());
}

TEST_F(NestPlazaTest, ClosingTheHubWindowClosesThePlazaAndTurnsThePageHome)
{
    launchWithPage();
    post(plaza());
    LocalPlazaController *controller = delegate->localPlaza();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->mainView() != nullptr; }));
    clearMessages();
    delegate->window()->close();
    EXPECT_FALSE(controller->wantsMain());
    EXPECT_TRUE(messages(QStringLiteral("openPage")).contains(QJsonValue(QStringLiteral("home"))));
    // Quitting with the plaza open: it goes before the hub window does.
    delegate.reset();
}

} // namespace
} // namespace pebbo::testing
