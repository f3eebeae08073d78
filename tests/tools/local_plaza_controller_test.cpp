// The local plaza's controller with small shell scripts in place of the server: how the server is
// launched, which announcements it accepts, its time-outs, its pages and its end.
#include "tools_fixture.h"

#include "platform/web_view.h"
#include "tools/local_plaza_controller.h"
#include "tools/local_plaza_window.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

// The real catalog from the build's plaza site folder; each rig copies it into its own resources
// so the controller finds the same catalog it would ship with.
const QString siteCatalog = QStringLiteral(PEBBO_PLAZA_SITE_DIR "/catalog.json");
// One JSON object on one line with a loopback address, an explicit port and a key, ended by a line
// feed: the form the first test shows being accepted.
const QString announcement = QStringLiteral(R"(printf '{"url": "http://127.0.0.1:45678/?key=abc"}\n')");

// One controller on a resource folder whose "server" is a shell script, in its own data folder.
class PlazaRig {
public:
    // `output` is shell code run after the launch is logged; the script then sleeps until it is ended.
    PlazaRig(const QString &output, FakeHub &hub, int timeoutMs = 5000, std::optional<QString> python = QStringLiteral("/bin/sh"))
    {
        // With the default interpreter /bin/sh, this "server.py" runs as a shell script: $0 is the
        // script and $1 to $6 are --root, the site, --preferences, the outfits file, --desktop and
        // the data folder, so $6 is where the logs go. The log line is pid, argument count, the
        // environment flag and the working folder. "printed" marks that `output` ran to its end,
        // and exec keeps the logged pid as the one the controller must end.
        writeAll(resources() + QStringLiteral("/runtime/server.py"),
                 (QStringLiteral("printf '%s %s %s %s\\n' \"$$\" \"$#\" \"$PYTHONDONTWRITEBYTECODE\" \"$(pwd)\" >> \"$6/launches.txt\"\n"
                                 "printf '%s\\n' \"$0 $*\" > \"$6/arguments.txt\"\n")
                  + output + QStringLiteral("\ntouch \"$6/printed\"\nexec sleep 60\n"))
                     .toUtf8());
        // The resources mirror the shipped layout: runtime/server.py beside site/catalog.json.
        writeAll(resources() + QStringLiteral("/site/catalog.json"), readAll(siteCatalog));
        // The data folder must exist before open(); the test that removes it expects no launch at
        // all.
        QDir().mkpath(data());
        LocalPlazaController::Hooks hooks;
        // The hooks capture `hub` and `this` by reference, so the hub must outlive the rig and the
        // rig must not be copied or moved; the tests declare the hub first or hold rigs by
        // unique_ptr.
        hooks.hubWindowVisible = [&hub] { return hub.container.isVisible(); };
        hooks.hubView = [&hub] { return hub.view; };
        // Counted rather than acted on, so tests can check that preferences are saved only when a
        // launch goes ahead.
        hooks.savePreferences = [this] { ++preferencesSaved; };
        hooks.send = [this](const QString &name, const QJsonValue &value) { sent.append({name, value}); };
        hooks.sendStatus = [this] { ++statusSent; };
        hooks.dataFolder = [this] { return data(); };
        LocalPlazaController::Options options;
        options.resources = resources();
        options.python = std::move(python);
        options.announceTimeoutMs = timeoutMs;
        // A short leave time-out keeps the closing tests quick.
        options.leaveTimeoutMs = 400;
        controller = std::make_unique<LocalPlazaController>(hooks, options);
    }

    QString resources() const { return folder.filePath(QStringLiteral("resources")); }
    QString data() const { return folder.filePath(QStringLiteral("data")); }
    QStringList launches() const
    {
        // One line per launch, appended by the script; SkipEmptyParts drops the empty piece after
        // the final line feed.
        return QString::fromUtf8(readAll(data() + QStringLiteral("/launches.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The pid is the first space-separated field of the newest launch line; 0 when nothing was
    // launched.
    qint64 lastPid() const { return launches().isEmpty() ? 0 : launches().last().section(QLatin1Char(' '), 0, 0).toLongLong(); }
    QList<QJsonValue> notifications() const
    {
        // Only the "notify" messages among everything sent through the hook, in the order they
        // were sent.
        QList<QJsonValue> list;
        for (const auto &[name, value] : sent) {
            if (name == QLatin1String("notify"))
                list.append(value);
        }
        return list;
    }

    // Declared before the controller, so the controller is destroyed first and ends its server
    // while the folder still exists.
    QTemporaryDir folder;
    std::unique_ptr<LocalPlazaController> controller;
    QList<std::pair<QString, QJsonValue>> sent;
    int preferencesSaved = 0;
    int statusSent = 0;
};

// Reused by most tests; the first test expects the page at exactly QRect(40, 120, 900, 500).
const QJsonObject area = viewport(40, 120, 900, 500);

TEST(LocalPlazaController, LaunchesTheServerAsTheContractSaysAndAcceptsAnAnnouncementAtItsLineFeed)
{
    FakeHub hub;
    // Set to 0 only around open(), while the launch line expects 1: the controller gives the
    // server its own value whatever the parent's environment holds.
    qputenv("PYTHONDONTWRITEBYTECODE", "0");
    // The announcement arrives in three chunks about 0.4 s apart, and its line feed comes last,
    // after roughly 0.8 s.
    PlazaRig rig(QStringLiteral("printf '{\"url\": \"http://127.0.0.1:'; sleep 0.4; printf '45678/?key=abc\"}'; sleep 0.4; "
                                "printf '\\n'"),
                 hub);
    rig.controller->open(area);
    qunsetenv("PYTHONDONTWRITEBYTECODE");
    ASSERT_NE(rig.controller->process(), nullptr);
    // Preferences are saved once, on open, before any announcement arrives.
    EXPECT_EQ(rig.preferencesSaved, 1);
    ASSERT_TRUE(waitUntil([&] { return !rig.launches().isEmpty(); }));
    const QString resources = rig.resources();
    // Dropping the pid leaves "6 1 <resources>": six arguments, the bytecode flag set to 1, and
    // the resources folder as working folder.
    EXPECT_EQ(rig.launches().first().section(QLatin1Char(' '), 1), QStringLiteral("6 1 %1").arg(resources));
    EXPECT_EQ(QString::fromUtf8(readAll(rig.data() + QStringLiteral("/arguments.txt"))).trimmed(),
              QStringLiteral("%1/runtime/server.py --root %1/site --preferences %2/plaza-outfits.json --desktop %2")
                  .arg(resources, rig.data()));

    // The first chunks hold no line feed yet.
    pump(500);
    // After 0.5 s only partial text has arrived; with no line feed yet, there is no address and no
    // window.
    EXPECT_FALSE(rig.controller->url());
    EXPECT_TRUE(rig.controller->windows().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return rig.controller->url().has_value(); }));
    EXPECT_EQ(rig.controller->url()->toString(), QStringLiteral("http://127.0.0.1:45678/?key=abc"));
    ASSERT_EQ(rig.controller->windows().size(), 1);
    LocalPlazaWindow *main = rig.controller->windows().first();
    EXPECT_FALSE(main->guest());
    // The main page always plays pebbo; the guest window plays dusto.
    EXPECT_EQ(main->petKey(), QStringLiteral("pebbo"));
    EXPECT_TRUE(waitUntil([&] {
        // The main page loads the announced address with embedded=1 added to its existing query.
        return main->web()->address().toString() == QStringLiteral("http://127.0.0.1:45678/?key=abc&embedded=1");
    }));
    // The main page sits over the hub view's plaza area, above it.
    QWidget *page = main->web()->widget();
    EXPECT_EQ(page->parentWidget(), &hub.container);
    EXPECT_EQ(page->geometry(), QRect(40, 120, 900, 500));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(rig.notifications().isEmpty());
}

TEST(LocalPlazaController, NeverAcceptsAnAnnouncementOutsideTheContractAndTimesOut)
{
    FakeHub hub;
    // Each output differs from the accepted announcement in one way: another host spelling, https,
    // no port, user info, an extra key, an array, a line before it, 70000 leading spaces, or no
    // output at all.
    const QStringList outputs{
        QStringLiteral(R"(printf '{"url": "http://localhost:45678/?key=abc"}\n')"),
        QStringLiteral(R"(printf '{"url": "http://127.1:45678/?key=abc"}\n')"),
        QStringLiteral(R"(printf '{"url": "https://127.0.0.1:45678/?key=abc"}\n')"),
        QStringLiteral(R"(printf '{"url": "http://127.0.0.1/?key=abc"}\n')"),
        QStringLiteral(R"(printf '{"url": "http://user@127.0.0.1:45678/"}\n')"),
        QStringLiteral(R"(printf '{"url": "http://127.0.0.1:45678/", "port": 45678}\n')"),
        QStringLiteral(R"(printf '["http://127.0.0.1:45678/"]\n')"),
        QStringLiteral(R"(printf 'starting\n{"url": "http://127.0.0.1:45678/"}\n')"),
        QStringLiteral(R"(head -c 70000 /dev/zero | tr '\0' ' '; printf '{"url": "http://127.0.0.1:45678/"}\n')"),
        QStringLiteral(R"(exit 0)"),
    };
    // All at once: every rig waits out its own short time-out.
    std::vector<std::unique_ptr<PlazaRig>> rigs;
    for (const QString &output : outputs) {
        // 2500 ms each; run side by side, so the whole set needs about one time-out, not ten.
        rigs.push_back(std::make_unique<PlazaRig>(output, hub, 2500));
        rigs.back()->controller->open(area);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(rigs.begin(), rigs.end(), [](const auto &rig) { return !rig->notifications().isEmpty(); });
    }, 15000));
    // A short extra wait lets a second, late notification show up, so the exact comparison below
    // proves there was only one.
    pump(300);
    for (size_t i = 0; i < rigs.size(); ++i) {
        const PlazaRig &rig = *rigs.at(i);
        SCOPED_TRACE(outputs.at(qsizetype(i)).toStdString());
        EXPECT_EQ(rig.notifications(), QList<QJsonValue>{LocalPlazaController::announceTimeout});
        EXPECT_FALSE(rig.controller->url());
        EXPECT_EQ(rig.controller->process(), nullptr);
        EXPECT_TRUE(rig.controller->windows().isEmpty());
        // A timed-out server is ended as well, not just forgotten.
        EXPECT_FALSE(processExists(rig.lastPid()));
        // The last output exits before reaching the touch, so only the others left the "printed"
        // marker.
        if (i + 1 < rigs.size()) {
            EXPECT_TRUE(QFile::exists(rig.data() + QStringLiteral("/printed")));
        }
    }
}

TEST(LocalPlazaController, AMissingInterpreterNotifiesOnceAndNeverTimesOut)
{
    FakeHub hub;
    // The 800 ms time-out is far shorter than the later 1.5 s pump, so a time-out notice would
    // show up if the timer were still running.
    PlazaRig rig(announcement, hub, 800, QStringLiteral("/nonexistent/python3"));
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return !rig.notifications().isEmpty(); }));
    pump(1500);
    EXPECT_EQ(rig.notifications(), QList<QJsonValue>{LocalPlazaController::launchFailure});
    EXPECT_EQ(rig.controller->process(), nullptr);
    // The script never ran, so nothing was logged.
    EXPECT_TRUE(rig.launches().isEmpty());
}

TEST(LocalPlazaController, LaunchesNothingWithoutItsResourcesInterpreterOrDataFolder)
{
    FakeHub hub;
    // std::nullopt for the interpreter is refused before any launch.
    PlazaRig noPython(announcement, hub, 5000, std::nullopt);
    noPython.controller->open(area);
    PlazaRig noData(announcement, hub);
    // Both the folder and the hook's answer are taken away; the controller is rebuilt from the old
    // one's hooks and options, with only dataFolder changed.
    QDir(noData.data()).removeRecursively();
    LocalPlazaController::Hooks hooks = noData.controller->hooks();
    hooks.dataFolder = [] { return QString(); };
    noData.controller = std::make_unique<LocalPlazaController>(hooks, noData.controller->options());
    noData.controller->open(area);
    for (PlazaRig *rig : {&noPython, &noData}) {
        EXPECT_EQ(rig->controller->process(), nullptr);
        // A refused open saves no preferences either.
        EXPECT_EQ(rig->preferencesSaved, 0);
    }
    pump(300);
    // Refusals are silent: no notification, status or page message.
    EXPECT_TRUE(noPython.sent.isEmpty());
    EXPECT_TRUE(noData.sent.isEmpty());
}

TEST(LocalPlazaController, IgnoresViewportsOutsideTheHubViewAndAHiddenHub)
{
    FakeHub hub;
    PlazaRig rig(announcement, hub);
    QJsonObject text = area;
    text.insert(QStringLiteral("x"), QStringLiteral("40"));
    QJsonObject missing = area;
    missing.remove(QStringLiteral("height"));
    const QList<QJsonObject> refused{
        text, missing, viewport(-1, 0, 100, 100), viewport(0, -0.5, 100, 100), viewport(0, 0, 0, 100),
        viewport(0, 0, 100, -3), viewport(1000, 0, 121.5, 100), viewport(0, 700, 100, 101.5),
    };
    for (const QJsonObject &candidate : refused) {
        rig.controller->open(candidate);
        // The rejected object is printed with the failure so the failing case can be told apart.
        EXPECT_FALSE(rig.controller->wantsMain()) << QJsonDocument(candidate).toJson().constData();
        EXPECT_EQ(rig.controller->process(), nullptr);
    }
    hub.container.hide();
    // A valid area is still refused while the hub window is hidden.
    rig.controller->open(area);
    EXPECT_EQ(rig.controller->process(), nullptr);
    hub.container.show();
    // One point of tolerance at the right and bottom edges.
    rig.controller->open(viewport(1000, 700, 121, 101));
    EXPECT_TRUE(rig.controller->wantsMain());
    // The accepted area is kept as given, as a QRectF.
    EXPECT_EQ(rig.controller->viewport(), QRectF(1000, 700, 121, 101));
}

TEST(LocalPlazaController, ASecondPlazaWhileStartingLaunchesOneProcessAndALaterOneMovesTheView)
{
    FakeHub hub;
    // The script waits 0.8 s before announcing, so the second open() lands while the server is
    // still starting.
    PlazaRig rig(QStringLiteral("sleep 0.8; ") + announcement, hub);
    rig.controller->open(area);
    QProcess *process = rig.controller->process();
    rig.controller->open(viewport(10, 20, 600, 300));
    // Same process: a second request while starting only replaces the stored area.
    EXPECT_EQ(rig.controller->process(), process);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    EXPECT_EQ(rig.launches().size(), 1);
    QWidget *page = rig.controller->windows().first()->web()->widget();
    // The page takes the latest area, not the one from the first open().
    EXPECT_EQ(page->geometry(), QRect(10, 20, 600, 300));

    // Hidden by hand to check that a later open() shows the existing page again, not only moves
    // it.
    page->hide();
    rig.controller->open(viewport(30, 60, 1090, 740));
    EXPECT_EQ(page->geometry(), QRect(30, 60, 1090, 740));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(rig.controller->windows().size(), 1);
    // Still one window and one launch: a running server is reused.
    EXPECT_EQ(rig.launches().size(), 1);
}

TEST(LocalPlazaController, AGuestWindowKeepsTheServerUntilItClosesToo)
{
    FakeHub hub;
    PlazaRig rig(announcement, hub);
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    rig.controller->openGuest();
    ASSERT_EQ(rig.controller->windows().size(), 2);
    LocalPlazaWindow *guest = rig.controller->guestWindow();
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->petKey(), QStringLiteral("dusto"));
    // The guest has its own top-level window with a fixed title.
    EXPECT_EQ(guest->window()->windowTitle(), QStringLiteral("Velko · 大草坪 · 好友演示窗口"));
    EXPECT_TRUE(waitUntil([&] {
        return guest->web()->address().toString() == QStringLiteral("http://127.0.0.1:45678/?key=abc&guest=1");
    }));
    // A second request only brings the same window forward.
    rig.controller->openGuest();
    EXPECT_EQ(rig.controller->windows().size(), 2);

    // Closing the main page leaves the server running while the guest window still uses it.
    rig.controller->closeMain();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    EXPECT_EQ(rig.controller->windows().first(), guest);
    const qint64 pid = rig.lastPid();
    EXPECT_TRUE(processExists(pid));
    // Still running, not yet asked to end.
    EXPECT_EQ(rig.controller->process()->state(), QProcess::Running);

    // Closing the last window ends the server and clears the address.
    guest->window()->close();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().isEmpty(); }));
    EXPECT_EQ(rig.controller->process(), nullptr);
    EXPECT_FALSE(rig.controller->url());
    // Ended and reaped: not even a zombie is left.
    EXPECT_FALSE(processExists(pid));
    // Each close left a transition record.
    EXPECT_EQ(rig.controller->records().size(), 2);
}

TEST(LocalPlazaController, ClosingTheGuestWindowWhileTheMainPageIsWantedKeepsBoth)
{
    FakeHub hub;
    PlazaRig rig(announcement, hub);
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    rig.controller->openGuest();
    // The main page is still wanted, so closing the guest ends neither the page nor the server.
    rig.controller->guestWindow()->window()->close();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    EXPECT_NE(rig.controller->mainView(), nullptr);
    EXPECT_NE(rig.controller->process(), nullptr);
    EXPECT_TRUE(rig.controller->url().has_value());
}

TEST(LocalPlazaController, AfterCleanupANewPlazaStartsANewServerAndKeepsTheRecords)
{
    FakeHub hub;
    PlazaRig rig(announcement, hub);
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    // Closing the only window ends the server; the wait confirms the process is gone before the
    // next launch.
    rig.controller->closeMain();
    ASSERT_TRUE(waitUntil([&] { return rig.controller->process() == nullptr; }));
    ASSERT_EQ(rig.controller->records().size(), 1);
    const qint64 first = rig.lastPid();

    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    // cleanup() ends the windows and the server at once: both are checked with no wait.
    rig.controller->cleanup();
    EXPECT_TRUE(rig.controller->windows().isEmpty());
    EXPECT_FALSE(processExists(rig.lastPid()));
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    // Three launches: the first open, the reopen before cleanup, and the open after it.
    EXPECT_EQ(rig.launches().size(), 3);
    EXPECT_NE(rig.lastPid(), first);
    // The one record from closeMain() survives cleanup(), and cleanup() adds none of its own.
    EXPECT_EQ(rig.controller->records().size(), 1);
    EXPECT_TRUE(rig.controller->viewport().has_value());
}

TEST(LocalPlazaController, ClosingTheHubWindowClosesTheMainPageAndSendsTheHubHome)
{
    FakeHub hub;
    PlazaRig rig(announcement, hub);
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->windows().size() == 1; }));
    // Closing the hub window drops the wish for the main page at once and tells the hub to show
    // its home page.
    hub.container.close();
    EXPECT_FALSE(rig.controller->wantsMain());
    EXPECT_TRUE(rig.sent.contains(std::pair<QString, QJsonValue>{QStringLiteral("openPage"), QStringLiteral("home")}));
    // The server ends afterwards, asynchronously.
    ASSERT_TRUE(waitUntil([&] { return rig.controller->process() == nullptr; }));
    EXPECT_TRUE(rig.controller->windows().isEmpty());
}

TEST(LocalPlazaController, ClosingMainWhileStartingEndsTheServer)
{
    FakeHub hub;
    // The 5 s sleep keeps the server starting for the whole test.
    PlazaRig rig(QStringLiteral("sleep 5; ") + announcement, hub);
    rig.controller->open(area);
    ASSERT_TRUE(waitUntil([&] { return !rig.launches().isEmpty(); }));
    const qint64 pid = rig.lastPid();
    rig.controller->closeMain();
    // Both checked with no wait: closing while starting ends the server before closeMain()
    // returns.
    EXPECT_EQ(rig.controller->process(), nullptr);
    EXPECT_FALSE(processExists(pid));
    pump(300);
    // An ended start is not reported as a time-out or a failure.
    EXPECT_TRUE(rig.notifications().isEmpty());
}

TEST(LocalPlazaController, QueryItemsAreAddedToAnAddressWithOrWithoutAQuery)
{
    // With a query, the item is joined with "&" after the existing items.
    EXPECT_EQ(LocalPlazaController::withQueryItem(QUrl(QStringLiteral("http://127.0.0.1:5/?key=abc")), QStringLiteral("guest"),
                                                  QStringLiteral("1"))
                  .toString(),
              QStringLiteral("http://127.0.0.1:5/?key=abc&guest=1"));
    // Without a query, the item starts a new "?" query after the path.
    EXPECT_EQ(LocalPlazaController::withQueryItem(QUrl(QStringLiteral("http://127.0.0.1:5/room")), QStringLiteral("embedded"),
                                                  QStringLiteral("1"))
                  .toString(),
              QStringLiteral("http://127.0.0.1:5/room?embedded=1"));
}

} // namespace
} // namespace pebbo::testing
