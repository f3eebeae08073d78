/*
 * Checks reminder timing in four areas. Picked and edited reminders must fall on whole minutes,
 * and a due reminder must be delivered while a menu is held open. Quiet mode must turn that
 * reminder into a badge, and a retired daily schedule in old data must stay silent across a day
 * and a reopening. startTimingRun waits 400 ms, after which runTimingScenario runs everything
 * without returning to the main loop except inside the held menu. The live checks run first while
 * the store's and pets' timers still run. Timers are then taken over for the retired-schedule
 * checks, which step the store by hand. Each result is a named check on a LocalCheckRun and is
 * written to timing-results.txt.
 */
#include "checks/local/timing_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"
#include "core/reminder.h"
#include "core/reminder_presentation.h"
#include "local/app_delegate.h"
#include "platform/status_item.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace TimingRun {

std::optional<Date> minuteStart(Date now, const Calendar &calendar)
{
    // Moves an hour ahead, then back to the start of that calendar minute; for example, 10:15:32
    // gives 11:15:00.
    return calendar.startOfMinute(now + 3600);
}

Date pickedDate(Date value)
{
    // Made in code and never shown; the same elements as the reminders page's picker.
    QDateTimeEdit picker;
    // The value goes in as local time and is read back through the picker, the way the page would
    // hand it to the store.
    picker.setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    picker.setDateTime(value.toDateTime().toLocalTime());
    return Date::fromDateTime(picker.dateTime());
}

namespace {

std::optional<Reminder> reminderWithID(const PetStore &store, const QUuid &id)
{
    const QList<Reminder> &reminders = store.state().reminders;
    const auto found = std::find_if(reminders.cbegin(), reminders.cend(),
                                    [&id](const Reminder &reminder) { return reminder.id == id; });
    if (found == reminders.cend())
        return std::nullopt;
    return *found;
}

// The reminder the last add appended, found by the ids that were there before it.
std::optional<Reminder> addedReminder(const PetStore &store, const QList<Reminder> &before)
{
    // Returns the first reminder whose id is not among the earlier ones. It returns nothing when
    // every id was already there, for example when the add was refused.
    for (const Reminder &reminder : store.state().reminders) {
        const bool known = std::any_of(before.cbegin(), before.cend(),
                                       [&reminder](const Reminder &old) { return old.id == reminder.id; });
        if (!known)
            return reminder;
    }
    return std::nullopt;
}

} // namespace

MinuteChecks addAndEditMinuteReminder(PetStore &store, Date picked, Date minuteStart)
{
    // A snapshot of the reminders before the add, which is how the new one is told apart
    // afterwards.
    const QList<Reminder> before = store.state().reminders;
    store.addReminder(QStringLiteral("ISOLATED_MINUTE"), picked, RepeatRule::once);
    const std::optional<Reminder> added = addedReminder(store, before);
    MinuteChecks checks;
    if (!added)
        return checks;
    // Passes only when the stored due time is exactly minuteStart, even though the pick started at
    // minuteStart + 47 s.
    checks.added = added->due == minuteStart;

    Reminder edit = *added;
    // minuteStart + 103 falls in the minute that starts at + 60, so the stored due time must lose
    // those 43 seconds.
    edit.due = minuteStart + 103;
    store.editReminder(edit);
    const std::optional<Reminder> edited = reminderWithID(store, added->id);
    // The edited reminder is read back from the store by id, so the check sees what the store kept
    // rather than the local copy.
    checks.edited = edited && edited->due == minuteStart + 60;
    return checks;
}

DeliveryWatch::DeliveryWatch(PetStore &store, QUuid reminder, std::function<bool()> menuOpen)
    : m_context(std::make_unique<QObject>())
{
    // A QPointer, so a destroyed store makes the slot return without touching it.
    const QPointer<PetStore> watched(&store);
    QObject::connect(&store, &PetStore::dueIDsChanged, m_context.get(),
                     [this, watched, reminder, menuOpen = std::move(menuOpen)] {
                         // The slot runs on every change of the due list but records only the
                         // first moment the reminder appears; later changes leave m_deliveredAt
                         // alone.
                         if (!watched || m_deliveredAt || !watched->dueIDs().contains(reminder))
                             return;
                         m_deliveredAt = watched->clock().now();
                         // An empty menuOpen function counts as no menu being open.
                         m_withMenuOpen = menuOpen && menuOpen();
                     });
}

DeliveryWatch::~DeliveryWatch() = default;

Delivery judgeDelivery(std::optional<Date> deliveredAt, bool withMenuOpen, Date due)
{
    Delivery delivery;
    // A reminder that was never delivered gets no delay and is not on time.
    if (!deliveredAt)
        return delivery;
    const double delay = *deliveredAt - due;
    delivery.delay = delay;
    // The delay must lie in [0, 0.5) with the menu open. For example, 0.32 s passes, while 0.5 s
    // or a delivery 0.01 s early fails.
    delivery.onTime = withMenuOpen && delay >= 0 && delay < 0.5;
    return delivery;
}

QString delayLine(double seconds)
{
    // Seconds become milliseconds truncated toward zero, so 0.4567 gives 456 and -0.0019 gives -1.
    return QStringLiteral("delivery delay: ") + QString::number(qint64(std::trunc(seconds * 1000))) +
           QStringLiteral(" ms");
}

std::optional<LocalState> withRetiredSchedule(const LocalState &state, Date scheduledAt)
{
    // Round-trips through the state's own encoding; a result that is not a non-empty object gives
    // nothing.
    QJsonObject document = QJsonDocument::fromJson(state.encode()).object();
    if (document.isEmpty())
        return std::nullopt;
    // Adds an "affection" entry holding a day, scheduledAt as seconds since the reference date,
    // and shown set to false, then decodes the whole document as a load would.
    document.insert(QStringLiteral("affection"),
                    QJsonObject{{QStringLiteral("day"), QStringLiteral("1-2026-9-15")},
                                {QStringLiteral("scheduledAt"), scheduledAt.secondsSinceReferenceDate()},
                                {QStringLiteral("shown"), false}});
    // A thrown decoding error and a decoded state that is not valid both give nothing.
    try {
        LocalState legacy = LocalState::decode(QJsonDocument(document).toJson(QJsonDocument::Compact));
        if (!legacy.valid())
            return std::nullopt;
        return legacy;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

namespace {

// Set by reopen: read is whether the second store loaded a saved document, quiet is whether it
// showed no hint after one step, and idleBehavior is its setting.
struct Reopening {
    bool read = false;
    bool quiet = false;
    bool idleBehavior = false;
};

// Saves the document and opens a second store on the same folder, as the next launch would.
Reopening reopen(PetStore &store, Date at)
{
    store.save();
    // A save counts only when the store can save, reports no saving issue, and personal.json
    // exists in its root.
    const bool saved = store.canSave() && !store.savingIssue() &&
                       QFileInfo::exists(QDir(store.root()).filePath(QStringLiteral("personal.json")));
    PetStoreOptions options;
    // The second store shares the calendar and preview mode so its step sees the same days as the
    // first.
    options.calendar = store.calendar();
    options.localPreview = store.localPreview();
    // Stepped only here and finished right away.
    options.startTimer = false;
    options.observeSleep = false;
    PetStore second(store.root(), true, {}, options);
    Reopening reopening;
    // Without a saved document the second store starts empty, and its answers would say nothing.
    reopening.read = saved && !second.warning();
    // Stepped once at the given instant; then its hint and settings are read.
    second.step(at);
    reopening.quiet = !second.hint();
    reopening.idleBehavior = second.settings().idleBehavior;
    second.finish();
    return reopening;
}

} // namespace

RetiredScheduleChecks checkRetiredSchedule(PetStore &store)
{
    // Starts from an empty state with health off, due reminders recalculated, no pending action
    // and no hint. A hint after a step can then only come from the stepping.
    store.setState(LocalState());
    store.updateSettings([](PetSettings &settings) { settings.health = false; });
    store.recalculateDue(store.clock().now());
    store.pebbo().setActionUntil(std::nullopt);
    store.showHint(std::nullopt);
    const Date t0 = store.clock().now();
    // Idle behaviour is turned on before the state is encoded, so the old-format document carries
    // it, and idleActionsKept has a setting to find after reopening.
    store.updateSettings([](PetSettings &settings) { settings.idleBehavior = true; });

    const std::optional<LocalState> legacy = withRetiredSchedule(store.state(), t0);
    if (legacy)
        store.setState(*legacy);
    // The pet is made visible, so a hint would be able to show.
    store.setHidden(false);

    RetiredScheduleChecks checks;
    store.step(t0);
    // Data that did not read back proves nothing about the retired schedule.
    checks.quietOnTheDay = legacy && !store.hint();
    // 86400 s is exactly one day after t0.
    store.step(t0 + 86400);
    checks.quietNextDay = !store.hint();
    // Reopened 60 s after the second step, and saved first.
    const Reopening reopening = reopen(store, t0 + 86460);
    checks.quietAfterReopening = reopening.read && reopening.quiet;
    checks.idleActionsKept = reopening.read && reopening.idleBehavior;
    return checks;
}

} // namespace TimingRun

namespace {

// Stands for the user holding a menu open: the tray menu is shown and the event loop runs nested until
// the deadline, as it does while a menu tracks the mouse.
void holdMenuOpen(QMenu &menu, double seconds)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Falls back to (200, 200) when there is no primary screen.
    const QPoint at = screen ? screen->availableGeometry().center() : QPoint(200, 200);
    menu.popup(at);
    QEventLoop loop;
    // Seconds are rounded to whole milliseconds and clamped at 0, so 1.5 gives 1500. The nested
    // loop quits on that timer, and the menu is hidden only after it.
    QTimer::singleShot(std::max(0, int(std::lround(seconds * 1000))), &loop, &QEventLoop::quit);
    loop.exec();
    menu.hide();
}

// From the minute reminder to quiet mode, while the store's and the pets' own timers run.
void checkLiveTiming(LocalCheckRun &run, PetStore &store, QMenu &menu)
{
    const Date now = store.clock().now();
    // When there is no minute start, both minute checks stay false.
    const std::optional<Date> minute = TimingRun::minuteStart(now, store.calendar());
    TimingRun::MinuteChecks minuteChecks;
    if (minute)
        minuteChecks =
            TimingRun::addAndEditMinuteReminder(store, TimingRun::pickedDate(*minute + 47), *minute);
    run.check(QStringLiteral("visible minute does not retain 47 hidden seconds"), minuteChecks.added);
    run.check(QStringLiteral("edited reminders also follow the visible minute"), minuteChecks.edited);

    // Reminders are cleared first, so only the tracking reminder can become due.
    store.updateState([](LocalState &state) { state.reminders.clear(); });
    // Due 0.5 s from now, inside the 1.5 s the menu is held, which leaves about a second after the
    // due time for delivery.
    Reminder tracking(QStringLiteral("ISOLATED_TRACKING"), store.clock().now() + 0.5, RepeatRule::once);
    store.updateState([&tracking](LocalState &state) { state.reminders = {tracking}; });

    TimingRun::Delivery delivery;
    {
        // A QPointer, so a menu destroyed during the nested loop reads as not open.
        const QPointer<QMenu> shown(&menu);
        TimingRun::DeliveryWatch watch(store, tracking.id, [shown] { return shown && shown->isVisible(); });
        holdMenuOpen(menu, 1.5);
        delivery = TimingRun::judgeDelivery(watch.deliveredAt(), watch.deliveredWithMenuOpen(), tracking.due);
    }
    run.check(QStringLiteral("deadline delivered during event tracking within 500ms"), delivery.onTime);
    // The delay line is added only when the reminder was delivered at all.
    if (delivery.delay)
        run.info(TimingRun::delayLine(*delivery.delay));
    // Once the menu is closed, the due reminder must be presented as a bubble.
    run.check(QStringLiteral("due reminder bubble is available without leaving menu"),
              store.presentation() == ReminderPresentation::bubble);

    // With quiet mode on, the presentation must become badge while exactly one item is still due.
    store.updateSettings([](PetSettings &settings) { settings.dnd = true; });
    run.check(QStringLiteral("DND keeps the same due item as a static badge"),
              store.presentation() == ReminderPresentation::badge && store.due().size() == 1);
}

void runTimingScenario(AppDelegate &delegate, const QString &folder)
{
    LocalCheckRun run(delegate, folder);
    PetStore &store = *delegate.store();
    store.setState(LocalState());
    store.updateSettings([](PetSettings &settings) { settings.health = false; });
    store.updateSettings([](PetSettings &settings) { settings.idleBehavior = false; });

    // The tray menu as the user would open it; a plain one when this desktop has none.
    QMenu fallback;
    // The fallback menu gets one action so it has something to show.
    fallback.addAction(QStringLiteral("Pebbo"));
    QMenu *menu =
        delegate.statusItem() && delegate.statusItem()->menu() ? delegate.statusItem()->menu() : &fallback;
    checkLiveTiming(run, store, *menu);

    // The store stops stepping itself before the retired checks, which step it by hand.
    run.takeOverTimers(true, false);
    const TimingRun::RetiredScheduleChecks retired = TimingRun::checkRetiredSchedule(store);
    run.check(QStringLiteral("retired daily schedule never creates a hint"), retired.quietOnTheDay);
    run.check(QStringLiteral("next day does not schedule another personal phrase"), retired.quietNextDay);
    run.check(QStringLiteral("reopening keeps retired daily behavior disabled"), retired.quietAfterReopening);
    run.check(QStringLiteral("ordinary idle actions remain enabled"), retired.idleActionsKept);

    // The result folder is created only after all checks have run.
    run.createFolder();
    run.writeText(QStringLiteral("timing-results.txt"));
    if (!run.passed())
        store.finish();
    LocalCheckRun::end(run.passed());
}

} // namespace

void startTimingRun(AppDelegate &delegate)
{
    // No smoke directory means no timing run.
    const std::optional<QString> folder = delegate.smokeDirectory();
    if (!folder)
        return;
    const QPointer<AppDelegate> self(&delegate);
    // Runs after 400 ms with the delegate as context; the QPointer check skips the scenario if the
    // delegate is already gone.
    QTimer::singleShot(400, &delegate, [self, folder = *folder] {
        if (self)
            runTimingScenario(*self, folder);
    });
}

} // namespace pebbo
