/*
 * Checks Pebbo's speech bubble on the live canvas. Wandering, idle behaviour, health and
 * do-not-disturb are turned off and the dog sits. Then, at three sizes, each of two reminder
 * phrases is shown, captured, and read back from the saved picture by text recognition, checking
 * the phrase, the footer and that the bubble lies inside the canvas. At each size the pet is also
 * pushed past two screen corners to check that the bubble stays on screen. Last, a due reminder
 * under do-not-disturb must show only a badge. Results go to bubble-results.txt.
 */
#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/reminder.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "local/pet_canvas.h"
#include "platform/text_recognizer.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"

#include <QImage>

namespace pebbo {

// Keeps only letters and combining marks, so punctuation or spacing that the recognizer adds or
// drops does not affect the match. An empty input gives an empty string.
QString lettersOnly(const QString &text)
{
    QString letters;
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isLetter(scalar) || QChar::isMark(scalar))
            letters += QString::fromUcs4(&scalar, 1);
    }
    return letters;
}

void startBubbleRun(AppDelegate &delegate)
{
    LocalCheckRun run(delegate);
    // Nothing happens unless the run is active.
    if (!run.active())
        return;
    PetStore &store = *delegate.store();
    DesktopPet &pet = *delegate.pet();
    PetCanvas &canvas = *pet.canvas();
    run.createFolder();
    run.takeOverTimers(true, false);
    run.resetState();

    // Each change reads fresh settings, applies one edit and writes them back, so every setting is
    // saved on its own.
    const auto changeSettings = [&store](auto change) {
        PetSettings settings = store.settings();
        change(settings);
        store.setSettings(settings);
    };
    changeSettings([](PetSettings &s) { s.wander = false; });
    changeSettings([](PetSettings &s) { s.idleBehavior = false; });
    changeSettings([](PetSettings &s) { s.health = false; });
    changeSettings([](PetSettings &s) { s.dnd = false; });
    store.pebbo().setPose(PetAction::sit);

    const QStringList phrases{QStringLiteral("喝口水吧，我陪你歇一会儿。"), QStringLiteral("起来走两步，回来再摸摸我。")};
    const QString footer = QStringLiteral("点击收起");
    for (const double size : {110.0, 180.0, 260.0}) {
        changeSettings([size](PetSettings &s) { s.size = size; });
        // The size is written as a whole number for file and check names, so 110.0 becomes "110".
        const QString n = QString::number(qint64(size));
        for (int i = 0; i < phrases.size(); ++i) {
            store.showHint(phrases[i]);
            // The tick and redraw come before the capture, so the picture shows the hint just set.
            pet.tick();
            canvas.redrawIfChanged();
            const QString name = QStringLiteral("bubble-%1-%2.png").arg(n).arg(i);
            run.capture(&canvas, name);
            // Read back from the file, as a person would see the picture.
            const QImage written(run.path(name));
            const QString text = written.isNull() ? QString() : TextRecognizer::recognize(written);
            const QString suffix = QStringLiteral("size=%1 phrase=%2").arg(n).arg(i);
            // The phrase is compared on letters only, while the footer is looked for in the raw
            // recognized text.
            run.check(QStringLiteral("full reminder visible ") + suffix,
                      lettersOnly(text).contains(lettersOnly(phrases[i])));
            run.check(QStringLiteral("footer visible ") + suffix, text.contains(footer));
            // The bubble must lie wholly within the canvas's own rectangle at 0,0. An empty bubble
            // fails.
            const QRectF bounds(QPointF(0, 0), QSizeF(canvas.size()));
            run.check(QStringLiteral("bubble inside panel ") + suffix,
                      !canvas.bubbleRect().isEmpty() && bounds.contains(canvas.bubbleRect()));
            run.info(QStringLiteral("OCR ") + text);
        }
        const QRectF visible = pet.visibleFrame();
        // Rectangles here are y up: top() is the lowest y.
        for (const QPointF corner : {QPointF(visible.left() - 20, visible.top() - 20),
                                     QPointF(visible.right(), visible.bottom())}) {
            // One corner is 20 points beyond the visible frame's lower left, the other is its far
            // corner. clampPosition must bring the bubble, moved into screen terms by the pet's
            // origin, back inside.
            pet.setOrigin(corner);
            pet.clampPosition();
            const QRectF bubble = canvas.bubbleRect().translated(pet.origin());
            run.check(QStringLiteral("bubble stays on screen size=") + n,
                      !bubble.isEmpty() && visible.contains(bubble));
        }
    }

    const Date now = store.clock().now();
    LocalState state = store.state();
    // The only reminder is one already a second overdue, so with DND on, the canvas should show a
    // badge and no bubble.
    state.reminders = {Reminder(QStringLiteral("ISOLATED_DUE"), now + -1.0, RepeatRule::once)};
    store.setState(state);
    store.recalculateDue(now);
    changeSettings([](PetSettings &s) { s.dnd = true; });
    pet.tick();
    canvas.redrawIfChanged();
    run.check(QStringLiteral("DND remains badge only"),
              canvas.bubbleRect().isEmpty() && !canvas.badgeRect().isEmpty());

    run.writeText(QStringLiteral("bubble-results.txt"));
    // The store is finished before the run ends with its pass state.
    store.finish();
    LocalCheckRun::end(run.passed());
}

} // namespace pebbo
