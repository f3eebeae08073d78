/*
 * Runs one live pair-play outing of both desktop pets and judges it. startPairLiveRun creates a
 * shared PairLiveRun. Its start method fixes the settings, places both pets near the lower edge of
 * the visible frame, starts pair play and starts a 250 ms timer. Each tick steps pair play, feeds
 * each pet's horizontal distance from its start into PairLiveLog, and captures both canvases the
 * first time a phase appears. The run finishes when pair play is back in waiting or more than 50
 * seconds have passed. It then writes the log's JSON to a file and to standard output and ends the
 * check run with that verdict.
 */
#include "checks/local/pair_live_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"
#include "core/pet_family.h"
#include "local/app_delegate.h"
#include "local/desktop_pet.h"
#include "local/pair_play.h"
#include "store/pet_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace pebbo {

// Only the first sighting of a phase is kept. A repeat returns false and adds nothing, so the
// records stay in the order phases first appeared, each with its seconds since start and both
// pets' actions at that tick.
bool PairLiveLog::see(double seconds, const QString &phase, const QString &pebboAction,
                      const QString &dustoAction)
{
    if (m_seen.contains(phase))
        return false;
    m_seen.insert(phase);
    QJsonObject record;
    record.insert(QStringLiteral("seconds"), seconds);
    record.insert(QStringLiteral("phase"), phase);
    record.insert(QStringLiteral("Pebbo"), pebboAction);
    record.insert(QStringLiteral("Dusto"), dustoAction);
    m_records.append(record);
    return true;
}

void PairLiveLog::travel(double distance)
{
    // Keeps only the maximum. For example, distances 12, 80 and 40 leave 80, so a pet that walks
    // out and comes back still counts its farthest point.
    m_greatestTravel = std::max(m_greatestTravel, distance);
}

bool PairLiveLog::passed(bool pairPlaying) const
{
    // Builds the raw value of every PairPlay phase, so equality with the seen set needs each phase
    // observed at least once.
    QSet<QString> all;
    for (PairPlay::Phase phase : allCases<PairPlay::Phase>())
        all.insert(rawValue(phase));
    // Travel must also be strictly over 50 points, and the store must no longer report pair play.
    // A run cut off at the 50-second limit while the store still reports pair play fails on the
    // last term.
    return m_seen == all && m_greatestTravel > 50 && !pairPlaying;
}

QJsonObject PairLiveLog::result(bool passed, bool autoWanderEnabled) const
{
    QJsonObject result;
    result.insert(QStringLiteral("passed"), passed);
    result.insert(QStringLiteral("phases"), m_records);
    result.insert(QStringLiteral("greatestTravel"), m_greatestTravel);
    result.insert(QStringLiteral("autoWanderEnabled"), autoWanderEnabled);
    return result;
}

namespace {

// One real outing of the two desktop pets. The pets' own frame timers and the store's step timer keep
// running; this run only steps pair play, which has no timer of its own in a check run.
class PairLiveRun : public std::enable_shared_from_this<PairLiveRun> {
public:
    explicit PairLiveRun(AppDelegate &delegate)
        : m_run(delegate)
        , m_delegate(&delegate)
    {
    }

    // Does nothing when the check run is inactive or there is no pair play. Otherwise the pets are
    // placed before their start positions are recorded, and those are recorded before pair play
    // starts at m_startDate, so travel is measured from where the outing began.
    void start()
    {
        AppDelegate &delegate = m_run.delegate();
        if (!m_run.active() || !delegate.pairPlay())
            return;
        PetStore &store = *delegate.store();
        m_run.resetState();
        store.chooseDisplay(PetDisplay::both);
        // Each setting goes through its own update. finish later reports settings.wander as
        // autoWanderEnabled, which shows whether wandering stayed off during the outing.
        store.updateSettings([](PetSettings &s) { s.wander = false; });
        store.updateSettings([](PetSettings &s) { s.idleBehavior = false; });
        store.updateSettings([](PetSettings &s) { s.health = false; });
        store.updateSettings([](PetSettings &s) { s.bottomOnly = true; });
        store.updateSettings([](PetSettings &s) { s.wanderWidth = 1200; });

        DesktopPet &pebbo = *delegate.pet();
        DesktopPet &dusto = *delegate.dustoPet();
        const QRectF frame = pebbo.visibleFrame();
        // QRectF's top() is the lower edge in the y-up screen space.
        pebbo.setOrigin(QPointF(frame.center().x() - 260, frame.top() + 10));
        // Dusto starts at the frame's horizontal centre and Pebbo 260 points left of it, both 10
        // points above the lower edge. For example, a frame centred at x 960 puts them at 700 and
        // 960.
        dusto.setOrigin(QPointF(frame.center().x(), frame.top() + 10));
        pebbo.setAnchorX(pebbo.origin().x());
        dusto.setAnchorX(dusto.origin().x());
        store.select(DustoSettings::outfits().last(), PetID::dusto);

        m_startDate = store.clock().now();
        // Index 0 is Pebbo and index 1 is Dusto; tick measures travel against these two values.
        m_startX = {pebbo.origin().x(), dusto.origin().x()};
        delegate.pairPlay()->start(m_startDate, false);

        // The timer is parented to the application object. At 250 ms it gives roughly 200 ticks
        // before the 50-second limit ends the run.
        m_timer = new QTimer(qApp);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(250);
        // The lambda holds a shared pointer to this run, which keeps it alive after
        // startPairLiveRun drops its own pointer. The timer is also the connection's context, so
        // deleting the timer releases the run.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [self = shared_from_this()] { self->tick(); });
        m_timer->start();
    }

private:
    void tick()
    {
        // The delegate is watched through a QPointer. Once the delegate is gone, the timer is
        // stopped and no result is written.
        if (!m_delegate) {
            stopTimer();
            return;
        }
        AppDelegate &delegate = *m_delegate;
        PetStore &store = *delegate.store();
        PairPlay &pairPlay = *delegate.pairPlay();
        DesktopPet &pebbo = *delegate.pet();
        DesktopPet &dusto = *delegate.dustoPet();

        const Date now = store.clock().now();
        pairPlay.step(now);
        const QString phase = rawValue(pairPlay.phase());
        // Travel is horizontal only: the absolute x offset of each pet from its own start.
        m_log.travel(std::abs(pebbo.origin().x() - m_startX[0]));
        m_log.travel(std::abs(dusto.origin().x() - m_startX[1]));
        // Captures happen only on a phase's first appearance, giving one image per pet per phase,
        // named after the phase and the pet id.
        if (m_log.see(now - m_startDate, phase, rawValue(pebbo.dog().action()),
                      rawValue(dusto.dog().action()))) {
            for (DesktopPet *pet : {&pebbo, &dusto}) {
                // The canvas is redrawn first so the capture shows the pets as they are at this
                // tick.
                pet->canvas()->redrawIfChanged();
                m_run.capture(pet->canvas(),
                              phase + QLatin1Char('-') + rawValue(pet->id()) + QStringLiteral(".png"));
            }
        }
        // A waiting phase on the very first tick also ends the run; that phase is still logged
        // above before finishing.
        if (pairPlay.phase() == PairPlay::Phase::waiting || now - m_startDate > 50)
            finish();
    }

    void stopTimer()
    {
        // Repeat calls do nothing, so finish can call this even after an earlier stop.
        if (!m_timer)
            return;
        m_timer->stop();
        // The timer's connection holds this run; it goes with the timer once the tick has returned.
        m_timer->deleteLater();
        // Cleared so that later calls return early instead of touching the timer scheduled for
        // deletion.
        m_timer = nullptr;
    }

    void finish()
    {
        stopTimer();
        // m_delegate is used unchecked here; tick only calls finish after confirming it is
        // non-null.
        PetStore &store = *m_delegate->store();
        const bool passed = m_log.passed(store.pairPlaying());
        const QJsonObject result = m_log.result(passed, store.state().settings.wander);
        m_run.writeJson(result, QStringLiteral("pair-live-result.json"));
        // The same result is printed, indented and followed by a newline, to standard output.
        const QByteArray text = QJsonDocument(result).toJson(QJsonDocument::Indented).trimmed();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fputs("\n", stdout);
        // A failed run leaves without the application's normal termination, which would otherwise be
        // what writes the settings this run made less than a save delay before its end.
        store.finish();
        LocalCheckRun::end(passed);
    }

    LocalCheckRun m_run;
    // A QPointer, so a destroyed delegate reads as null in tick instead of dangling.
    QPointer<AppDelegate> m_delegate;
    QTimer *m_timer = nullptr;
    PairLiveLog m_log;
    Date m_startDate;
    std::array<double, 2> m_startX{};
};

} // namespace

void startPairLiveRun(AppDelegate &delegate)
{
    // The temporary shared pointer is dropped when start returns. If start leaves before
    // connecting the timer, nothing else holds the run and it is destroyed here.
    std::make_shared<PairLiveRun>(delegate)->start();
}

} // namespace pebbo
