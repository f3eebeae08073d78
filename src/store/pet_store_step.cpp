// The store's clocks: the periodic step, due reminders, hints, break and health reminders, the usage
// heartbeat, the wardrobe check, sleep, wake and shutdown.
#include "store/pet_store.h"

#include "platform/sleep_monitor.h"
#include "store/telemetry_service.h"

#include <QPointer>

#include <algorithm>

namespace pebbo {

namespace {

const QString restOverText = QStringLiteral("休息好啦，继续慢慢来。");
const QString waterText = QStringLiteral("喝口水吧，我陪你歇一会儿。");
const QString standUpText = QStringLiteral("起来走两步，回来再摸摸我。");
constexpr double breakHintSeconds = 20;
constexpr double healthHintSeconds = 8;

QString workOverText(qint64 restMinutes)
{
    return QStringLiteral("摸鱼时间到，陪我歇 ") + QString::number(restMinutes) + QStringLiteral(" 分钟吧。");
}

QString handStartedRestText(qint64 restMinutes)
{
    return QStringLiteral("摸鱼 ") + QString::number(restMinutes) + QStringLiteral(" 分钟，我陪你。");
}

// Awaits a flush and swallows its failure: the next flush sends the events again.
Task<> flushDetached(std::shared_ptr<TelemetryService> telemetry)
{
    try {
        co_await telemetry->flush();
    } catch (...) {
    }
}

Task<> checkWardrobeDetached(QPointer<PetStore> store)
{
    if (store)
        co_await store->checkWardrobe();
}

} // namespace

// Does nothing while asleep. Due reminders are recomputed before stepHealth reads m_dueIDs. An
// expired hint is cleared before stepBreak and stepHealth, so a new hint can appear in the same
// step.
void PetStore::step(Date now)
{
    if (!m_awake)
        return;
    // The clock is fed uptime rather than the wall clock, and stepServices drains its total into
    // the heartbeat.
    m_awakeClock.sample(m_clock->uptime());
    recalculateDue(now);
    for (PetID id : dogs(family().display)) {
        // While hidden no pet is stepped, but hints, break, health and services still run.
        if (!m_hidden)
            runtime(id).step(now, m_state.settings.dnd, m_state.settings.idleBehavior);
    }
    if (m_hintUntil && now >= *m_hintUntil) {
        setHint(std::nullopt);
        m_hintUntil.reset();
        // Dropping m_healthHint as well means a later snooze no longer matches a hint that already
        // timed out.
        m_healthHint.reset();
    }
    stepBreak(now);
    // Runs after stepBreak, so the status reflects any event that sample just returned.
    updateBreakStatus();
    stepHealth(now);
    stepServices(now);
}

void PetStore::stepBreak(Date now)
{
    const BreakReminderSettings settings = breakSettings();
    // DND or hidden is passed to the break clock. sample returns an event only when one fires, and
    // most steps return here.
    const std::optional<BreakReminderEvent> event =
        m_breakClock.sample(m_clock->uptime(), settings, m_state.settings.dnd || m_hidden);
    if (!event)
        return;
    // A started rest shows the work-over text with the configured rest minutes; any other event
    // shows the rest-over text.
    setHint(*event == BreakReminderEvent::started ? workOverText(settings.restMinutes) : restOverText);
    m_hintUntil = now + breakHintSeconds;
    if (const auto hook = onBreakReminder)
        hook(*event);
}

void PetStore::stepHealth(Date now)
{
    // Until the scheduled time nothing happens, not even a reschedule.
    if (now < m_nextHealth)
        return;
    const PetSettings &settings = m_state.settings;
    // The hint is skipped when anything else claims attention: DND, hidden, a running rest,
    // another hint, any due reminder, or a time outside the health window.
    const bool show = !settings.dnd && !m_hidden && !m_breakResting && !m_hint &&
                      settings.inHealthWindow(now, m_calendar) && m_dueIDs.isEmpty();
    if (show) {
        const bool again = m_snoozedHealthHint.has_value();
        // A snoozed hint repeats its own text. Otherwise an even index gives water and an odd one
        // standing up; index 0 shows water and then becomes 1.
        const QString text =
            again ? *m_snoozedHealthHint : (m_healthIndex % 2 == 0 ? waterText : standUpText);
        setHint(text);
        // A repeat does not advance the index, so the alternation picks up where it left off.
        if (!again)
            ++m_healthIndex;
        m_snoozedHealthHint.reset();
        m_healthHint = text;
        m_hintUntil = now + healthHintSeconds;
        // The index has already moved past the shown text, so water records 1 and standing up
        // records 0, including their snoozed repeats.
        record(MetricName::healthHint, m_healthIndex % 2);
    }
    // Rescheduled whether shown or not, so a blocked hint waits a whole new interval instead of
    // retrying every step.
    scheduleHealth(now);
}

void PetStore::stepServices(Date now)
{
    // The heartbeat carries the awake time drained since the last one, and a flush of the recorded
    // events starts right after it.
    if (now - m_lastMetricFlush >= metricFlushInterval) {
        record(MetricName::heartbeat, 0, m_awakeClock.drain());
        m_lastMetricFlush = now;
        startFlush();
    }
    // With no earlier check, the first awake step checks at once. The time is set before the check
    // starts, so later steps wait a full interval.
    if (!m_lastResourceCheck || now - *m_lastResourceCheck >= wardrobeCheckInterval) {
        m_lastResourceCheck = now;
        startWardrobeCheck();
    }
}

void PetStore::startFlush()
{
    // Runs on by itself; the store does not wait for it.
    QCoro::connect(flushDetached(m_telemetry), this, [] {});
}

void PetStore::startWardrobeCheck()
{
    QCoro::connect(checkWardrobeDetached(this), this, [] {});
}

// The whole list is replaced every time, so a reminder that is no longer due drops out and an
// empty list clears them all.
void PetStore::recalculateDue(Date now)
{
    QList<QUuid> ids;
    for (const Reminder &reminder : m_state.reminders) {
        if (reminder.isDue(now))
            ids << reminder.id;
    }
    setDueIDs(ids);
}

void PetStore::recalculateDue()
{
    recalculateDue(m_clock->now());
}

void PetStore::scheduleHealth(Date now)
{
    // Never sooner than 5 minutes, and the upper bound is raised to the lower. For example,
    // settings of 2 and 3 both become 5, giving exactly 300 seconds.
    const qint64 low = std::max<qint64>(m_state.settings.minHealthMinutes, 5);
    const qint64 high = std::max(m_state.settings.maxHealthMinutes, low);
    // Inclusive at both ends: 10 to 30 can draw any whole minute from 10 through 30.
    std::uniform_int_distribution<qint64> minutes(low, high);
    m_nextHealth = now + double(minutes(m_random)) * 60;
}

void PetStore::dismissHealthHint(bool snooze, Date now)
{
    // A snooze counts only while the health hint is still the hint on screen. Its text is kept, so
    // stepHealth shows it again after snoozeSeconds instead of the next one.
    if (snooze && m_healthHint && m_hint == m_healthHint) {
        m_snoozedHealthHint = m_healthHint;
        m_nextHealth = now + snoozeSeconds;
    }
    setHint(std::nullopt);
    m_hintUntil.reset();
    m_healthHint.reset();
}

void PetStore::startBreak()
{
    // Turns on a configured but disabled break reminder. Without any break reminder settings, none
    // is added.
    if (m_state.settings.breakReminder && !m_state.settings.breakReminder->enabled)
        updateSettings([](PetSettings &settings) { settings.breakReminder->enabled = true; });
    m_breakClock.startRest();
    updateBreakStatus();
    // The rest still starts under DND; only the hint and the hook are skipped.
    if (m_state.settings.dnd)
        return;
    setHint(handStartedRestText(breakSettings().restMinutes));
    m_hintUntil = m_clock->now() + breakHintSeconds;
    if (const auto hook = onBreakReminder)
        hook(BreakReminderEvent::started);
}

void PetStore::finishBreak()
{
    m_breakClock.restartWork();
    updateBreakStatus();
    // Clears whatever hint is showing, not only a break hint.
    setHint(std::nullopt);
    m_hintUntil.reset();
    call(onDismissBreakReminder);
}

Task<> PetStore::checkWardrobe()
{
    // A local preview never reaches the service and never sets the checking flag.
    if (m_localPreview) {
        setUpdateMessage(QStringLiteral("本地体验衣橱已就绪 · 本轮不会从云端替换素材"));
        co_return;
    }
    // A check already running makes this call return at once, so two checks never overlap.
    if (m_isCheckingWardrobe)
        co_return;
    setCheckingWardrobe(true);
    QPointer<PetStore> self(this);
    // The copied pointer keeps the service alive through the await, even if the store drops or
    // replaces m_wardrobe meanwhile.
    const std::shared_ptr<WardrobeService> wardrobe = m_wardrobe;
    std::optional<WardrobeManifest> manifest;
    bool failed = false;
    try {
        manifest = co_await runWardrobeCheck(wardrobe);
    } catch (...) {
        failed = true;
    }
    // The store may have been destroyed during the await; nothing of it may be touched then.
    if (!self)
        co_return;
    if (failed) {
        setUpdateMessage(QStringLiteral("暂时无法更新，继续使用现有衣橱"));
        // 2 records a failure and 1 an applied update. A check that finds nothing new records
        // nothing.
        record(MetricName::resourceCheck, 2);
    } else if (manifest) {
        mergeOutfits(manifest->outfits);
        setUpdateMessage(QStringLiteral("衣橱已更新 · 第 ") + QString::number(manifest->version) +
                         QStringLiteral(" 版"));
        record(MetricName::resourceCheck, 1);
    } else {
        // No new manifest means up to date when a service is configured, or only the built-in
        // wardrobe otherwise.
        setUpdateMessage(m_hasServiceConfiguration ? QStringLiteral("已经是最新衣橱")
                                                   : QStringLiteral("内置衣橱已就绪 · 云端更新待接入"));
    }
    setCheckingWardrobe(false);
}

void PetStore::sleeping()
{
    // Pair play stops and the break clock is suspended before anything is saved. The state and the
    // telemetry are written to disk before sleep.
    call(onStopPairPlay);
    m_awake = false;
    m_awakeClock.setAwake(false);
    m_breakClock.suspend();
    call(onDismissBreakReminder);
    save();
    m_telemetry->persist();
    emit awakeChanged();
}

void PetStore::waking()
{
    m_awake = true;
    m_awakeClock.setAwake(true);
    m_breakClock.suspend();
    const Date now = m_clock->now();
    // Rescheduled from the wake time, so a long sleep does not fire a health hint the moment the
    // store wakes.
    scheduleHealth(now);
    recalculateDue(now);
    emit awakeChanged();
}

void PetStore::finish()
{
    call(onDismissBreakReminder);
    // The sleep monitor and the timer go first, so no sleep callback or step runs during the final
    // writes.
    delete m_sleepMonitor;
    m_sleepMonitor = nullptr;
    stopTimer();
    // A pending delayed save is dropped for this immediate one.
    cancelSave();
    save();
    // The last heartbeat carries the awake time not yet drained, and it is recorded before the
    // telemetry is persisted.
    record(MetricName::heartbeat, 0, m_awakeClock.drain());
    m_telemetry->persist();
    m_finished = true;
}

} // namespace pebbo
