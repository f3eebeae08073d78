/*
 * Fills a store with sample reminders and notes, then renders every companion page under four
 * decorations. The reminders and decoration pages also open and close their editor sheet and
 * colour popover. Each theme gets a fresh fixture, so no state carries over from the one before.
 */
#include "companion/companion_view.h"

#include "companion/nest_decoration_view.h"
#include "companion/reminders_view.h"

#include <QPushButton>

#include "companion_fixture.h"
#include "platform/capture.h"

#include <QDir>
#include <QScrollArea>

using namespace pebbo;
using namespace pebbo::testing;

namespace {

// Fills the store with what a user has after a while: reminders in every state and two notes.
void populate(PetStore &store, Date now)
{
    // Reminders are placed relative to now: one in two hours, one ten minutes past and one in an
    // hour. The recalculateDue call at the end lets the past one count as due.
    store.addReminder(QStringLiteral("记得写周报"), now + 7200, RepeatRule::weekly);
    store.addReminder(QStringLiteral("给妈妈回电话"), now - 600, RepeatRule::once);
    store.addReminder(QStringLiteral("喝一杯水"), now + 3600, RepeatRule::daily);
    // The reminder at index 2 of the store's list is the one marked complete.
    const QUuid done = store.state().reminders.at(2).id;
    store.complete(done);
    store.addNote();
    store.updateNote(store.state().notes.first().id,
                     QStringLiteral("周五之前把设计稿发给小林。\n顺便问问周末爬山的事。"));
    // The second note is left empty.
    store.addNote();
    store.chooseDisplay(PetDisplay::both);
    store.setPairPlayStatus(QStringLiteral("两只都在桌面，随时可以一起玩。"));
    store.recalculateDue(now);
}

} // namespace

// Renders every page at the window's default size with the default decoration and with a dark one of
// the user's own; with PEBBO_COMPANION_SHOTS set, the pictures are written there to be looked at.
TEST(CompanionScreens, EveryPageRendersAtTheDefaultSize)
{
    const QString folder = qEnvironmentVariable("PEBBO_COMPANION_SHOTS");
    struct Theme {
        const char *name;
        NestDecoration decoration;
    };
    NestDecoration dark;
    dark.name = QStringLiteral("深夜的小书房");
    dark.sidebarHex = QStringLiteral("#172232");
    dark.pageHex = QStringLiteral("#25372D");
    NestDecoration pebbo;
    pebbo.style = NestStyle::pebbo;
    NestDecoration dusto;
    dusto.style = NestStyle::dusto;
    // Only the dark theme sets a name and colours; pebbo and dusto change only the style.
    const Theme themes[] = {
        {"default", NestDecoration()}, {"dark", dark}, {"pebbo", pebbo}, {"dusto", dusto}};
    for (const Theme &theme : themes) {
        CompanionFixture fixture;
        populate(*fixture.store, fixture.clock->now());
        fixture.store->setDecoration(theme.decoration);
        CompanionView view(fixture.store.get());
        // 860 by 680 is the size every render must come out at, at scale 1.0.
        view.resize(860, 680);
        view.show();
        for (const char *page : {"home", "wardrobe", "reminders", "notes", "decoration", "settings"}) {
            fixture.store->setSelectedPage(QString::fromLatin1(page));
            // Deferred deletions run first so the replaced page is gone, then five event rounds
            // let queued events be handled before the render.
            CompanionFixture::settle();
            for (int round = 0; round < 5; ++round)
                QCoreApplication::processEvents();
            EXPECT_EQ(view.shownPage(), QString::fromLatin1(page));
            const QImage image = Capture::render(&view, 1.0);
            EXPECT_EQ(image.size(), QSize(860, 680));
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                Capture::writePng(image,
                                  QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(theme.name, page)));
                // The whole page, scrolled through, for what lies below the fold.
                QWidget *content = view.pageArea()->widget();
                // grab renders the content widget at its full height, not just the part visible in
                // the scroll area.
                const QImage full = content->grab().toImage();
                Capture::writePng(
                    full, QDir(folder).filePath(QStringLiteral("%1-%2-full.png").arg(theme.name, page)));
            }
            if (auto *reminders = qobject_cast<RemindersView *>(view.currentPage())) {
                // Opens the editor on the first reminder; the cancel click closes it again, so the
                // next page starts without the sheet.
                reminders->edit(fixture.store->state().reminders.first());
                QCoreApplication::processEvents();
                const QImage sheet = reminders->editor()->grab().toImage();
                EXPECT_FALSE(sheet.isNull());
                if (!folder.isEmpty())
                    Capture::writePng(sheet,
                                      QDir(folder).filePath(QStringLiteral("%1-editor.png").arg(theme.name)));
                reminders->editor()->cancelButton()->click();
            }
            if (auto *decoration = qobject_cast<NestDecorationView *>(view.currentPage())) {
                // The popover is shown only for the grab and hidden again before the next page.
                NestColorChooser *chooser = decoration->chooser(true);
                chooser->show(true);
                QCoreApplication::processEvents();
                const QImage popover = chooser->popover()->grab().toImage();
                EXPECT_FALSE(popover.isNull());
                if (!folder.isEmpty())
                    Capture::writePng(
                        popover, QDir(folder).filePath(QStringLiteral("%1-chooser.png").arg(theme.name)));
                chooser->show(false);
            }
        }
    }
}
