/*
 * Exercises the local check helpers: lettersOnly text comparison, the walk review frame chosen
 * from installed sprite art, sizing of a main window's content view under its menu bar, and
 * LocalCheckRun, which takes its results folder from the launch arguments of an AppDelegate. A
 * fixture installs a self-check runner that only records the checks a delegate asks for, and
 * installs an empty runner again in TearDown. Each run test launches a delegate with a check flag
 * and a results path. It then drives the run through folder creation, PASS and FAIL lines, JSON
 * records and captures in that order.
 */
#include "checks/local/art_reviews.h"
#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/local_state.h"
#include "core/outfit.h"
#include "core/realistic_motion.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>

namespace pebbo {
namespace {

TEST(LettersOnlyTest, KeepsLettersOfEveryScriptAndDropsTheRest)
{
    // Each pair is an input and the letters it must keep. Full-width and ASCII punctuation,
    // spaces, line feeds, digits, "=" and the space in "size=110 OK" all go, while accented Latin
    // letters stay, and an empty string stays empty.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("喝口水吧，我陪你歇一会儿。"), QStringLiteral("喝口水吧我陪你歇一会儿")},
        {QStringLiteral("喝口水吧 我陪你\n歇一会儿!"), QStringLiteral("喝口水吧我陪你歇一会儿")},
        {QStringLiteral("size=110 OK"), QStringLiteral("sizeOK")},
        {QStringLiteral("Café"), QStringLiteral("Café")},
        {QString(), QString()}};
    for (const auto &[text, letters] : cases)
        EXPECT_EQ(lettersOnly(text), letters) << text.toStdString();
    // A misread character is not forgiven.
    EXPECT_FALSE(lettersOnly(QStringLiteral("喝口水吧，我陪你歌一会儿。")).contains(lettersOnly(QStringLiteral("喝口水吧，我陪你歇一会儿。"))));
}

// The walk review steps through a stride only on a full 80-frame atlas; a 32-frame atlas has one walk
// pose, shown at every phase.
TEST(WalkReviewFrameTest, ShowsTheOneWalkPoseOfAThirtyTwoFrameAtlasAtEveryPhase)
{
    // Both art sources point at one empty temporary folder, so the art starts with nothing on
    // disk.
    QTemporaryDir empty;
    SpriteArt art(ArtSources{empty.path(), empty.path()}, nullptr);
    // The second default outfit gets a sheet with the photographic layout, so installed frames are
    // read as photographic frames.
    Outfit outfit = Outfit::defaults().at(1);
    outfit.id = QStringLiteral("photo-test");
    outfit.sheet = SpriteAsset{QUrl(QStringLiteral("https://wardrobe.example/photo-test.png")),
                               QString(64, QLatin1Char('a')), 1000, SpriteAsset::photographicLayout};
    Frames frames;
    // Exactly photographicCount frames are made, each with a red channel of k * 7, so frames
    // differ and a wrong pick would not compare equal.
    for (int k = 0; k < SpriteArt::photographicCount; ++k) {
        QImage frame(8, 8, QImage::Format_RGBA8888_Premultiplied);
        frame.fill(QColor(k * 7, 40, 90));
        frames.push_back(std::make_shared<const QImage>(frame));
    }
    art.install(frames, outfit);
    // The realistic walk image for these arguments is the reference every review phase must match.
    const Image walking = art.realisticImage(RealisticMotion::frame(PetAction::walk, 0, 20), outfit);
    ASSERT_TRUE(walking);
    // Sixteen phases from 0 to 0.9375 in steps of 0.0625 must all give that same image.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(walkReviewFrame(art, outfit, k * 0.0625), walking) << k;

    // Without photographic frames the drawn walk frame stands in.
    Outfit drawn = Outfit::defaults().at(2);
    drawn.id = QStringLiteral("drawn-test");
    // For an outfit with no installed photographic frames, the review returns drawn image 20 of
    // that outfit.
    EXPECT_EQ(walkReviewFrame(art, drawn, 0.5), art.image(20, drawn));
}

TEST(ContentViewTest, TheContentViewGetsTheWholeSizeAndTheMenuBarSitsAbove)
{
    QMainWindow window;
    // Every size tried below is at least 840 by 670, so the minimum never clamps the content.
    window.setMinimumSize(840, 670);
    window.setCentralWidget(new QWidget(&window));
    QMenuBar *bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("Pebbo"));
    window.setMenuBar(bar);
    // contentView must be the central widget itself, not the window, so sizes apply to the area
    // below the menu bar.
    EXPECT_EQ(LocalCheckRun::contentView(&window), window.centralWidget());
    // Heights go from tall to short, so layOut is checked shrinking the window as well as growing
    // it.
    for (const QSize size : {QSize(860, 1580), QSize(900, 980), QSize(860, 680)}) {
        LocalCheckRun::setContentSize(&window, size);
        window.show();
        LocalCheckRun::layOut(&window);
        EXPECT_EQ(window.centralWidget()->size(), size);
        // The window must come out taller than its content, leaving room for the menu bar.
        EXPECT_GT(window.height(), size.height());
    }

    // A new menu bar on the shown window (as a renamed nest gets) is shown only later, and counts already.
    QMenuBar *renamed = new QMenuBar(&window);
    renamed->addMenu(QStringLiteral("Pebbo"));
    window.setMenuBar(renamed);
    LocalCheckRun::setContentSize(&window, QSize(900, 900));
    // Posted events are delivered first, so the replacement bar's queued updates have run before
    // layOut measures.
    QCoreApplication::sendPostedEvents();
    LocalCheckRun::layOut(&window);
    EXPECT_EQ(window.centralWidget()->size(), QSize(900, 900));
}

// Holds each self check the delegate would run instead of running it, so launching never starts a
// real check.
class LocalCheckRunTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    std::vector<LocalLaunch::SelfCheck> runs;

    void SetUp() override
    {
        AppDelegate::installSelfCheckRunner([this](AppDelegate &, const LocalLaunch::SelfCheck &check) {
            runs.push_back(check);
        });
    }
    void TearDown() override { AppDelegate::installSelfCheckRunner({}); }

    // Builds a delegate with the given arguments, application support inside the temporary folder
    // and single instance off, then finishes launching it.
    std::unique_ptr<AppDelegate> launch(QStringList arguments)
    {
        AppDelegate::Environment environment;
        environment.arguments = std::move(arguments);
        environment.applicationSupport = folder.filePath(QStringLiteral("support"));
        environment.singleInstance = false;
        auto delegate = std::make_unique<AppDelegate>(environment);
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    QString readAll(const QString &path)
    {
        QFile file(path);
        // A missing or unopenable file reads as an empty string, so a failed write shows up as an
        // unequal comparison.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(LocalCheckRunTest, WithoutAResultFolderTheRunIsInactive)
{
    // A check flag as the last argument names no folder.
    const auto delegate = launch({QStringLiteral("pebbo-pet"), QStringLiteral("--bubble-test")});
    EXPECT_FALSE(LocalCheckRun(*delegate).active());
}

TEST_F(LocalCheckRunTest, TakesTheTimersOverAndStartsFromAnEmptyState)
{
    const QString results = folder.filePath(QStringLiteral("results"));
    const auto delegate = launch({QStringLiteral("pebbo-pet"), QStringLiteral("--smoke-test"), results});
    LocalCheckRun run(*delegate);
    ASSERT_TRUE(run.active());
    EXPECT_EQ(run.folder(), results);
    // The delegate's data folder must lie under the results folder.
    EXPECT_TRUE(delegate->dataFolder().startsWith(results));

    // Adding a reminder first proves resetState empties the list rather than finding it already
    // empty.
    delegate->store()->addReminder(QStringLiteral("x"), delegate->store()->clock().now(), RepeatRule::once);
    // After takeOverTimers(true, false) the store and pet timers must be stopped while the Dusto
    // pet's keeps running.
    run.takeOverTimers(true, false);
    run.resetState();
    EXPECT_FALSE(delegate->store()->hasTimer());
    EXPECT_FALSE(delegate->pet()->hasTimer());
    EXPECT_TRUE(delegate->dustoPet()->hasTimer());
    EXPECT_TRUE(delegate->store()->state().reminders.isEmpty());
}

TEST_F(LocalCheckRunTest, OneFailLineFailsTheRunAndTheTextEndsWithALineFeed)
{
    const QString results = folder.filePath(QStringLiteral("results"));
    const auto delegate = launch({QStringLiteral("pebbo-pet"), QStringLiteral("--decoration-test"), results});
    LocalCheckRun run(*delegate);
    run.createFolder();
    run.check(QStringLiteral("decoration restored after restart"), true);
    run.info(QStringLiteral("OCR 该休息一下了"));
    EXPECT_TRUE(run.passed());
    // One FAIL after a PASS turns passed() false; the info line before it had left passed() true,
    // and checkNumber(-100) reads -100.0 in the line.
    run.check(QStringLiteral("badge at ") + checkNumber(-100), false);
    EXPECT_FALSE(run.passed());

    // Lines come out in call order, checks prefixed PASS or FAIL, info lines as given, each ending
    // in a line feed.
    run.writeText(QStringLiteral("decoration-results.txt"));
    EXPECT_EQ(readAll(run.path(QStringLiteral("decoration-results.txt"))),
              QStringLiteral("PASS decoration restored after restart\nOCR 该休息一下了\nFAIL badge at -100.0\n"));
}

TEST_F(LocalCheckRunTest, JsonRecordsArePrettyPrintedWithSortedKeys)
{
    const QString results = folder.filePath(QStringLiteral("results"));
    const auto delegate = launch({QStringLiteral("pebbo-pet"), QStringLiteral("--smoke-test"), results});
    LocalCheckRun run(*delegate);
    run.createFolder();
    QJsonObject record;
    record.insert(QStringLiteral("passed"), false);
    record.insert(QStringLiteral("dndBadge"), true);
    ASSERT_TRUE(run.writeJson(record, QStringLiteral("smoke-result.json")));
    const QString text = readAll(run.path(QStringLiteral("smoke-result.json")));
    // In the written text dndBadge must come before passed.
    EXPECT_LT(text.indexOf(QStringLiteral("\"dndBadge\"")), text.indexOf(QStringLiteral("\"passed\"")));
    // A line feed in the text shows indented output, not compact output.
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));
    // Reading the text back must give the same object.
    EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(), record);
}

TEST_F(LocalCheckRunTest, AnUnwritableFolderLeavesNoFilesAndNoError)
{
    QFile blocker(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto delegate = launch({QStringLiteral("pebbo-pet"), QStringLiteral("--smoke-test"),
                                  folder.filePath(QStringLiteral("results"))});
    // A folder inside a plain file cannot be made.
    LocalCheckRun run(*delegate, folder.filePath(QStringLiteral("file/results")));
    // Making a folder inside a plain file fails without any error. Checks are still recorded and
    // passed() stays true, while writeJson and capture return false and writeText leaves no file.
    run.createFolder();
    run.check(QStringLiteral("still recorded"), true);
    run.writeText(QStringLiteral("bubble-results.txt"));
    EXPECT_FALSE(run.writeJson(QJsonObject(), QStringLiteral("r.json")));
    EXPECT_FALSE(run.capture(delegate->mainWindow(), QStringLiteral("home.png")));
    EXPECT_FALSE(QFile::exists(run.path(QStringLiteral("bubble-results.txt"))));
    EXPECT_TRUE(run.passed());
}

} // namespace
} // namespace pebbo
