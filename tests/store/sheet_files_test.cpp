/*
 * Exercises SheetFiles, which tracks named sheet files, settles each as good, broken or missing in
 * a background check, and decodes them on request. The tests write PNG sheets into a temporary
 * folder and register them with a Kind whose size rule accepts only a 768 by 768 picture. They
 * then pump the Qt event loop through waitFor until whenChecked calls back. Later cases replace a
 * file after it was found good and expect decode to refuse it and mark it broken, while frames
 * decoded earlier stay intact. A decode issued before the background check finishes settles the
 * file on its own.
 */
#include "store/sheet_files.h"
#include "store/sprite_sheet.h"
#include "store/sprite_sheet_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace pebbo {
namespace {

using namespace pebbo::testing;
using State = SheetFiles::State;

SheetFiles::Kind twoByTwo()
{
    // The size rule admits only 768 by 768, which is two by two of the fixture's 384-pixel cells,
    // so photoSheetPng(2, 2) passes and photoSheetPng(1, 1) is refused.
    return {SpriteSheet::extendedByteLimit, [](QSize size) { return size == QSize(768, 768); }, 2, 4, 2};
}

// Two sheets of one size whose pixels differ.
QByteArray sheetBytes(int tint, qsizetype size)
{
    // paddedTo throws if the encoded PNG is already longer than size, so size must be commonSize()
    // or more.
    return paddedTo(photoSheetPng(2, 2, true, tint), size);
}

qsizetype commonSize()
{
    // The larger of the two encodings plus 16 spare bytes, so sheetBytes can pad either tint to
    // this size and also to size + 1.
    return std::max(photoSheetPng(2, 2, true, 0).size(), photoSheetPng(2, 2, true, 1).size()) + 16;
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop in 10 ms slices, for at most 10 seconds, so that queued callbacks and
    // background results are delivered; the final done() tells the caller whether the condition
    // was met in time.
    while (!done() && clock.elapsed() < 10000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// QTemporaryDir removes its directory and files when the Folder goes out of scope.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
};

TEST(SheetFiles, BackgroundCheckSettlesEveryFileAndThenCallsBack)
{
    Folder folder;
    writeFile(folder.path("good.png"), sheetBytes(0, commonSize()));
    QByteArray truncated = photoSheetPng(2, 2);
    // Cutting 100 bytes leaves a PNG without its end; small.png is a single cell, which the 768 by
    // 768 rule refuses.
    truncated.chop(100);
    writeFile(folder.path("truncated.png"), truncated);
    writeFile(folder.path("small.png"), photoSheetPng(1, 1));

    SheetFiles files;
    files.add("good", folder.path("good.png"), twoByTwo());
    files.add("truncated", folder.path("truncated.png"), twoByTwo());
    files.add("small", folder.path("small.png"), twoByTwo());
    // An empty path gives a missing entry, and a name never added also reads as missing.
    files.add("missing", QString(), twoByTwo());

    QObject context;
    int calls = 0;
    files.whenChecked(&context, [&calls] { ++calls; });
    EXPECT_EQ(calls, 0); // never from inside the call while files are unchecked
    ASSERT_TRUE(waitFor([&calls] { return calls > 0; }));
    // Exactly one call: the callback is not repeated as further files settle.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(files.state("good"), State::good);
    EXPECT_EQ(files.state("truncated"), State::broken);
    EXPECT_EQ(files.state("small"), State::broken);
    EXPECT_EQ(files.state("missing"), State::missing);
    EXPECT_EQ(files.state("unknown"), State::missing);

    // Once everything is known, a caller is answered at once.
    files.whenChecked(&context, [&calls] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(SheetFiles, NoCallbackReachesAContextThatIsGone)
{
    Folder folder;
    writeFile(folder.path("good.png"), photoSheetPng(2, 2));
    SheetFiles files;
    files.add("good", folder.path("good.png"), twoByTwo());
    bool called = false;
    auto context = std::make_unique<QObject>();
    files.whenChecked(context.get(), [&called] { called = true; });
    // The context is destroyed before the check completes, so its callback must be dropped.
    context.reset();
    QObject other;
    bool otherCalled = false;
    // This callback runs on a live context, and its arrival shows the check has finished, so the
    // first callback would have fired by now if it were going to.
    files.whenChecked(&other, [&otherCalled] { otherCalled = true; });
    ASSERT_TRUE(waitFor([&otherCalled] { return otherCalled; }));
    EXPECT_FALSE(called);
}

TEST(SheetFiles, AFileChangedSinceItsCheckIsNotDecoded)
{
    // One size for both cases, so the first replacement keeps the file's length exactly and the
    // second differs by one byte.
    const qsizetype size = commonSize();
    const struct {
        const char *name;
        QByteArray replacement;
    } cases[] = {
        {"other pixels, same size", sheetBytes(1, size)},
        {"the same pixels, another size", sheetBytes(0, size + 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        writeFile(folder.path("sheet.png"), sheetBytes(0, size));
        SheetFiles files;
        files.add("sheet", folder.path("sheet.png"), twoByTwo());
        ASSERT_EQ(files.state("sheet"), State::good);
        // decode reads the file now; from here on, before holds frames that do not depend on the
        // file.
        const std::optional<CompactSheet> before = files.decode("sheet");
        ASSERT_TRUE(before);
        EXPECT_EQ(tintShown(*before->frame(3)), 0);

        writeFile(folder.path("sheet.png"), c.replacement);
        // decodeFirst with 1 also refuses the changed file but leaves its state good; only the
        // full decode below records it as broken.
        EXPECT_FALSE(files.decodeFirst("sheet", 1));
        EXPECT_EQ(files.state("sheet"), State::good); // a portrait's read changes nothing
        EXPECT_FALSE(files.decode("sheet"));
        EXPECT_EQ(files.state("sheet"), State::broken);
        // Frames decoded before the change stay what they were.
        EXPECT_EQ(tintShown(*before->frame(2)), 0);
    }
}

TEST(SheetFiles, ADecodeBeforeAnyCheckSettlesTheFile)
{
    Folder folder;
    writeFile(folder.path("good.png"), photoSheetPng(2, 2, true, 2));
    writeFile(folder.path("bad.png"), QByteArray("not a picture"));
    SheetFiles files;
    files.add("good", folder.path("good.png"), twoByTwo());
    files.add("bad", folder.path("bad.png"), twoByTwo());

    // There is no wait for the background check here: prefetch and decode are expected to settle
    // the file to good on their own.
    files.prefetch("good");
    const std::optional<CompactSheet> sheet = files.decode("good");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->count(), 4);
    EXPECT_FALSE(sheet->isComplete()); // only the first row of cells (Kind::firstCells) so far
    EXPECT_EQ(tintShown(*sheet->frame(3)), 2);
    EXPECT_EQ(files.state("good"), State::good);

    EXPECT_FALSE(files.decode("bad"));
    EXPECT_EQ(files.state("bad"), State::broken);
    // A file once found broken is not read again.
    writeFile(folder.path("bad.png"), photoSheetPng(2, 2));
    // The rewrite is a valid sheet, yet decode still refuses it, because the broken state sticks.
    EXPECT_FALSE(files.decode("bad"));
}

} // namespace
} // namespace pebbo
