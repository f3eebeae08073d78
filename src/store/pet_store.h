#pragma once

#include "core/awake_clock.h"
#include "core/break_reminder.h"
#include "core/calendar.h"
#include "core/local_state.h"
#include "core/metric.h"
#include "core/outfit.h"
#include "core/pet_id.h"
#include "core/reminder_presentation.h"
#include "core/wardrobe_manifest.h"
#include "platform/task.h"
#include "store/bounded_https.h"
#include "store/pet_runtime.h"
#include "store/pet_store_clock.h"
#include "store/service_configuration.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <random>

class QTimer;

namespace pebbo {

class SleepMonitor;
class TelemetryService;
class WardrobeService;

// How the store meets the world; the defaults are the running program's.
struct PetStoreOptions {
    // Dates, uptime and the delayed save; tests pass a ManualStoreClock.
    std::shared_ptr<PetStoreClock> clock;
    // The calendar of reminders and health hours; the system's time zone by default.
    std::optional<Calendar> calendar;
    // The 0.25 s step timer; tests and check runs step the store themselves.
    bool startTimer = true;
    // Follows the system's sleep and wake; tests call sleeping() and waking() themselves.
    bool observeSleep = true;
    // Repeatable health times and pet draws.
    std::optional<quint64> randomSeed;
    // Overrides the Info key "PebboLocalPreview".
    std::optional<bool> localPreview;
    // Whether the first pet's frame source holds the art of a downloaded outfit; by default it asks
    // the shared frame source.
    std::function<bool(const Outfit &)> outfitArtReady;
    // The wardrobe service's fetch; BoundedHTTPS::request by default.
    BoundedHTTPS::Transfer wardrobeTransfer;
};

// The one observable model object of the running application. Both editions and every self-check
// run create it; pages, menus and desktop pets read and change the system's state only through it.
// It owns the persisted document ("personal.json" in the data folder), the first pet's wardrobe, the
// two pets' runtimes, the published status texts, the break and health clocks, and the service
// clients. Each published property has a `...Changed` signal, emitted only when the value changed
// (the document on every write). Main thread only.
class PetStore : public QObject {
    Q_OBJECT
public:
    // Delivers one usage batch; throws when it could not.
    using TelemetryTransport = std::function<Task<>(MetricBatch)>;

    using Options = PetStoreOptions;

    static constexpr double saveDelay = 0.35;
    static constexpr double stepInterval = 0.25;
    static constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;
    static constexpr double metricFlushInterval = 60;
    static constexpr double wardrobeCheckInterval = 21600;
    static constexpr double snoozeSeconds = 600;

    // Starts the store in three phases: loading, activation and the clock phase. Never fails: read
    // problems become `warning`. `smoke` marks a check run or the nest edition (no local service
    // configuration, no wardrobe cache); `transport` delivers usage batches in place of the service.
    PetStore(const QString &root, bool smoke, TelemetryTransport transport = {}, Options options = {},
             QObject *parent = nullptr);
    ~PetStore() override;

    // ---- The document ----
    const LocalState &state() const { return m_state; }
    // Replaces the whole document: one write, which runs the change observer.
    void setState(const LocalState &state);
    // Changes a copy of the document and writes it back: one write.
    void updateState(const std::function<void(LocalState &)> &change);
    const PetSettings &settings() const { return m_state.settings; }
    // Writes the document's settings: one write.
    void setSettings(const PetSettings &settings);
    void updateSettings(const std::function<void(PetSettings &)> &change);

    // Writes the document now (nothing when saving is not allowed).
    void save();
    bool canSave() const { return m_canSave; }
    // For check runs that prove a save is needed: the pending delayed save is dropped and from now on
    // save() writes nothing.
    void disableSaving();
    bool isLoaded() const { return m_loaded; }
    bool hasPendingSave() const { return m_saveWork.has_value(); }

    // ---- Published properties ----
    const QList<Outfit> &outfits() const { return m_outfits; }
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden);
    const QList<QUuid> &dueIDs() const { return m_dueIDs; }
    const std::optional<QString> &hint() const { return m_hint; }
    qint64 breakRemaining() const { return m_breakRemaining; }
    bool breakResting() const { return m_breakResting; }
    const std::optional<QString> &speechSyncMessage() const { return m_speechSyncMessage; }
    void setSpeechSyncMessage(const std::optional<QString> &message);
    const QString &updateMessage() const { return m_updateMessage; }
    const std::optional<QString> &warning() const { return m_warning; }
    void setWarning(const std::optional<QString> &warning);
    const QString &selectedPage() const { return m_selectedPage; }
    void setSelectedPage(const QString &page);
    const std::optional<QString> &savingIssue() const { return m_savingIssue; }
    const QString &applicationUpdateMessage() const { return m_applicationUpdateMessage; }
    void setApplicationUpdateMessage(const QString &message);
    bool isCheckingApplicationUpdate() const { return m_isCheckingApplicationUpdate; }
    void setCheckingApplicationUpdate(bool checking);
    bool isCheckingWardrobe() const { return m_isCheckingWardrobe; }
    bool pairPlaying() const { return m_pairPlaying; }
    void setPairPlaying(bool playing);
    const QString &pairPlayStatus() const { return m_pairPlayStatus; }
    void setPairPlayStatus(const QString &status);

    // ---- Hooks: installed by the edition's application; an uninstalled hook does nothing ----
    // Cancel a running play-together routine and hand both pets back.
    std::function<void()> onStopPairPlay;
    // Rebuild the pinned-note panels.
    std::function<void()> onPinnedNotesChange;
    // Reapply the window's title and colours.
    std::function<void()> onDecorationChange;
    // Show the floating break card (nest edition).
    std::function<void(BreakReminderEvent)> onBreakReminder;
    // Take the break card down (nest edition).
    std::function<void()> onDismissBreakReminder;
    // Pass changed phrases on (nest edition).
    std::function<void()> onSpeechChange;
    // Carried for pages, menus, links and desktop pets; the store never calls these three itself.
    std::function<void()> onShowWindow;
    std::function<void()> onPlayTogether;
    std::function<void()> onCheckApplicationUpdate;

    // ---- Constant parts ----
    PetRuntime &pebbo() { return *m_pebbo; }
    PetRuntime &dusto() { return *m_dusto; }
    PetRuntime &runtime(PetID id) { return id == PetID::pebbo ? *m_pebbo : *m_dusto; }
    const QString &root() const { return m_root; }
    bool smoke() const { return m_smoke; }
    bool localPreview() const { return m_localPreview; }
    TelemetryService &telemetry() { return *m_telemetry; }
    WardrobeService &wardrobe() { return *m_wardrobe; }
    PetStoreClock &clock() { return *m_clock; }
    const Calendar &calendar() const { return m_calendar; }

    // ---- Clocks and the step ----
    // False between the system's will-sleep and did-wake; read by the desktop pets.
    bool awake() const { return m_awake; }
    const AwakeClock &awakeClock() const { return m_awakeClock; }
    const BreakReminderClock &breakClock() const { return m_breakClock; }
    Date nextHealth() const { return m_nextHealth; }
    std::optional<Date> hintUntil() const { return m_hintUntil; }
    qint64 healthIndex() const { return m_healthIndex; }
    // The health hint now showing; read by the nest edition's desktop pets.
    const std::optional<QString> &healthHint() const { return m_healthHint; }
    const std::optional<QString> &snoozedHealthHint() const { return m_snoozedHealthHint; }
    Date lastMetricFlush() const { return m_lastMetricFlush; }
    std::optional<Date> lastResourceCheck() const { return m_lastResourceCheck; }
    bool hasTimer() const { return m_timer != nullptr; }
    // Check runs stop the step timer and step the store themselves.
    void stopTimer();

    // One tick of everything that changes with time.
    void step(Date now);
    void recalculateDue(Date now);
    void recalculateDue();
    // Picks the time of the next health hint.
    void scheduleHealth(Date now);
    // The user closed a hint's bubble; `snooze` asks for the health hint again in ten minutes.
    void dismissHealthHint(bool snooze, Date now);
    // Shows a hint in the first pet's bubble now; for self-check runs.
    void showHint(const std::optional<QString> &hint) { setHint(hint); }
    // Shows a hint as the health hint now showing, which its bubble offers to snooze; for self-check runs.
    void showHealthHint(const QString &hint)
    {
        setHint(hint);
        m_healthHint = hint;
    }
    // Re-reads the break settings into the break clock and publishes its state.
    void resetBreakReminder();
    void updateBreakStatus();
    void startBreak();
    void finishBreak();
    // Looks for a newer signed wardrobe; only one check runs at a time.
    Task<> checkWardrobe();
    // Installs downloaded outfits whose art is ready after the built-in ones.
    void mergeOutfits(const QList<Outfit> &downloaded);
    // The system goes to sleep or wakes up; called by the sleep monitor, callable directly.
    void sleeping();
    void waking();
    // Ends the store's activity: timer, observers and pending save stop, the document is written.
    void finish();
    bool isFinished() const { return m_finished; }

    // ---- Operations ----
    void perform(PetAction action, PetID id, bool userInitiated);
    void toggleDND();
    void select(const Outfit &outfit, PetID id);
    // A click on a pet.
    void touch(PetID id);
    void addReminder(const QString &title, Date due, RepeatRule rule);
    void editReminder(const Reminder &reminder);
    void complete(const QUuid &id);
    void snooze(const QUuid &id);
    void deleteReminder(const QUuid &id);
    void addNote();
    void updateNote(const QUuid &id, const QString &text);
    void pinNote(const QUuid &id);
    void deleteNote(const QUuid &id);
    // Modal panels through FilePanels; the results show as `savingIssue` and the document.
    void exportBackup();
    void importBackup();

    // ---- Derived values ----
    // Due reminders, earliest effective due time first.
    QList<Reminder> due() const;
    ReminderPresentation presentation() const;
    qsizetype pendingCount() const;
    // The first pet's current outfit and action.
    Outfit outfit() const;
    PetAction action() const { return m_pebbo->action(); }
    PetSpeechSettings speechOptions() const;
    // The break settings in effect (the defaults when the document has none).
    BreakReminderSettings breakSettings() const;
    // The document's decoration or the default; a set takes only a valid, cleaned decoration.
    NestDecoration decoration() const;
    void setDecoration(const NestDecoration &decoration);

    // ---- The two pets ----
    // The document's household, or the default one.
    PetFamily family() const;
    void setFamily(const PetFamily &family);
    PetID selectedDog() const { return family().selected; }
    // The shared settings with the pet's own size, outfit and position.
    PetSettings settings(PetID id) const;
    QList<Outfit> outfits(PetID id) const;
    Outfit outfit(PetID id) const;
    void chooseDisplay(PetDisplay display);
    void chooseDog(PetID id);
    void setSize(double size, PetID id);
    // The bottom-left corner of the pet's panel in screen points.
    void setPosition(QPointF origin, PetID id);
    bool visible(PetID id) const;
    bool speaks(PetID id) const;

    // Texts the store shows.
    static const QString unreadableWarning;
    static const QString saveFailedIssue;
    static const QString exportFailedIssue;
    static const QString importFailedIssue;
    static const QString backupFileName;

signals:
    void stateChanged();
    void outfitsChanged();
    void hiddenChanged();
    void dueIDsChanged();
    void hintChanged();
    void breakRemainingChanged();
    void breakRestingChanged();
    void speechSyncMessageChanged();
    void updateMessageChanged();
    void warningChanged();
    void selectedPageChanged();
    void savingIssueChanged();
    void applicationUpdateMessageChanged();
    void isCheckingApplicationUpdateChanged();
    void isCheckingWardrobeChanged();
    void pairPlayingChanged();
    void pairPlayStatusChanged();
    // sleeping() and waking(): the system went to sleep or woke up.
    void awakeChanged();

private:
    void load();
    void activate();
    void startClocks();
    void observeChange(const LocalState &previous);
    void scheduleSave();
    void cancelSave();
    QString personalPath() const;
    void record(MetricName name, qint64 code, qint64 duration = 0);
    void call(const std::function<void()> &hook) const;
    void setHint(const std::optional<QString> &hint);
    void setUpdateMessage(const QString &message);
    void setSavingIssue(const std::optional<QString> &issue);
    void setCheckingWardrobe(bool checking);
    void setDueIDs(const QList<QUuid> &ids);
    bool outfitArtReady(const Outfit &outfit) const;
    void stepBreak(Date now);
    void stepHealth(Date now);
    void stepServices(Date now);
    void startFlush();
    void startWardrobeCheck();
    PetAction restingPose(PetRuntime &runtime, Date now);
    std::optional<LocalState> readBackup(const QString &path) const;
    void createWardrobe(const std::optional<ServiceConfiguration> &configuration);
    std::optional<WardrobeManifest> readWardrobeCache();
    static Task<std::optional<WardrobeManifest>> runWardrobeCheck(std::shared_ptr<WardrobeService> wardrobe);

    LocalState m_state;
    QList<Outfit> m_outfits;
    PetRuntime *m_pebbo = nullptr;
    PetRuntime *m_dusto = nullptr;
    bool m_hidden = false;
    QList<QUuid> m_dueIDs;
    std::optional<QString> m_hint;
    qint64 m_breakRemaining = 3600;
    bool m_breakResting = false;
    BreakReminderClock m_breakClock;
    std::optional<QString> m_speechSyncMessage;
    QString m_updateMessage;
    std::optional<QString> m_warning;
    QString m_selectedPage;
    std::optional<QString> m_savingIssue;
    QString m_applicationUpdateMessage;
    bool m_isCheckingApplicationUpdate = false;
    bool m_isCheckingWardrobe = false;
    bool m_pairPlaying = false;
    QString m_pairPlayStatus;

    QString m_root;
    bool m_smoke = false;
    bool m_localPreview = false;
    Options m_options;
    std::shared_ptr<PetStoreClock> m_clock;
    Calendar m_calendar;
    std::mt19937_64 m_random;
    // Shared with the tasks that await them, so a store released meanwhile does not pull them away.
    std::shared_ptr<TelemetryService> m_telemetry;
    std::shared_ptr<WardrobeService> m_wardrobe;
    QTimer *m_timer = nullptr;
    SleepMonitor *m_sleepMonitor = nullptr;
    bool m_awake = true;
    AwakeClock m_awakeClock;
    bool m_hasServiceConfiguration = false;
    bool m_loaded = false;
    bool m_canSave = true;
    bool m_finished = false;
    std::optional<PetStoreClock::Handle> m_saveWork;
    Date m_nextHealth;
    std::optional<Date> m_hintUntil;
    Date m_lastMetricFlush;
    // None stands for the distant past: the first awake step starts a check.
    std::optional<Date> m_lastResourceCheck;
    qint64 m_healthIndex = 0;
    std::optional<QString> m_healthHint;
    std::optional<QString> m_snoozedHealthHint;
};

} // namespace pebbo
