// The fetch entries of the pet and status menus, the start with its preparation and the cancel, on the
// real delegate with a pebbo pet from the art generator's pack.
#include "nest_desktop_fixture.h"

#include "fetch/fetch_prepared_art.h"
#include "fetch/nest_fetch_session.h"
#include "store/pet_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <stdexcept>

namespace pebbo::testing {
namespace {

// The fetch entry's title in the pet menu, matched by findMenuItem; the tray's entry is titled
// with the pet's name instead.
const QString playTitle = QStringLiteral("玩捡球");

// Holds the art preparation on the thread pool until the test lets it go.
struct Gate {
    // Each acquire in fetchArt blocks one preparation until the test releases a permit, so the
    // test decides when a preparation ends.
    QSemaphore open;
    // When set before the release, the preparation throws instead of returning art, and the
    // delegate must turn that into a single notice.
    std::atomic_bool fail{false};
    // Counts entries into fetchArt, including ones still blocked, so a test can prove a start
    // reached preparation (1) or never did (0).
    std::atomic_int calls{0};
};

class NestFetchTest : public NestDesktopFixture {
protected:
    void SetUp() override
    {
        extraPacks = {QStringLiteral(PEBBO_NEST_PACKS_DIR "/pebbo")};
        LaunchOptions options;
        // The lambdas capture shared pointers to the gate and the screen, so both outlive the
        // fixture while a preparation on another thread still holds them.
        const std::shared_ptr<Gate> held = gate;
        const std::shared_ptr<QRect> visible = screen;
        options.environment = [held, visible](NestAppDelegate::Environment &environment) {
            // Counts first and then blocks, so tests can wait on calls to know preparation has
            // begun before they release it.
            environment.fetchArt = [held](const NestDecodedPack &pack) {
                ++held->calls;
                held->open.acquire();
                if (held->fail)
                    throw std::runtime_error("refused");
                FetchPreparedArt art;
                art.pack = pack;
                return art;
            };
            // Reads *visible on each call, so a test that assigns *screen changes the visible area
            // the delegate sees on its next check; the full frame stays 1440×900.
            environment.screens = [visible] { return ScreenSpace({{QRect(0, 0, 1440, 900), *visible}}); };
        };
        start(0, options);
        // The ball picture is read once per process from the main bundle.
        const QString ball = bundleRoot() + QStringLiteral("/Resources/Fetch/tennis-ball.png");
        // QFile::copy neither creates folders nor overwrites, so the folder is made first, and a
        // file already there from an earlier test stays.
        QDir().mkpath(QFileInfo(ball).path());
        QFile::copy(QStringLiteral(PEBBO_FETCH_ART_DIR "/Fetch/tennis-ball.png"), ball);
        // The pebbo pet is added through the service, then refresh loads it and show puts both it
        // and bean on the desktop.
        dog = service->world->addPet(owner.first, QStringLiteral("pebbo"), QStringLiteral("阿宝"));
        refresh();
        show(dog);
        show(bean);
        ASSERT_TRUE(pet(dog));
    }

    void TearDown() override
    {
        // Let a held preparation finish so no thread waits past the test.
        gate->open.release(10);
    }

    // Matched by value because the entry's title changes across start, preparation and play.
    const MenuItem *entry(const MenuModel &menu) const { return findMenuItemByValue(menu, dog); }
    // pendingFetchID clears when preparation ends, whether the art arrived, failed or was dropped,
    // so the tests use this after each release.
    bool waitPrepared() { return waitUntil([&] { return !delegate->pendingFetchID(); }); }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // The visible part of the one screen, in Qt's coordinates.
    std::shared_ptr<QRect> screen = std::make_shared<QRect>(0, 25, 1440, 835);
    QString dog;
};

TEST_F(NestFetchTest, OnlyFetchCharactersGetAnEntry)
{
    const MenuModel menu = delegate->petMenu(dog);
    const MenuItem *play = findMenuItem(menu, playTitle);
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->enabled);
    EXPECT_EQ(play->value, dog);
    EXPECT_FALSE(findMenuItem(delegate->petMenu(bean), playTitle));
    const MenuModel tray = delegate->menuNeedsUpdate();
    const MenuItem *trayEntry = findMenuItem(tray, QStringLiteral("和 阿宝 玩捡球"));
    ASSERT_TRUE(trayEntry);
    EXPECT_TRUE(trayEntry->enabled);
    EXPECT_FALSE(findMenuItemByValue(tray, bean));
}

TEST_F(NestFetchTest, AStartPreparesOnceThenPlaysUntilCancelled)
{
    clearMessages();
    findMenuItem(delegate->petMenu(dog), playTitle)->action();
    EXPECT_EQ(delegate->pendingFetchID(), dog);
    EXPECT_TRUE(pet(dog)->preparingFetch());
    EXPECT_FALSE(messages(QStringLiteral("status")).isEmpty());
    const MenuModel preparing = delegate->petMenu(dog);
    const MenuItem *pending = entry(preparing);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->title, QStringLiteral("取消准备小球"));
    EXPECT_TRUE(pending->enabled);

    // A second start while the first prepares does nothing.
    const std::optional<QUuid> request = delegate->fetchRequest();
    delegate->startFetch(dog);
    EXPECT_EQ(delegate->fetchRequest(), request);

    // One permit releases the single held preparation; calls staying at 1 proves the second start
    // never reached fetchArt.
    gate->open.release();
    ASSERT_TRUE(waitPrepared());
    EXPECT_EQ(gate->calls, 1);
    NestFetchSession *session = delegate->fetchSession(dog);
    ASSERT_TRUE(session);
    EXPECT_TRUE(pet(dog)->hasFetch());
    EXPECT_FALSE(pet(dog)->preparingFetch());
    const MenuModel playingMenu = delegate->petMenu(dog);
    const MenuItem *playing = entry(playingMenu);
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->title, QStringLiteral("收起小球"));
    EXPECT_TRUE(notices().isEmpty());

    clearMessages();
    // hasFetch drops at once, but the session goes away only later, hence the waitUntil.
    playing->action();
    EXPECT_FALSE(pet(dog)->hasFetch());
    EXPECT_TRUE(waitUntil([&] { return !delegate->fetchSession(dog); }));
    // The round's finish hook sends the status.
    EXPECT_FALSE(messages(QStringLiteral("status")).isEmpty());
    const MenuModel after = delegate->petMenu(dog);
    ASSERT_TRUE(entry(after));
    EXPECT_TRUE(entry(after)->enabled);
}

TEST_F(NestFetchTest, AnOutfitChangeDuringPreparationDropsTheArtSilently)
{
    delegate->startFetch(dog);
    // Waiting for the call puts the outfit change inside the preparation, not before it.
    ASSERT_TRUE(waitUntil([&] { return gate->calls == 1; }));
    NestDecodedPack dressed = pet(dog)->pack();
    dressed.ready.outfit = QStringLiteral("strawberry");
    pet(dog)->install(dressed);
    gate->open.release();
    ASSERT_TRUE(waitPrepared());
    // Gives events posted after the pending ID clears time to run before the checks.
    pump(50);
    EXPECT_FALSE(delegate->fetchSession(dog));
    EXPECT_FALSE(pet(dog)->hasFetch());
    EXPECT_FALSE(pet(dog)->preparingFetch());
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(NestFetchTest, AFailedPreparationSaysSoOnce)
{
    gate->fail = true;
    delegate->startFetch(dog);
    gate->open.release();
    ASSERT_TRUE(waitPrepared());
    EXPECT_EQ(notices(), QStringList{QStringLiteral("小球暂时没有准备好，请重试。")});
    EXPECT_FALSE(delegate->fetchSession(dog));
    EXPECT_FALSE(pet(dog)->preparingFetch());
}

TEST_F(NestFetchTest, ACancelledPreparationEndsWithoutARoundOrMessage)
{
    delegate->startFetch(dog);
    // An ID that names no pet leaves the pending preparation untouched.
    delegate->cancelFetch(QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(delegate->pendingFetchID(), dog);
    delegate->cancelFetch(dog);
    EXPECT_FALSE(delegate->pendingFetchID());
    EXPECT_FALSE(pet(dog)->preparingFetch());
    // The released preparation still returns art; the checks show it yields no round and no
    // notice.
    gate->open.release();
    pump(200);
    EXPECT_FALSE(delegate->fetchSession(dog));
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(NestFetchTest, BlockedStartsTellTheHubWhy)
{
    *screen = QRect(0, 0, 1024, 399);
    const MenuModel narrow = delegate->petMenu(dog);
    const MenuItem *play = findMenuItem(narrow, playTitle);
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->enabled);
    // Blocked by the narrow screen; the screen is then restored and do-not-disturb is turned on,
    // so the second start is blocked for a different reason and each start leaves its own notice.
    delegate->startFetch(dog);
    *screen = QRect(0, 25, 1440, 835);
    delegate->toggleDND();
    delegate->startFetch(dog);
    EXPECT_EQ(notices(), (QStringList{QStringLiteral("请在更宽一点的屏幕上玩捡球。"), QStringLiteral("先关闭免打扰，再玩捡球。")}));
    EXPECT_FALSE(delegate->pendingFetchID());
    EXPECT_EQ(gate->calls, 0);
}

TEST_F(NestFetchTest, LoggingOutEndsTheRound)
{
    delegate->startFetch(dog);
    gate->open.release();
    ASSERT_TRUE(waitPrepared());
    // A QPointer becomes null once the session is deleted, which the last check relies on.
    QPointer<NestFetchSession> session = delegate->fetchSession(dog);
    ASSERT_TRUE(session);
    delegate->logout();
    // The session still exists after logout but is closed; it is only deleted when the deferred
    // delete events run.
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isClosed());
    EXPECT_FALSE(delegate->fetchSession(dog));
    // The delegate lets the ended round go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(session);
}

} // namespace
} // namespace pebbo::testing
