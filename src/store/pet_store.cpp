/*
 * Builds and runs the application's model object. The constructor creates both pet runtimes, the
 * data folder, the service clients and the wardrobe, then loads the saved document, activates the
 * store and starts its clocks, in that order. Every document change goes through setState, which
 * keeps the previous copy. observeChange then compares the two and, once loading is over,
 * schedules a delayed save and runs the hooks or services tied to the changed parts. Saving is
 * debounced through the store clock. It stops when the document on disk could not be read or
 * disableSaving() is called. Published setters share one compare-and-assign helper, so each change
 * signal fires only when its value differs.
 */
#include "store/pet_store.h"

#include "core/json_coding.h"
#include "platform/bundle.h"
#include "platform/sleep_monitor.h"
#include "store/private_file.h"
#include "store/service_configuration.h"
#include "store/sprite_art.h"
#include "store/telemetry_service.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace pebbo {

namespace {

// Only a document the system reports as not there is missing. One behind a folder that cannot be
// searched may well exist, and treating it as missing would let the next save replace it.
bool isMissing(const QString &path)
{
    struct stat info {};
    // Any other stat failure, such as a permission error, counts as present. load() then treats
    // the document as unreadable, and saving is turned off.
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

const QString PetStore::unreadableWarning =
    QStringLiteral("本地记录未能读取，原文件已保留。本次修改暂不保存，请先检查备份。");
const QString PetStore::saveFailedIssue =
    QStringLiteral("暂时无法保存本地记录，请检查磁盘空间和文件夹权限。");
const QString PetStore::exportFailedIssue = QStringLiteral("备份未能写入，请换一个保存位置。");
const QString PetStore::importFailedIssue = QStringLiteral("这份备份无法读取，现有记录没有改变。");
const QString PetStore::backupFileName = QStringLiteral("Pebbo-本地备份.json");

PetStore::PetStore(const QString &root, bool smoke, TelemetryTransport transport, Options options,
                   QObject *parent)
    : QObject(parent)
    , m_outfits(Outfit::defaults())
    , m_updateMessage(QStringLiteral("内置衣橱已就绪"))
    , m_selectedPage(QStringLiteral("home"))
    , m_applicationUpdateMessage(QStringLiteral("更新服务尚未接入，目前无法查询新版本。"))
    , m_pairPlayStatus(QStringLiteral("可以邀请两只一起玩。"))
    , m_root(root)
    , m_smoke(smoke)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : std::make_shared<SystemStoreClock>())
    , m_calendar(m_options.calendar.value_or(Calendar()))
    , m_random(m_options.randomSeed.value_or(QRandomGenerator::global()->generate64()))
{
    const Date now = m_clock->now();
    m_pebbo = new PetRuntime(PetID::pebbo, now, this);
    m_dusto = new PetRuntime(PetID::dusto, now, this);
    // Both pets are seeded from the store's generator, so one randomSeed makes the draws of the
    // store and of both pets repeatable.
    m_pebbo->seedRandom(m_random());
    m_dusto->seedRandom(m_random());
    m_lastMetricFlush = now;

    try {
        PrivateFile::createFolder(m_root);
    } catch (const std::exception &) {
        // Later reads and writes fail on their own and say so.
    }
    m_localPreview =
        m_options.localPreview.value_or(Bundle::main().isTrue(QStringLiteral("PebboLocalPreview")));
    const std::optional<ServiceConfiguration> configuration =
        ServiceConfiguration::load(m_root, m_smoke || m_localPreview);
    m_hasServiceConfiguration = configuration.has_value();
    m_telemetry =
        std::make_shared<TelemetryService>(m_root, configuration, m_localPreview, std::move(transport));
    createWardrobe(configuration);

    // load() runs before activate() sets m_loaded, so the document writes made while loading
    // neither schedule a save nor run change hooks.
    load();
    activate();
    startClocks();
}

PetStore::~PetStore()
{
    cancelSave();
}

QString PetStore::personalPath() const
{
    return QDir(m_root).filePath(QStringLiteral("personal.json"));
}

void PetStore::load()
{
    const QString path = personalPath();
    // A missing document keeps the default state and raises no warning; the migrations below still
    // run on it.
    if (!isMissing(path)) {
        std::optional<LocalState> loaded;
        if (const std::optional<QByteArray> bytes = PrivateFile::read(path, maximumFileBytes)) {
            try {
                LocalState decoded = LocalState::decode(*bytes);
                if (decoded.valid())
                    loaded = std::move(decoded);
            } catch (const std::exception &) {
            }
        }
        if (loaded) {
            setState(*loaded);
        } else {
            // An unreadable or invalid document is left on disk untouched. Saving stays off for
            // the rest of the run, so no write can replace it.
            m_canSave = false;
            setWarning(unreadableWarning);
        }
    }
    // Each migration is its own write. Because m_loaded is still false, none is saved until a
    // later change schedules a save.
    updateState([this](LocalState &state) { state.migrateReminderMinutes(m_calendar); });
    updateState([](LocalState &state) { state.migrateMotionSettings(); });
    updateState([](LocalState &state) { state.migrateFamily(); });

    // With do-not-disturb on at launch, both pets start in their quiet-rest pose rather than the
    // default lie.
    if (m_state.settings.dnd) {
        const Date now = m_clock->now();
        for (PetRuntime *runtime : {m_pebbo, m_dusto})
            runtime->setPose(runtime->quietRest().action(now));
    }
}

void PetStore::activate()
{
    m_loaded = true;
    m_telemetry->setEnabled(m_state.settings.telemetry);
    record(MetricName::launch, 0);
    // Local preview ignores the cached wardrobe and keeps the built-in outfits.
    if (!m_localPreview) {
        if (const std::optional<WardrobeManifest> manifest = readWardrobeCache())
            mergeOutfits(manifest->outfits);
    }
}

void PetStore::startClocks()
{
    const Date now = m_clock->now();
    scheduleHealth(now);
    resetBreakReminder();
    recalculateDue(now);
    if (m_options.observeSleep) {
        m_sleepMonitor = new SleepMonitor(this);
        connect(m_sleepMonitor, &SleepMonitor::willSleep, this, &PetStore::sleeping);
        connect(m_sleepMonitor, &SleepMonitor::didWake, this, &PetStore::waking);
    }
    if (m_options.startTimer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        // A stepInterval of 0.25 s gives a precise 250 ms timer.
        m_timer->setInterval(int(stepInterval * 1000));
        connect(m_timer, &QTimer::timeout, this, [this] { step(m_clock->now()); });
        m_timer->start();
    }
}

void PetStore::stopTimer()
{
    // Deleting the timer also stops it, and hasTimer() reads false afterwards.
    delete m_timer;
    m_timer = nullptr;
}

// ---- The document ----

void PetStore::setState(const LocalState &state)
{
    // The previous document is copied before the swap, so observeChange can compare old and new
    // parts after stateChanged has gone out.
    const LocalState previous = m_state;
    m_state = state;
    emit stateChanged();
    observeChange(previous);
}

void PetStore::updateState(const std::function<void(LocalState &)> &change)
{
    // The change works on a copy, and the store's document changes only through setState.
    LocalState copy = m_state;
    change(copy);
    setState(copy);
}

void PetStore::setSettings(const PetSettings &settings)
{
    updateState([&settings](LocalState &state) { state.settings = settings; });
}

void PetStore::updateSettings(const std::function<void(PetSettings &)> &change)
{
    updateState([&change](LocalState &state) { change(state.settings); });
}

void PetStore::observeChange(const LocalState &previous)
{
    // Changes made before activation, during load, are neither saved nor observed.
    if (!m_loaded)
        return;
    scheduleSave();
    if (previous.decoration != m_state.decoration)
        call(onDecorationChange);
    if (previous.settings.telemetry != m_state.settings.telemetry)
        m_telemetry->setEnabled(m_state.settings.telemetry);
    if (previous.settings.breakReminder != m_state.settings.breakReminder)
        resetBreakReminder();
    if (previous.settings.speech != m_state.settings.speech)
        call(onSpeechChange);
}

void PetStore::scheduleSave()
{
    // Each write restarts the delay. A burst of writes less than 0.35 s apart produces one save,
    // 0.35 s after the last write.
    cancelSave();
    m_saveWork = m_clock->schedule(saveDelay, [self = QPointer<PetStore>(this)] {
        // The clock may run this work after the store is gone; the QPointer covers that case.
        if (!self)
            return;
        Q_ASSERT(self->thread() == QThread::currentThread());
        // This is cleared before saving, so hasPendingSave() already reads false while save()
        // runs.
        self->m_saveWork.reset();
        self->save();
    });
}

void PetStore::cancelSave()
{
    if (m_saveWork)
        m_clock->cancel(*m_saveWork);
    m_saveWork.reset();
}

void PetStore::disableSaving()
{
    m_canSave = false;
    cancelSave();
}

void PetStore::save()
{
    // With saving off, the call does nothing and leaves savingIssue as it was.
    if (!m_canSave)
        return;
    try {
        // A failed write reports saveFailedIssue, and the next successful save clears it.
        PrivateFile::writeIfChanged(m_state.encode(), personalPath());
        setSavingIssue(std::nullopt);
    } catch (const std::exception &) {
        setSavingIssue(saveFailedIssue);
    }
}

void PetStore::mergeOutfits(const QList<Outfit> &downloaded)
{
    QList<Outfit> kept;
    for (const Outfit &outfit : downloaded) {
        // Downloaded outfits whose art is not ready are dropped entirely, so they cannot replace a
        // built-in outfit either.
        if (outfitArtReady(outfit))
            kept << outfit;
    }
    QList<Outfit> merged;
    for (const Outfit &builtIn : Outfit::defaults()) {
        const bool replaced = std::any_of(
            kept.cbegin(), kept.cend(), [&builtIn](const Outfit &outfit) { return outfit.id == builtIn.id; });
        if (!replaced)
            merged << builtIn;
    }
    // Example: built-ins [a, b, c] and ready downloads [b', d], where b' has b's id, give [a, c,
    // b', d].
    merged << kept;
    // An unchanged list emits nothing.
    if (merged == m_outfits)
        return;
    m_outfits = merged;
    emit outfitsChanged();
}

bool PetStore::outfitArtReady(const Outfit &outfit) const
{
    // When the option hook is set, it decides readiness in place of the shared frame source.
    if (m_options.outfitArtReady)
        return m_options.outfitArtReady(outfit);
    return SpriteArt::shared().hasFrames(outfit);
}

void PetStore::resetBreakReminder()
{
    // Samples the uptime clock together with the do-not-disturb flag, then publishes the result
    // and takes down any break card.
    m_breakClock.sample(m_clock->uptime(), breakSettings(), m_state.settings.dnd);
    updateBreakStatus();
    call(onDismissBreakReminder);
}

void PetStore::updateBreakStatus()
{
    const qint64 remaining = m_breakClock.remaining(breakSettings());
    // Each published value has its own signal, sent only when that value changed.
    if (m_breakRemaining != remaining) {
        m_breakRemaining = remaining;
        emit breakRemainingChanged();
    }
    if (m_breakResting != m_breakClock.resting) {
        m_breakResting = m_breakClock.resting;
        emit breakRestingChanged();
    }
}

BreakReminderSettings PetStore::breakSettings() const
{
    return m_state.settings.breakReminder.value_or(BreakReminderSettings());
}

void PetStore::record(MetricName name, qint64 code, qint64 duration)
{
    m_telemetry->record(name, code, duration);
}

void PetStore::call(const std::function<void()> &hook) const
{
    // A copy: the hook may replace itself while it runs.
    if (const std::function<void()> run = hook)
        run();
}

// ---- Published properties ----

namespace {

template <typename T> bool assign(T &member, const T &value)
{
    // Returns whether the member changed, which the setters below use to decide whether to emit.
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

void PetStore::setHidden(bool hidden)
{
    if (assign(m_hidden, hidden))
        emit hiddenChanged();
}

void PetStore::setDueIDs(const QList<QUuid> &ids)
{
    if (assign(m_dueIDs, ids))
        emit dueIDsChanged();
}

void PetStore::setHint(const std::optional<QString> &hint)
{
    if (assign(m_hint, hint))
        emit hintChanged();
}

void PetStore::setSpeechSyncMessage(const std::optional<QString> &message)
{
    if (assign(m_speechSyncMessage, message))
        emit speechSyncMessageChanged();
}

void PetStore::setUpdateMessage(const QString &message)
{
    if (assign(m_updateMessage, message))
        emit updateMessageChanged();
}

void PetStore::setWarning(const std::optional<QString> &warning)
{
    if (assign(m_warning, warning))
        emit warningChanged();
}

void PetStore::setSelectedPage(const QString &page)
{
    if (assign(m_selectedPage, page))
        emit selectedPageChanged();
}

void PetStore::setSavingIssue(const std::optional<QString> &issue)
{
    if (assign(m_savingIssue, issue))
        emit savingIssueChanged();
}

void PetStore::setApplicationUpdateMessage(const QString &message)
{
    if (assign(m_applicationUpdateMessage, message))
        emit applicationUpdateMessageChanged();
}

void PetStore::setCheckingApplicationUpdate(bool checking)
{
    if (assign(m_isCheckingApplicationUpdate, checking))
        emit isCheckingApplicationUpdateChanged();
}

void PetStore::setCheckingWardrobe(bool checking)
{
    if (assign(m_isCheckingWardrobe, checking))
        emit isCheckingWardrobeChanged();
}

void PetStore::setPairPlaying(bool playing)
{
    if (assign(m_pairPlaying, playing))
        emit pairPlayingChanged();
}

void PetStore::setPairPlayStatus(const QString &status)
{
    if (assign(m_pairPlayStatus, status))
        emit pairPlayStatusChanged();
}

} // namespace pebbo
