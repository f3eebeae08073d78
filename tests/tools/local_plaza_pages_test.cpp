// The local plaza's pages in the browser engine on a virtual display, served by the real plaza server,
// with the development service's pebbo and dusto packs as desktop pets.
#include "nest_desktop_fixture.h"
#include "tools_fixture.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "platform/floating_panel.h"
#include "platform/web_view.h"
#include "tools/local_plaza_controller.h"
#include "tools/local_plaza_window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pebbo::testing {
namespace {

// Before the application object exists: the engine wants its contexts shared and, as root, no sandbox.
const bool engineReady = [] {
    // Shared contexts must be set before the application object is built, which is why this runs
    // in a namespace-scope initializer.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class PlazaPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reading the flag ties every test to the initializer above; it is always true.
        ASSERT_TRUE(engineReady);
        // The real plaza tree, server and site, so the pages talk to the real server.
        copyTree(QStringLiteral(PEBBO_PLAZA_DIR), resources());
        // A page of the server reached under another host name is another origin.
        writeAll(resources() + QStringLiteral("/site/other.html"),
                 "<!doctype html><script>"
                 "try { parent.webkit.messageHandlers.plaza.postMessage({kind: 'room', joined: true}); } catch (e) {}"
                 "</script>");
        QDir().mkpath(data());
        // Far apart on the desktop, so each pet keeps its own frame.
        pebbo = desk.makePet(devPack(QStringLiteral("pebbo")), QPointF(300, 40));
        dusto = desk.makePet(devPack(QStringLiteral("dusto")), QPointF(800, 40));
        // A pet on the desktop has drawn at least once: its panel has its real size.
        pebbo->tick();
        dusto->tick();

        LocalPlazaController::Hooks hooks;
        hooks.hubWindowVisible = [this] { return hub.container.isVisible(); };
        hooks.hubView = [this] { return hub.view; };
        hooks.send = [this](const QString &name, const QJsonValue &value) { sent.append({name, value}); };
        hooks.sendStatus = [this] { ++statusSent; };
        hooks.desktopPets = [this] {
            // Only the pets that still exist; a reset pointer is skipped.
            QList<NestDesktopPet *> pets;
            for (NestDesktopPet *pet : {pebbo.get(), dusto.get()}) {
                if (pet)
                    pets.append(pet);
            }
            return pets;
        };
        hooks.savedOutfit = [this](const QString &id) -> std::optional<QString> {
            // nullopt when the pet has never worn an outfit, so any valid outfit counts as new.
            return saved.contains(id) ? std::optional<QString>(saved.value(id)) : std::nullopt;
        };
        hooks.wear = [this](const QString &id, const QString &outfit) {
            worn.append({id, outfit});
            // Wearing also saves, so the same outfit asked for again is seen as already worn.
            saved.insert(id, outfit);
        };
        hooks.cancelFetch = [this](const QString &id) { fetchCancelled.append(id); };
        hooks.dataFolder = [this] { return data(); };
        LocalPlazaController::Options options;
        options.resources = resources();
        // The real interpreter from the build.
        options.python = QStringLiteral(PEBBO_PYTHON);
        // The real server may take far longer to announce than the shell scripts do.
        options.announceTimeoutMs = 30000;
        controller = std::make_unique<LocalPlazaController>(hooks, options);
    }

    // Ends the controller, its pages and server before any member is destroyed, so no hook that
    // captures `this` runs on a half-destroyed fixture.
    void TearDown() override { controller.reset(); }

    QString resources() const { return folder.filePath(QStringLiteral("resources")); }
    QString data() const { return folder.filePath(QStringLiteral("data")); }

    QVariant run(LocalPlazaWindow *page, const QString &script)
    {
        QVariant result;
        bool done = false;
        // Evaluation is asynchronous; the callback fills `result` and this method blocks on it.
        page->web()->evaluate(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        // Gives up after 10 s and returns an invalid QVariant, which reads as false.
        waitUntil([&] { return done; }, 10000);
        return result;
    }

    // The page has shown the room and enabled its join button.
    bool ready(LocalPlazaWindow *page)
    {
        return waitUntil([&] {
            // Ready means the join button exists, is enabled, and the page has the message bridge.
            return run(page, QStringLiteral("!!document.getElementById('join')&&!document.getElementById('join').disabled"
                                            "&&!!(window.webkit&&window.webkit.messageHandlers.plaza)"))
                .toBool();
        }, 30000);
    }

    LocalPlazaWindow *openMain()
    {
        // A 1000 x 600 area at (40, 120) in the hub view.
        controller->open(viewport(40, 120, 1000, 600));
        // Up to 40 s for the server to start and the page to appear, then up to 30 s more for
        // readiness; nullptr if either times out.
        if (!waitUntil([&] { return controller->mainView() != nullptr; }, 40000))
            return nullptr;
        LocalPlazaWindow *main = controller->mainView();
        return ready(main) ? main : nullptr;
    }

    void post(LocalPlazaWindow *page, const QString &message)
    {
        // Posted from the page's own top frame, the one source the controller takes messages from.
        run(page, QStringLiteral("window.webkit.messageHandlers.plaza.postMessage(%1); true").arg(message));
    }

    void click(LocalPlazaWindow *page, const QString &selector)
    {
        // The selector goes inside double quotes, so it must not hold one itself; attribute values
        // are left unquoted for that reason.
        run(page, QStringLiteral("document.querySelector(\"%1\").click(); true").arg(selector));
    }

    QJsonObject transitions() const
    {
        // An empty object when the file is missing or not valid JSON.
        return QJsonDocument::fromJson(readAll(data() + QStringLiteral("/plaza-transitions.json"))).object();
    }

    QJsonObject record(bool joined, bool visible, bool restored, const QString &pet = QStringLiteral("pebbo")) const
    {
        // One transition record: which pet, whether it joined, whether it is visible on the
        // desktop, and whether it was restored.
        return QJsonObject{{QStringLiteral("pet"), pet}, {QStringLiteral("joined"), joined},
                           {QStringLiteral("desktopVisible"), visible}, {QStringLiteral("restored"), restored}};
    }

    QTemporaryDir folder;
    NestDesktopFixture desk;
    FakeHub hub;
    std::unique_ptr<NestDesktopPet> pebbo;
    std::unique_ptr<NestDesktopPet> dusto;
    std::unique_ptr<LocalPlazaController> controller;
    QList<std::pair<QString, QJsonValue>> sent;
    int statusSent = 0;
    QHash<QString, QString> saved;
    QList<std::pair<QString, QString>> worn;
    QStringList fetchCancelled;
};

TEST_F(PlazaPagesTest, JoiningAndLeavingTakeThePetOffTheDesktopAndBackToItsFrame)
{
    // Once with the pet shown and once hidden; the second pass reuses the main page left open by
    // the first.
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "visible pet" : "hidden pet");
        pebbo->panel()->setVisible(visible);
        pebbo->perform(QStringLiteral("wave"), false);
        pebbo->tick();
        // The frame taken before joining, to check that leaving returns the pet to exactly this
        // spot.
        const QRectF frame = pebbo->panelFrame();
        LocalPlazaWindow *main = controller->mainView() ? controller->mainView() : openMain();
        ASSERT_NE(main, nullptr);
        const qsizetype before = controller->records().size();

        click(main, QStringLiteral("#join"));
        ASSERT_TRUE(waitUntil([&] { return main->inRoom(); }));
        EXPECT_FALSE(pebbo->panel()->isVisible());
        EXPECT_TRUE(pebbo->suspendedForPlaza());
        EXPECT_EQ(main->suspended(), pebbo.get());
        EXPECT_TRUE(controller->holdsInRoom(pebbo->id()));
        // Joining cancels any fetch still running for the pet.
        EXPECT_EQ(fetchCancelled.last(), pebbo->id());
        EXPECT_EQ(controller->records().size(), before + 1);
        // On joining: joined, off the desktop, and restored.
        EXPECT_EQ(controller->records().last().toObject(), record(true, false, true));
        // The pet stays put while in the room, whatever happens to it meanwhile.
        pebbo->setPosition(QPointF(20, 300));

        // The same button toggles, so a second click leaves the room.
        click(main, QStringLiteral("#join"));
        ASSERT_TRUE(waitUntil([&] { return !main->inRoom(); }));
        EXPECT_FALSE(pebbo->suspendedForPlaza());
        EXPECT_EQ(pebbo->panelFrame(), frame);
        // Back from the room the pet sits with no destination, whatever action it had before.
        EXPECT_EQ(pebbo->action(), QStringLiteral("sit"));
        EXPECT_FALSE(pebbo->destination());
        // Visibility returns to what it was before joining, so a hidden pet stays hidden.
        EXPECT_EQ(pebbo->panel()->isVisible(), visible);
        EXPECT_FALSE(controller->holdsInRoom(pebbo->id()));
        // Each pass adds two records, four in all.
        EXPECT_EQ(controller->records().size(), before + 2);
        EXPECT_EQ(controller->records().last().toObject(), record(false, visible, true));
    }
    const QJsonObject file = transitions();
    EXPECT_TRUE(file.value(QStringLiteral("pebboTestData")).toBool());
    EXPECT_TRUE(file.value(QStringLiteral("sameApplication")).toBool());
    EXPECT_TRUE(file.value(QStringLiteral("embeddedMain")).toBool());
    // The file on disk holds the same records as the controller.
    EXPECT_EQ(file.value(QStringLiteral("transitions")).toArray(), controller->records());
    EXPECT_EQ(controller->records().size(), 4);
    // dusto was never touched by the main page.
    EXPECT_TRUE(dusto->panel()->isVisible());
}

TEST_F(PlazaPagesTest, IgnoresRepeatsOtherPetsOtherFramesAndOtherPlaces)
{
    LocalPlazaWindow *main = openMain();
    ASSERT_NE(main, nullptr);
    const QUrl address = main->web()->address();

    // The main page stands for pebbo only.
    post(main, QStringLiteral("{kind: 'room', pet: 'dusto', joined: true}"));
    // A message made in a frame inside the page.
    run(main, QStringLiteral("var inner = document.createElement('iframe'); document.body.appendChild(inner);"
                             "inner.contentWindow.eval(\"parent.webkit.messageHandlers.plaza.postMessage("
                             "{kind: 'room', joined: true})\"); true"));
    // A frame of another origin, and the page sent elsewhere.
    const QString other = QStringLiteral("http://localhost:%1/other.html").arg(address.port());
    run(main, QStringLiteral("var frame = document.createElement('iframe'); frame.src = '%1';"
                             "document.body.appendChild(frame); true")
                  .arg(other));
    // The page tries to navigate away; the check below shows it stays at its address.
    run(main, QStringLiteral("location.href = '%1'; true").arg(other));
    pump(1500);
    EXPECT_EQ(main->web()->address(), address);
    EXPECT_TRUE(controller->records().isEmpty());
    EXPECT_FALSE(main->inRoom());
    EXPECT_TRUE(pebbo->panel()->isVisible());
    EXPECT_TRUE(dusto->panel()->isVisible());
    // The same message from the page itself is taken.
    EXPECT_EQ(controller->windows().size(), 1);
    post(main, QStringLiteral("{kind: 'room', joined: true}"));
    ASSERT_TRUE(waitUntil([&] { return main->inRoom(); }));
    // A join while already in the room adds no record.
    post(main, QStringLiteral("{kind: 'room', joined: true}"));
    // A non-boolean "joined" is refused, so the pet stays in the room.
    post(main, QStringLiteral("{kind: 'room', pet: 'pebbo', joined: 'no'}"));
    pump(500);
    EXPECT_EQ(controller->records().size(), 1);
    EXPECT_TRUE(main->inRoom());
}

TEST_F(PlazaPagesTest, AnOutfitAlreadyWornIsNotAskedForAgain)
{
    LocalPlazaWindow *main = openMain();
    ASSERT_NE(main, nullptr);
    // The saved outfit is strawberry, so natural is a change.
    saved.insert(pebbo->id(), QStringLiteral("strawberry"));
    post(main, QStringLiteral("{kind: 'outfit', pet: 'pebbo', outfit: 'natural'}"));
    ASSERT_TRUE(waitUntil([&] { return worn.size() == 1; }));
    EXPECT_EQ(worn.first(), (std::pair<QString, QString>{pebbo->id(), QStringLiteral("natural")}));
    // Natural is now saved, so this repeat is ignored.
    post(main, QStringLiteral("{kind: 'outfit', pet: 'pebbo', outfit: 'natural'}"));
    // Not in the catalog for this pet, or no pet named.
    post(main, QStringLiteral("{kind: 'outfit', pet: 'pebbo', outfit: 'stripe'}"));
    // No pet named: refused even with an outfit the catalog offers.
    post(main, QStringLiteral("{kind: 'outfit', outfit: 'strawberry'}"));
    pump(600);
    EXPECT_EQ(worn.size(), 1);
    // The page's own outfit button.
    click(main, QStringLiteral("#outfits button[data-outfit=strawberry]"));
    ASSERT_TRUE(waitUntil([&] { return worn.size() == 2; }));
    EXPECT_EQ(worn.last(), (std::pair<QString, QString>{pebbo->id(), QStringLiteral("strawberry")}));
    // The server's outfits file in the data folder holds the new choice.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(data() + QStringLiteral("/plaza-outfits.json")))
                  .object()
                  .value(QStringLiteral("pebbo"))
                  .toString(),
              QStringLiteral("strawberry"));
}

TEST_F(PlazaPagesTest, APageWhoseLeaveNeverSettlesIsGoneThreeSecondsAfterTheClose)
{
    LocalPlazaWindow *main = openMain();
    ASSERT_NE(main, nullptr);
    post(main, QStringLiteral("{kind: 'room', joined: true}"));
    ASSERT_TRUE(waitUntil([&] { return main->inRoom(); }));
    // The page's leave now never resolves, so only the close time-out can end the window.
    run(main, QStringLiteral("window.velkoLeaveRoom = () => new Promise(() => {}); true"));
    QElapsedTimer clock;
    clock.start();
    controller->closeMain();
    // The pet is back before the page has left.
    EXPECT_TRUE(pebbo->panel()->isVisible());
    EXPECT_EQ(controller->records().last().toObject(), record(false, true, true));
    EXPECT_TRUE(main->closing());
    ASSERT_TRUE(waitUntil([&] { return controller->windows().isEmpty(); }, 8000));
    // The window goes after about three seconds: no sooner than 2.9 s and well under 6 s.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(controller->process(), nullptr);
}

TEST_F(PlazaPagesTest, APageThatLeavesTheRoomClosesWithoutWaiting)
{
    LocalPlazaWindow *main = openMain();
    ASSERT_NE(main, nullptr);
    click(main, QStringLiteral("#join"));
    ASSERT_TRUE(waitUntil([&] { return main->inRoom(); }));
    QElapsedTimer clock;
    clock.start();
    controller->closeMain();
    ASSERT_TRUE(waitUntil([&] { return controller->windows().isEmpty(); }, 8000));
    // A leave that settles closes in well under the three-second time-out.
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(PlazaPagesTest, TheFriendsWindowPlaysTheSecondPet)
{
    LocalPlazaWindow *main = openMain();
    ASSERT_NE(main, nullptr);
    // The main page's button opens the friends' window.
    click(main, QStringLiteral("#other-page"));
    ASSERT_TRUE(waitUntil([&] { return controller->guestWindow() != nullptr; }));
    LocalPlazaWindow *guest = controller->guestWindow();
    ASSERT_TRUE(ready(guest));
    EXPECT_TRUE(guest->window()->isVisible());
    // Taken before joining, to compare once the guest window closes.
    const QRectF frame = dusto->panelFrame();

    click(guest, QStringLiteral("#join"));
    ASSERT_TRUE(waitUntil([&] { return guest->inRoom(); }));
    EXPECT_FALSE(dusto->panel()->isVisible());
    // The guest's join moves only dusto.
    EXPECT_TRUE(pebbo->panel()->isVisible());
    // The main page shows the friend's pet on the lawn.
    EXPECT_TRUE(waitUntil([&] {
        // Exactly one pet on the lawn: the guest's dusto.
        return run(main, QStringLiteral("document.querySelectorAll('#lawn-pets figure').length === 1")).toBool();
    }));

    // Closing the friend's window brings its pet back at once and records the leave.
    guest->window()->close();
    // Checked with no wait: closing the guest window restores dusto synchronously.
    EXPECT_TRUE(dusto->panel()->isVisible());
    EXPECT_EQ(dusto->panelFrame(), frame);
    EXPECT_EQ(controller->records().last().toObject(), record(false, true, true, QStringLiteral("dusto")));
    ASSERT_TRUE(waitUntil([&] { return controller->windows().size() == 1; }));
    // The main page still needs the server, so it keeps running.
    EXPECT_NE(controller->process(), nullptr);

    // The friend's page asks for the main page through the hub.
    click(main, QStringLiteral("#other-page"));
    ASSERT_TRUE(waitUntil([&] { return controller->guestWindow() != nullptr; }));
    ASSERT_TRUE(ready(controller->guestWindow()));
    // The same button in the guest window asks the hub, through the send hook, to open its plaza
    // page.
    click(controller->guestWindow(), QStringLiteral("#other-page"));
    EXPECT_TRUE(waitUntil([&] {
        return sent.contains(std::pair<QString, QJsonValue>{QStringLiteral("openPage"), QStringLiteral("plaza")});
    }));
}

} // namespace
} // namespace pebbo::testing
