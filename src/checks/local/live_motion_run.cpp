/*
 * Runs the pets through a timed walk or run to the right, a single turn and a return to the left
 * on a 16 ms precise timer, then judges frame timing, distances, speed balance and gait coverage.
 * LiveMotionRun resets the store, places the pets and starts their motion. After one second of
 * settling it snaps them back to their origins and hands ticking to its own timer. Each tick feeds
 * LiveMotionTiming, which signals the turn and the end. finish collects positions into
 * LiveMotionSamples, which liveMotionChecks and liveMotionResult turn into a pass map and a JSON
 * report written to file and to stdout.
 */
#include "checks/local/live_motion_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"
#include "core/realistic_motion.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "store/pet_store.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace pebbo {

LiveMotionTiming::LiveMotionTiming(double startTime)
    : m_startTime(startTime)
    , m_lastTick(startTime)
{
}

LiveMotionTiming::Step LiveMotionTiming::record(double now)
{
    // The first interval is measured from the start time given to the constructor.
    const double interval = now - m_lastTick;
    m_intervals.append(interval);
    m_lastTick = now;
    Step step;
    step.elapsed = now - m_startTime;
    // Only the first tick at or past turnSeconds turns. The right leg ends at the previous tick
    // (now - interval): with the prior tick at 4.99 s elapsed and this one at 5.01 s past the
    // threshold, rightSeconds is 4.99.
    if (step.elapsed >= turnSeconds && !m_turned) {
        m_rightSeconds = (now - interval) - m_startTime;
        m_turned = true;
        step.turn = true;
    }
    step.finish = step.elapsed >= endSeconds;
    return step;
}

double percentile95(QList<double> intervals)
{
    if (intervals.isEmpty())
        return 0;
    std::sort(intervals.begin(), intervals.end());
    const qsizetype n = intervals.size();
    // The index is floor(n * 0.95), capped at n - 1: 10 intervals pick index 9, the largest; 100
    // pick index 95, the 96th smallest.
    return intervals[std::min(n - 1, qsizetype(double(n) * 0.95))];
}

std::map<QString, bool> liveMotionChecks(const LiveMotionSamples &samples)
{
    std::map<QString, bool> checks;
    checks[QStringLiteral("timer-p95-under-50ms")] = percentile95(samples.intervals) < 0.05;
    // A walking single first pet is judged on the first pet's distances. Every other case is
    // judged per shown pet, with check names prefixed by the pet's id.
    if (samples.display == PetDisplay::pebbo && !samples.running) {
        const double right = samples.rightPoints();
        const double left = samples.leftPoints();
        checks[QStringLiteral("moves-right")] = right > 90;
        checks[QStringLiteral("moves-left")] = left < -90;
        checks[QStringLiteral("balanced-distance")] = std::abs(right + left) < 5;
        checks[QStringLiteral("all-sixteen-gait-phases-reached")] = samples.gaitFrames.size() == 16;
        return checks;
    }
    const double leftSeconds = samples.seconds - samples.rightSeconds;
    // The running gait is expected to show 8 distinct frames, and the walking gait 16.
    const size_t gaitPhases = samples.running ? 8 : 16;
    for (const LiveMotionPetSample &pet : samples.pets) {
        const QString id = rawValue(pet.id);
        const double right = pet.turnX - pet.startX;
        const double left = pet.endX - pet.turnX;
        // Leftward distance is negative, so equal speeds cancel: 150 points right in 3 s and -100
        // points left in 2 s give 50 - 50 = 0. Leg durations are floored at 0.1 s to avoid
        // dividing by zero.
        const double speedGap =
            right / std::max(samples.rightSeconds, 0.1) + left / std::max(leftSeconds, 0.1);
        checks[id + QStringLiteral("-moves-both-directions")] = right > 90 && left < -90;
        checks[id + QStringLiteral("-balanced-speed")] = std::abs(speedGap) < 2;
        checks[id + QStringLiteral("-all-gait-phases")] = pet.frames.size() == gaitPhases;
    }
    return checks;
}

namespace {

QJsonArray ascending(const std::set<int> &frames)
{
    QJsonArray array;
    for (int frame : frames)
        array.append(frame);
    return array;
}

} // namespace

QJsonObject liveMotionResult(const LiveMotionSamples &samples, const std::map<QString, bool> &checks)
{
    QJsonObject checkRecord;
    // The run passes only when every check passed; the timer check is always present, so the map
    // is never empty.
    bool passed = true;
    for (const auto &[name, ok] : checks) {
        checkRecord.insert(name, ok);
        passed = passed && ok;
    }
    QJsonArray dogs;
    for (const LiveMotionPetSample &pet : samples.pets)
        dogs.append(QJsonObject{{QStringLiteral("name"), name(pet.id)},
                                {QStringLiteral("right"), pet.turnX - pet.startX},
                                {QStringLiteral("left"), pet.endX - pet.turnX},
                                {QStringLiteral("frames"), ascending(pet.frames)}});
    QJsonArray gaps;
    double largest = 0;
    for (qsizetype i = 0; i < samples.intervals.size(); ++i) {
        const double interval = samples.intervals[i];
        // The first interval seeds the maximum, and no intervals leave it 0.
        largest = i == 0 ? interval : std::max(largest, interval);
        // Each interval over 50 ms is listed with its sample index and its length in milliseconds.
        if (interval > 0.05)
            gaps.append(QJsonObject{{QStringLiteral("sample"), double(i)},
                                    {QStringLiteral("milliseconds"), interval * 1000}});
    }
    return QJsonObject{
        {QStringLiteral("passed"), passed},
        {QStringLiteral("checks"), checkRecord},
        {QStringLiteral("samples"), samples.intervals.size()},
        {QStringLiteral("seconds"), samples.seconds},
        {QStringLiteral("rightPoints"), samples.rightPoints()},
        {QStringLiteral("leftPoints"), samples.leftPoints()},
        {QStringLiteral("p95Milliseconds"), percentile95(samples.intervals) * 1000},
        {QStringLiteral("maxMilliseconds"), largest * 1000},
        {QStringLiteral("gaitFrames"), ascending(samples.gaitFrames)},
        {QStringLiteral("display"), rawValue(samples.display)},
        {QStringLiteral("action"), rawValue(samples.action())},
        {QStringLiteral("rightSeconds"), samples.rightSeconds},
        {QStringLiteral("leftSeconds"), samples.seconds - samples.rightSeconds},
        {QStringLiteral("dogs"), dogs},
        {QStringLiteral("gapsOver50ms"), gaps},
    };
}

namespace {

// Every started walk or run, and the first pet's walking window, last this long: far beyond the run.
constexpr double actionSeconds = 20;
// Integer division gives 16 ms, about 62.5 ticks a second.
constexpr int tickMilliseconds = 1000 / 60;

// The frame the photographic sheets show for the runtime's current gait.
int gaitFrame(const PetRuntime &runtime, PetAction action)
{
    const PetAnimation &animation = runtime.animation();
    return RealisticMotion::extendedFrame(action, animation.tick(), animation.walkFrame(), std::nullopt,
                                          animation.walkPhase());
}

// Lays the canvas out for the pet's current frame and paints it now.
void display(DesktopPet &pet)
{
    pet.canvas()->redrawIfChanged();
    pet.canvas()->repaint();
}

// Shared ownership lets the timer callbacks keep the run alive; startLiveMotionRun holds no
// reference of its own.
class LiveMotionRun : public std::enable_shared_from_this<LiveMotionRun> {
public:
    LiveMotionRun(AppDelegate &delegate, const LocalLaunch::SelfCheck &check)
        : m_delegate(&delegate)
        , m_run(delegate)
    {
        m_samples.display = check.display;
        m_samples.running = check.running;
    }

    void start()
    {
        if (!m_run.active())
            return;
        AppDelegate &delegate = *m_delegate;
        PetStore &store = *delegate.store();
        // The pets' own timers are stopped below, so only this run's timer ticks them and every
        // movement step is sampled.
        m_run.takeOverTimers(true, false);
        m_run.resetState();
        store.chooseDisplay(m_samples.display);
        for (PetID id : dogs(m_samples.display)) {
            petFor(id).stopTimer();
            // One sample per shown pet, in the order dogs() gives; m_origins is filled in the same
            // order and is matched by index.
            m_samples.pets.append(LiveMotionPetSample{id, 0, 0, 0, {}});
        }
        writeSettings(store);
        placeFirstPet();
        placeSecondPet();
        startMotion();
        QTimer::singleShot(1000, &delegate, [self = shared_from_this()] { self->handOver(); });
    }

private:
    DesktopPet &petFor(PetID id) const
    {
        return id == PetID::pebbo ? *m_delegate->pet() : *m_delegate->dustoPet();
    }

    static void writeSettings(PetStore &store)
    {
        // Each change reads the current settings, edits one field and writes them back, so every
        // field lands as its own settings update.
        const auto change = [&store](auto edit) {
            PetSettings settings = store.settings();
            edit(settings);
            store.setSettings(settings);
        };
        change([](PetSettings &settings) { settings.health = false; });
        change([](PetSettings &settings) { settings.idleBehavior = false; });
        change([](PetSettings &settings) { settings.wander = true; });
        change([](PetSettings &settings) { settings.size = 180; });
        change([](PetSettings &settings) { settings.bottomOnly = true; });
        change([](PetSettings &settings) { settings.wanderWidth = 1200; });
        change([](PetSettings &settings) { settings.outfitID = QStringLiteral("natural"); });
    }

    // The first pet always gets its place and a walk, also when only the second pet is shown.
    void placeFirstPet()
    {
        PetStore &store = *m_delegate->store();
        DesktopPet &first = *m_delegate->pet();
        // Visible frames are y up: top() is the bottom edge.
        const QRectF visible = first.visibleFrame();
        // A run starts 310 points in from the left edge to leave room for its 580-point run; a
        // walk is centred for its 300-point walk.
        m_firstX =
            m_samples.running ? visible.left() + 310 : visible.center().x() - first.panelSize().width() / 2;
        // Ten points above the bottom edge, since the frame is y up.
        m_startY = visible.top() + 10;
        first.setOrigin(QPointF(m_firstX, m_startY));
        first.setAnchorX(m_firstX);
        const Date now = store.clock().now();
        first.clearMotionX();
        first.setDirection(1);
        first.resetCycle();
        first.setWalkUntil(now + actionSeconds);
        store.perform(PetAction::walk, PetID::pebbo, false);
        store.pebbo().setActionUntil(now + actionSeconds);
        // The first pet always gets this walk, so the gait sample in tick always has a walking
        // first pet to read.
        first.beginMovement(QPointF(m_firstX + 300, m_startY));
        first.tick();
        display(first);
    }

    void placeSecondPet()
    {
        if (!dogs(m_samples.display).contains(PetID::dusto))
            return;
        DesktopPet &second = *m_delegate->dustoPet();
        second.tick();
        // The second pet starts 240 points left of the first, so the two do not overlap.
        second.setOrigin(QPointF(m_firstX - 240, m_startY));
        second.setAnchorX(m_firstX - 240);
    }

    void startMotion()
    {
        PetStore &store = *m_delegate->store();
        for (LiveMotionPetSample &sample : m_samples.pets)
            m_origins.append(petFor(sample.id).origin());
        const double distance = m_samples.running ? 580 : 300;
        for (qsizetype i = 0; i < m_samples.pets.size(); ++i) {
            const PetID id = m_samples.pets[i].id;
            DesktopPet &pet = petFor(id);
            // Each shown pet is given the sampled action and a target distance to the right, 580
            // points for a run and 300 for a walk.
            store.perform(m_samples.action(), id, true);
            pet.dog().setActionUntil(store.clock().now() + actionSeconds);
            pet.beginMovement(m_origins[i] + QPointF(distance, 0));
            pet.tick();
            display(pet);
        }
    }

    void handOver()
    {
        PetStore &store = *m_delegate->store();
        for (qsizetype i = 0; i < m_samples.pets.size(); ++i) {
            DesktopPet &pet = petFor(m_samples.pets[i].id);
            const QPointF origin = m_origins[i];
            // The pets are snapped back after the one-second warm-up, so the measured legs start
            // from a known place. The last motion time is set to now so the first tick does not
            // catch up on the warm-up.
            pet.setOrigin(origin);
            pet.setMotion(origin.x(), origin.y());
            pet.resetCycle();
            pet.setLastMotionTime(store.clock().uptime());
            m_samples.pets[i].startX = origin.x();
            m_samples.pets[i].turnX = origin.x();
        }
        DesktopPet &first = *m_delegate->pet();
        first.setLastMotionTime(store.clock().uptime());
        // Timing starts from the first pet's motion clock; tick reads the same uptime clock.
        m_timing.emplace(first.lastMotionTime());
        m_samples.firstStartX = first.origin().x();
        m_samples.firstTurnX = m_samples.firstStartX;

        // Parented to the delegate, so the timer goes with it. The timer itself is the connection
        // context, so deleting it drops the callback.
        m_timer = new QTimer(m_delegate);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(tickMilliseconds);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [self = shared_from_this()] { self->tick(); });
        m_timer->start();
    }

    void tick()
    {
        // A tick queued after finish, or one arriving after the delegate is gone, only stops the
        // timer.
        if (!m_delegate || m_finished) {
            stopTimer();
            return;
        }
        PetStore &store = *m_delegate->store();
        const LiveMotionTiming::Step step = m_timing->record(store.clock().uptime());
        if (step.turn)
            turn();
        for (LiveMotionPetSample &sample : m_samples.pets) {
            DesktopPet &pet = petFor(sample.id);
            pet.tick();
            sample.frames.insert(gaitFrame(pet.dog(), m_samples.action()));
        }
        // The first pet's walking frame is sampled on every tick whatever the display, and feeds
        // the all-sixteen check.
        m_samples.gaitFrames.insert(gaitFrame(store.pebbo(), PetAction::walk));
        if (step.finish)
            finish(step.elapsed);
    }

    void turn()
    {
        DesktopPet &first = *m_delegate->pet();
        m_samples.firstTurnX = first.origin().x();
        first.setDirection(-1);
        // The first pet is aimed 100 points left of where it started, and every shown pet 100
        // points left of its origin, so each left leg should about match its right leg.
        first.setDestination(QPointF(m_samples.firstStartX - 100, m_startY));
        for (qsizetype i = 0; i < m_samples.pets.size(); ++i) {
            DesktopPet &pet = petFor(m_samples.pets[i].id);
            m_samples.pets[i].turnX = pet.origin().x();
            pet.setDestination(m_origins[i] - QPointF(100, 0));
        }
    }

    void finish(double elapsed)
    {
        // m_finished is set before anything else, so a tick still queued does nothing. The capture
        // is taken before positions are read and the store is finished.
        m_finished = true;
        stopTimer();
        PetStore &store = *m_delegate->store();
        DesktopPet &first = *m_delegate->pet();
        m_run.capture(first.canvas(), QStringLiteral("live-left.png"));
        m_samples.seconds = elapsed;
        m_samples.intervals = m_timing->intervals();
        m_samples.rightSeconds = m_timing->rightSeconds();
        m_samples.firstEndX = first.origin().x();
        for (LiveMotionPetSample &sample : m_samples.pets)
            sample.endX = petFor(sample.id).origin().x();

        const std::map<QString, bool> checks = liveMotionChecks(m_samples);
        const QJsonObject result = liveMotionResult(m_samples, checks);
        m_run.writeJson(result, QStringLiteral("live-motion-result.json"));
        const QByteArray text = QJsonDocument(result).toJson(QJsonDocument::Indented);
        // The report also goes to stdout, indented.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        store.finish();
        LocalCheckRun::end(result.value(QStringLiteral("passed")).toBool());
    }

    void stopTimer()
    {
        if (!m_timer)
            return;
        m_timer->stop();
        // deleteLater, because stopTimer may run inside the timer's own timeout. Clearing the
        // pointer makes a second call do nothing.
        m_timer->deleteLater();
        m_timer = nullptr;
    }

    QPointer<AppDelegate> m_delegate;
    LocalCheckRun m_run;
    LiveMotionSamples m_samples;
    QList<QPointF> m_origins;
    double m_firstX = 0;
    double m_startY = 0;
    // Empty until handOver, so tick only dereferences it once the timer exists.
    std::optional<LiveMotionTiming> m_timing;
    QPointer<QTimer> m_timer;
    bool m_finished = false;
};

} // namespace

void startLiveMotionRun(AppDelegate &delegate, const LocalLaunch::SelfCheck &check)
{
    std::make_shared<LiveMotionRun>(delegate, check)->start();
}

} // namespace pebbo
