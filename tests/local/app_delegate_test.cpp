/*
 * Tests AppDelegate end to end by launching it into a temporary support folder and checking what
 * it builds and how it reacts. The fixture swaps the static self-check runner for a recorder, so a
 * launch never runs a check and each test can read which checks were asked for. Each test calls
 * launch, which builds the delegate and runs applicationDidFinishLaunching. It then drives the
 * delegate through links, closing and reopening the main window, pinned notes, renaming, pet menus
 * and termination, reading results back through the store and windows.
 */
#include "local/app_delegate.h"

#include "companion/companion_view.h"
#include "local/application_updates.h"
#include "local/companion_window.h"
#include "local/desktop_pet.h"
#include "local/pair_play.h"
#include "platform/screen_space.h"
#include "store/pet_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>

namespace pebbo {
namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    // Each test gets its own empty folder, and QTemporaryDir removes it when the fixture is
    // destroyed, so data written by one test never reaches the next.
    QTemporaryDir folder;
    // Holds every self-check the delegate hands to the runner, in order; an empty list means no
    // check was started.
    std::vector<LocalLaunch::SelfCheck> runs;

    void SetUp() override
    {
        // The runner is static, so the lambda captures this fixture and must be cleared in
        // TearDown; otherwise a later test would call into a destroyed fixture.
        AppDelegate::installSelfCheckRunner(
            [this](AppDelegate &, const LocalLaunch::SelfCheck &check) { runs.push_back(check); });
    }
    void TearDown() override { AppDelegate::installSelfCheckRunner({}); }

    // The first argument stands for the program name; adding "--smoke-test" followed by a folder
    // switches the launch into a check run.
    std::unique_ptr<AppDelegate> launch(QStringList arguments)
    {
        AppDelegate::Environment environment;
        environment.arguments = std::move(arguments);
        // The delegate adds "PebboPet" under this path, so a plain launch keeps its data in
        // folder/support/PebboPet.
        environment.applicationSupport = folder.filePath(QStringLiteral("support"));
        environment.singleInstance = false;
        auto delegate = std::make_unique<AppDelegate>(environment);
        // The tests only look at the delegate after this call has built its store, pets and
        // windows.
        delegate->applicationDidFinishLaunching();
        return delegate;
    }
};

TEST_F(AppDelegateTest, PlainLaunchShowsTheWindow)
{
    const auto delegate = launch({"pebbo-pet"});
    EXPECT_EQ(delegate->dataFolder(), folder.filePath(QStringLiteral("support/PebboPet")));
    EXPECT_TRUE(QDir(delegate->dataFolder()).exists());
    ASSERT_TRUE(delegate->store() && delegate->pet() && delegate->dustoPet() && delegate->pairPlay());
    EXPECT_TRUE(delegate->pairPlay()->hasTimer());
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(delegate->mainWindow()->windowTitle(), QStringLiteral("Pebbo 的小窝"));
    EXPECT_EQ(delegate->mainWindow()->size(), QSize(860, 680));
    EXPECT_EQ(delegate->mainWindow()->minimumSize(), QSize(840, 670));
    EXPECT_NE(delegate->statusItem(), nullptr);
    // With no updater attached, the store shows the not-connected message instead of an update
    // status.
    EXPECT_EQ(delegate->updates()->updater(), nullptr);
    EXPECT_EQ(delegate->store()->applicationUpdateMessage(), ApplicationUpdates::notConnectedMessage);
    EXPECT_TRUE(runs.empty());
    // Only the first pet is displayed by default.
    EXPECT_TRUE(delegate->pet()->isShown());
    EXPECT_FALSE(delegate->dustoPet()->isShown());
}

// A check run keeps its data in "isolated-user" inside the result folder, puts the store in smoke
// mode, starts no pair-play timer, leaves the window hidden and asks for exactly one smoke check.
TEST_F(AppDelegateTest, CheckRunsUseAnIsolatedFolderAndShowNoWindow)
{
    const QString result = folder.filePath(QStringLiteral("result"));
    const auto delegate = launch({"pebbo-pet", "--smoke-test", result});
    EXPECT_EQ(delegate->smokeDirectory(), result);
    EXPECT_EQ(delegate->dataFolder(), QDir(result).filePath(QStringLiteral("isolated-user")));
    EXPECT_TRUE(delegate->store()->smoke());
    EXPECT_FALSE(delegate->pairPlay()->hasTimer());
    EXPECT_FALSE(delegate->mainWindow()->isVisible());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run, LocalLaunch::SelfCheck::Run::smoke);
}

TEST_F(AppDelegateTest, LinksChooseThePage)
{
    const auto delegate = launch({"pebbo-pet"});
    PetStore &store = *delegate->store();
    // The window is hidden first, so the test can show that opening a link brings it back.
    delegate->mainWindow()->hide();
    // When several links arrive together, the last one decides the page: notes, then reminders,
    // leaves reminders selected.
    delegate->open({"pebbopet://notes", "pebbopet://reminders"});
    EXPECT_EQ(store.selectedPage(), QStringLiteral("reminders"));
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    delegate->open({"pebbopet://updates"});
    EXPECT_EQ(store.selectedPage(), QStringLiteral("settings"));
    // A link with another scheme is ignored and the page stays on settings.
    delegate->open({"https://example.com/notes"});
    EXPECT_EQ(store.selectedPage(), QStringLiteral("settings"));
    delegate->open({"pebbopet://quiet"});
    EXPECT_TRUE(store.settings().dnd);
    EXPECT_EQ(store.selectedPage(), QStringLiteral("home"));
    // Opening the quiet link a second time keeps quiet mode on instead of toggling it off.
    delegate->open({"pebbopet://quiet"});
    EXPECT_TRUE(store.settings().dnd);
    // Closing the window leaves it alive; reopening brings back the same window and page.
    delegate->open({"pebbopet://notes"});
    // Closing keeps the same window object; reopen then shows it again on the page it had.
    delegate->mainWindow()->close();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    EXPECT_EQ(store.selectedPage(), QStringLiteral("notes"));
}

TEST_F(AppDelegateTest, ClosingTheWindowLetsItsContentGoAndReopeningMakesItAgain)
{
    const auto delegate = launch({"pebbo-pet"});
    PetStore &store = *delegate->store();
    auto *window = qobject_cast<CompanionWindow *>(delegate->mainWindow());
    ASSERT_NE(window, nullptr);
    delegate->open({"pebbopet://notes"});
    QPointer<QWidget> content = window->centralWidget();
    ASSERT_TRUE(content);
    ASSERT_NE(window->windowHandle(), nullptr);

    // Shown again before the event loop turns: nothing is let go of.
    window->close();
    delegate->applicationShouldHandleReopen();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->centralWidget(), content.data());

    window->close();
    // After the event loop turns, the content widget is deleted and the native window is
    // destroyed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(content.isNull());
    EXPECT_FALSE(window->holdsContent());
    EXPECT_EQ(window->windowHandle(), nullptr);

    // While it is closed, the tray menu's health switch still schedules the next hint.
    const Date before = store.nextHealth();
    // Flipping the health setting moves the next health hint even while the window holds no
    // content.
    store.updateSettings([](PetSettings &settings) { settings.health = !settings.health; });
    EXPECT_NE(store.nextHealth(), before);

    // Reopened, it shows the page it showed, on a new native window with the same frame.
    delegate->applicationShouldHandleReopen();
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->windowHandle(), nullptr);
    const auto *view = qobject_cast<CompanionView *>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownPage(), QStringLiteral("notes"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pebbo 的小窝"));
    EXPECT_EQ(window->size(), QSize(860, 680));
    EXPECT_NE(window->menuBar(), nullptr);
    // The rebuilt window gets a menu bar again, with two top-level menus.
    EXPECT_EQ(window->menuBar()->actions().size(), 2);
}

TEST_F(AppDelegateTest, PinnedNotesGetPanelsOfTheirOwn)
{
    const auto delegate = launch({"pebbo-pet"});
    PetStore &store = *delegate->store();
    store.addNote();
    store.addNote();
    store.addNote();
    const QList<Note> notes = store.state().notes;
    ASSERT_EQ(notes.size(), 3);
    // Only the first and third notes are pinned, so two panels exist, keyed by note id.
    store.pinNote(notes[0].id);
    store.pinNote(notes[2].id);
    ASSERT_EQ(delegate->pinnedWindows().size(), 2u);
    const ScreenSpace space = ScreenSpace::current();
    QWidget *first = delegate->pinnedWindows().at(notes[0].id).get();
    QWidget *second = delegate->pinnedWindows().at(notes[2].id).get();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Pebbo 的小窝 · 随手记"));
    // Converted from Qt geometry to ScreenSpace coordinates, each later panel starts 30 points
    // further along both axes: (110, 220) and then (140, 250).
    EXPECT_EQ(space.fromQt(QRectF(first->geometry())).topLeft(), QPointF(110, 220));
    EXPECT_EQ(space.fromQt(QRectF(second->geometry())).topLeft(), QPointF(140, 250));

    // Unpinning the first closes only its panel; the second stays where it is.
    store.pinNote(notes[0].id);
    ASSERT_EQ(delegate->pinnedWindows().size(), 1u);
    EXPECT_EQ(delegate->pinnedWindows().begin()->first, notes[2].id);
    EXPECT_EQ(space.fromQt(QRectF(second->geometry())).topLeft(), QPointF(140, 250));
    // Deleting a pinned note also closes its panel.
    store.deleteNote(notes[2].id);
    EXPECT_TRUE(delegate->pinnedWindows().empty());
}

TEST_F(AppDelegateTest, RenamingTheNestRetitlesEverything)
{
    const auto delegate = launch({"pebbo-pet"});
    PetStore &store = *delegate->store();
    store.addNote();
    store.pinNote(store.state().notes[0].id);
    NestDecoration decoration = store.decoration();
    decoration.name = QStringLiteral("豆豆的家");
    store.setDecoration(decoration);
    // The new nest name reaches the main window title, every pinned panel title and the first tray
    // menu entry.
    EXPECT_EQ(delegate->mainWindow()->windowTitle(), QStringLiteral("豆豆的家"));
    EXPECT_EQ(delegate->pinnedWindows().begin()->second->windowTitle(), QStringLiteral("豆豆的家 · 随手记"));
    const MenuModel menu = delegate->makeMenu();
    EXPECT_EQ(menu.first().title, QStringLiteral("打开 豆豆的家"));
}

TEST_F(AppDelegateTest, RightClickMenuSelectsThatPet)
{
    const auto delegate = launch({"pebbo-pet"});
    PetStore &store = *delegate->store();
    store.chooseDisplay(PetDisplay::both);
    // Building Dusto's right-click menu selects Dusto, because both pets are displayed.
    const MenuModel menu = delegate->dustoPet()->menuProvider();
    EXPECT_EQ(store.family().selected, PetID::dusto);
    EXPECT_TRUE(findMenuItem(menu, QStringLiteral("正在照顾：Dusto")));
    // A pet that is not displayed is never selected.
    store.chooseDisplay(PetDisplay::pebbo);
    // With only Pebbo displayed, asking for Dusto's menu leaves Pebbo selected.
    delegate->dustoPet()->menuProvider();
    EXPECT_EQ(store.family().selected, PetID::pebbo);
}

TEST_F(AppDelegateTest, TerminationSavesTheStore)
{
    const auto delegate = launch({"pebbo-pet"});
    // Changing the size gives the store something to save before termination.
    delegate->store()->setSize(220, PetID::pebbo);
    delegate->applicationWillTerminate();
    EXPECT_TRUE(delegate->store()->isFinished());
    // On termination the store finishes, and its data is written to personal.json in the data
    // folder.
    EXPECT_TRUE(QFile::exists(QDir(delegate->dataFolder()).filePath(QStringLiteral("personal.json"))));
}

} // namespace
} // namespace pebbo
