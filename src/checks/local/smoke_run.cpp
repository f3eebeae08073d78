/*
 * Runs the smoke check. It seeds the state with two reminders and one note, shows the main window,
 * then captures five pages one after another, each after a half-second wait. Steps are chained
 * through single-shot timers, and each timer holds a shared pointer so the SmokeRun lives between
 * steps. capture(n) selects and sizes page n and schedules its shot; the shot then calls capture(n
 * + 1), and past the last page finish runs instead. finish captures the pet in quiet mode, writes
 * the pose sheet, icon and art reviews, then tests sprites, outfits, brand assets and wardrobe
 * configuration. It writes smoke-result.json and prints SMOKE_OK or SMOKE_FAILED.
 */
#include "checks/local/art_reviews.h"
#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "companion/companion_brand.h"
#include "core/note.h"
#include "core/outfit.h"
#include "core/reminder.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "local/pet_canvas.h"
#include "store/color_hex.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"
#include "store/wardrobe_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace pebbo {

namespace {

const QStringList &smokePages()
{
    // This order sets the capture order and the pagesRendered list in the result; each name also
    // names its PNG.
    static const QStringList pages{QStringLiteral("home"), QStringLiteral("wardrobe"),
                                   QStringLiteral("reminders"), QStringLiteral("notes"),
                                   QStringLiteral("settings")};
    return pages;
}

// Content heights for a width of 860: settings 1580, wardrobe 830, and every other page 680.
int pageHeight(const QString &page)
{
    if (page == QLatin1String("settings"))
        return 1580;
    if (page == QLatin1String("wardrobe"))
        return 830;
    return 680;
}

// Twenty drawn poses in a 4 x 5 grid, frame 0 at the top left.
QImage poseSheet()
{
    // The image is 1600 by 2000 pixels at a device pixel ratio of 2, so painting works in 800 by
    // 1000 units, 200 per cell.
    const double width = 800, height = 1000, scale = 2;
    QImage image(QSize(int(width * scale), int(height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(colorFromHex(QStringLiteral("#F0F3E8")));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Outfit &outfit = Outfit::defaults().first();
    for (int i = 0; i < 20; ++i) {
        const Image frame = SpriteArt::shared().image(i, outfit);
        // A frame the art does not supply leaves its cell as plain background.
        if (!frame || frame->isNull())
            continue;
        // Scales the frame to fit a 172-point square while keeping its aspect ratio. For example,
        // a 344 by 258 frame gets factor 0.5 and draws at 172 by 129.
        const double factor = std::min(172.0 / frame->width(), 172.0 / frame->height());
        const QSizeF size = QSizeF(frame->size()) * factor;
        // The cell origin plus a 14-point margin. Frame 5 is column 1, row 1, giving x 214 and
        // y-up y of (4 - 1) * 200 + 14 = 614.
        const double x = (i % 4) * 200 + 14;
        const double y = (4 - i / 4) * 200 + 14; // lower-left corner, y up
        // Turns y-up into the image's y-down. Frame 0 has y 814, so a 172-high frame is drawn from
        // 1000 - 814 - 172 = 14, which is the top row.
        painter.drawImage(QRectF(x, height - y - size.height(), size.width(), size.height()), *frame);
    }
    return image;
}

class SmokeRun : public std::enable_shared_from_this<SmokeRun> {
public:
    explicit SmokeRun(AppDelegate &delegate)
        : m_run(delegate)
    {
    }

    void start()
    {
        // An inactive check run starts nothing, and no step is scheduled.
        if (!m_run.active())
            return;
        AppDelegate &delegate = m_run.delegate();
        PetStore &store = *delegate.store();
        m_run.createFolder();
        m_run.takeOverTimers(true, false);
        m_run.resetState();

        const Date now = store.clock().now();
        // The first reminder is already 5 seconds past due when the pages render; the second is
        // due in two hours and repeats weekly.
        store.addReminder(QStringLiteral("写一份今天的报告"), now + -5.0, RepeatRule::once);
        store.addReminder(QStringLiteral("每周整理本周计划"), now + 7200.0, RepeatRule::weekly);
        // The note list is replaced on a copy of the state that is then set back whole, so the
        // document holds exactly this one note.
        LocalState state = store.state();
        state.notes = {Note(QStringLiteral("今天也要慢慢来。\n\n先把最重要的一件事做好，剩下的交给下午。"), now)};
        store.setState(state);

        store.pebbo().setPose(PetAction::sit);
        // A fixed pose and animation tick give the captures the same pet frame on every run.
        store.pebbo().animation().setTick(2);

        QMainWindow *window = delegate.mainWindow();
        window->show();
        window->raise();
        window->activateWindow();
        // The first page is taken 500 ms after the window is shown and activated.
        schedule(500, [](SmokeRun &run) { run.capture(0); });
    }

private:
    void schedule(int milliseconds, void (*step)(SmokeRun &))
    {
        // Each scheduled step holds a shared pointer to the run until it fires. The step is a
        // plain function pointer, so only capture-less lambdas can be passed.
        QTimer::singleShot(milliseconds, qApp, [self = shared_from_this(), step] { step(*self); });
    }

    void capture(int n)
    {
        const QStringList &pages = smokePages();
        // An index past the last page ends the walk by running finish instead of another capture.
        if (n >= pages.size())
            return finish();
        AppDelegate &delegate = m_run.delegate();
        delegate.store()->setSelectedPage(pages[n]);
        LocalCheckRun::setContentSize(delegate.mainWindow(), QSize(860, pageHeight(pages[n])));
        // The index is kept in m_page because the scheduled step is a capture-less lambda and
        // cannot hold n.
        m_page = n;
        schedule(500, [](SmokeRun &run) {
            QMainWindow *window = run.m_run.delegate().mainWindow();
            // Laid out after the 500 ms wait so the new page and size are in place before the
            // content view is captured.
            LocalCheckRun::layOut(window);
            run.m_run.capture(LocalCheckRun::contentView(window),
                              smokePages()[run.m_page] + QStringLiteral(".png"));
            // Each page's shot schedules the next page, so pages are captured strictly one after
            // another.
            run.capture(run.m_page + 1);
        });
    }

    void finish()
    {
        AppDelegate &delegate = m_run.delegate();
        PetStore &store = *delegate.store();
        DesktopPet &pet = *delegate.pet();
        SpriteArt &art = SpriteArt::shared();

        PetSettings settings = store.settings();
        // Quiet mode is turned on, the pet lies down, due reminders are recalculated and the pet
        // ticks, all before pet-dnd.png is captured.
        settings.dnd = true;
        store.setSettings(settings);
        store.pebbo().setPose(PetAction::lie);
        store.recalculateDue(store.clock().now());
        pet.tick();
        pet.canvas()->redrawIfChanged();
        m_run.capture(pet.canvas(), QStringLiteral("pet-dnd.png"));

        m_run.writePng(poseSheet(), QStringLiteral("poses.png"));

        store.save();
        const CompanionBrand &brand = CompanionBrand::shared();
        if (brand.icon() && !brand.icon()->isNull())
            m_run.writePng(*brand.icon(), QStringLiteral("app-icon.png"));
        writeArtReview(delegate, m_run.folder());
        writeWalkReview(m_run.folder());
        // Only the realistic review's outcome enters the verdict; the art and walk reviews do not
        // affect passed.
        const bool photosPassed = writeRealisticReview(delegate, m_run.folder());
        // The reviews pose the pet and put it back; the quiet-mode overlay is judged as drawn again now.
        pet.canvas()->redrawIfChanged();
        const bool dndBadge = !pet.canvas()->badgeRect().isEmpty();
        const bool dndBubbleHidden = pet.canvas()->bubbleRect().isEmpty();

        int spriteFrames = 0;
        // Counts the default outfit's drawn frames that are not the blank image; all drawnCount
        // frames must count for the run to pass.
        for (int i = 0; i < SpriteArt::drawnCount; ++i)
            if (art.image(i, Outfit::defaults().first()) != SpriteArt::blank())
                ++spriteFrames;
        bool drawnOutfitsComplete = true;
        // An outfit with realistic frames passes as it is; any other default outfit needs drawn
        // frames.
        for (const Outfit &outfit : Outfit::defaults())
            if (!art.hasRealisticFrames(outfit))
                drawnOutfitsComplete = drawnOutfitsComplete && art.hasFrames(outfit);
        bool brandComplete = brand.icon() && !brand.icon()->isNull();
        // A non-null icon is needed, plus a portrait for the id of every default outfit.
        for (const Outfit &outfit : Outfit::defaults())
            brandComplete = brandComplete && brand.portraits().count(outfit.id) > 0;
        // The wardrobe service must be unconfigured for the run to pass.
        const bool networkConfigured = store.wardrobe().configured();

        // Besides the counts and assets, the reminder presentation must be badge after quiet mode
        // was set, and the quiet-mode badge must show while the bubble is hidden.
        const bool passed = spriteFrames == SpriteArt::drawnCount
                            && store.presentation() == ReminderPresentation::badge && photosPassed
                            && drawnOutfitsComplete && brandComplete && dndBadge && dndBubbleHidden
                            && !networkConfigured;

        QJsonObject record;
        record.insert(QStringLiteral("passed"), passed);
        record.insert(QStringLiteral("spriteFrames"), spriteFrames);
        record.insert(QStringLiteral("dndBadge"), dndBadge);
        record.insert(QStringLiteral("dndBubbleHidden"), dndBubbleHidden);
        record.insert(QStringLiteral("brandAssetsComplete"), brandComplete);
        record.insert(QStringLiteral("networkConfigured"), networkConfigured);
        record.insert(QStringLiteral("pagesRendered"), QJsonArray::fromStringList(smokePages()));
        m_run.writeJson(record, QStringLiteral("smoke-result.json"));
        store.finish();
        // A single marker line on standard output, written after the JSON result.
        std::puts(passed ? "SMOKE_OK" : "SMOKE_FAILED");
        LocalCheckRun::end(passed);
    }

    LocalCheckRun m_run;
    int m_page = 0;
};

} // namespace

void startSmokeRun(AppDelegate &delegate)
{
    std::make_shared<SmokeRun>(delegate)->start();
}

} // namespace pebbo
