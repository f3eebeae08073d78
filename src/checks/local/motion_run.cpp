/*
 * Checks the first pet's motion against fixed thresholds by driving it directly: directional and
 * automatic walks, left-facing art, manual moves across the screen, route cancellation, quiet-mode
 * sleep and local-preview isolation. The MotionRun functions hold the numeric pass rules;
 * MotionScenario owns a LocalCheckRun and works on the delegate's store, first pet and its canvas.
 * run() calls the steps in a fixed order because each starts from the state the last left, for
 * example the strawberry outfit set by strawberryWalk is still worn by strawberryRun.
 * startMotionRun schedules the scenario, which writes motion-results.txt and ends the process.
 */
#include "checks/local/motion_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/local_state.h"
#include "core/metric.h"
#include "local/app_delegate.h"
#include "local/application_updates.h"
#include "local/desktop_pet.h"
#include "local/pet_canvas.h"
#include "store/pet_runtime.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"
#include "store/telemetry_service.h"
#include "store/wardrobe_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace pebbo {

QString MotionRun::point(QPointF value)
{
    return QLatin1Char('(') + checkNumber(value.x()) + QStringLiteral(", ") + checkNumber(value.y()) +
           QLatin1Char(')');
}

bool MotionRun::travelsAsExpected(double displacement, double direction)
{
    // Multiplying by the direction makes leftward travel positive, so a displacement of -101 at
    // direction -1 passes. Over the 120 simulated frames (two seconds) this window means a speed
    // strictly between 49 and 52 points a second.
    const double along = displacement * direction;
    return along > 98 && along < 104;
}

bool MotionRun::symmetric(double rightDisplacement, double leftDisplacement)
{
    // Opposite travel sums near zero: 101 right and -100.5 left give 0.5 and pass; a sum of 2 or
    // more either way fails.
    return std::abs(rightDisplacement + leftDisplacement) < 2;
}

bool MotionRun::followsOffset(QPointF offset, QPointF movement)
{
    // Each axis must move with the offset's sign; a zero on either axis of offset or movement
    // fails, so every offset needs nonzero x and y.
    return offset.x() * movement.x() > 0 && offset.y() * movement.y() > 0;
}

bool MotionRun::withinSpeed(QPointF movement, double low, double high)
{
    // The moves run 60 frames, one simulated second, so the straight-line length is the speed in
    // points per second.
    const double length = std::hypot(movement.x(), movement.y());
    return length > low && length < high;
}

bool MotionRun::insideGrownBounds(QPointF origin, const QRectF &bounds)
{
    // Grown by one point on every side, with right and bottom exclusive: bounds from 0 to 100
    // accept x from -1 up to, but not including, 101.
    const QRectF grown = bounds.adjusted(-1, -1, 1, 1);
    return origin.x() >= grown.left() && origin.x() < grown.right() && origin.y() >= grown.top() &&
           origin.y() < grown.bottom();
}

bool MotionRun::sleepsMostOfCycle(int sleepingSeconds)
{
    // 720 of the 900 seconds is 80 percent, with one second either way allowed.
    return sleepingSeconds >= 719 && sleepingSeconds <= 721;
}

bool MotionRun::holdsPosture(int transitions)
{
    // Fewer than three changes of action over the whole 900-second cycle.
    return transitions < 3;
}

namespace {

using namespace MotionRun;

constexpr double frameSeconds = 1.0 / 60;
// Long before any date the program stores: an action that ended there has ended.
constexpr Date distantPast(-63114076800.0);

// One manual move, from the centre of the movement bounds to that centre plus the offset.
struct ScreenMove {
    PetAction action;
    QPointF offset;
    // The distance covered in one second lies strictly inside this window (points).
    double low;
    double high;
};

const std::vector<ScreenMove> &screenMoves()
{
    // Two walks along opposite diagonals and one run, whose speed window lies well above the
    // walks'.
    static const std::vector<ScreenMove> moves{
        {PetAction::walk, QPointF(160, 160), 48, 54},
        {PetAction::walk, QPointF(-160, -160), 48, 54},
        {PetAction::run, QPointF(260, 120), 120, 130},
    };
    return moves;
}

// Drives the first pet frame by frame, never waiting for real time: every simulated frame sees 1/60 s
// elapsed however fast the run goes. Runs once, from start to end, and ends the process.
class MotionScenario {
public:
    // The store, first pet and its canvas are dereferenced here, so they must exist when the
    // scenario is built.
    MotionScenario(AppDelegate &delegate, const QString &folder)
        : m_run(delegate, folder)
        , m_store(*delegate.store())
        , m_pet(*delegate.pet())
        , m_canvas(*delegate.pet()->canvas())
    {
    }

    void run()
    {
        // Only the store's and the first pet's timers stop, so their state advances only through
        // simulatedFrames, explicit ticks and store steps.
        m_run.takeOverTimers(true, false);
        setUp();
        directionalWalks();
        automaticWalks();
        strawberryWalk();
        strawberryRun();
        // Wandering and bottom-only are turned off and the natural outfit restored before the
        // screen moves, whose offsets each have a vertical part.
        changeSettings([](PetSettings &s) { s.wander = false; });
        changeSettings([](PetSettings &s) { s.bottomOnly = false; });
        changeSettings([](PetSettings &s) { s.outfitID = QStringLiteral("natural"); });
        screenMovesScenario();
        routeEnds();
        quietMode();
        // The local-preview checks run only when the store reports a local preview.
        if (m_store.localPreview())
            localPreview();
        finish();
    }

private:
    void changeSettings(const std::function<void(PetSettings &)> &change)
    {
        // Each call reads the whole settings, changes one field and stores them again, so every
        // change is applied separately.
        PetSettings settings = m_store.settings();
        change(settings);
        m_store.setSettings(settings);
    }

    void perform(PetAction action, bool userInitiated)
    {
        m_store.perform(action, PetID::pebbo, userInitiated);
    }

    void simulatedFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The motion stamp is set one frame behind the store clock before each tick, so 120
            // frames make two simulated seconds and 60 make one.
            m_pet.setLastMotionTime(m_store.clock().uptime() - frameSeconds);
            m_pet.tick();
        }
    }

    void drawNow()
    {
        // Repainting synchronously makes lastImage() and the following capture show the current
        // state.
        m_canvas.redrawIfChanged();
        m_canvas.repaint();
    }

    void setUp()
    {
        // The state is emptied before the settings are set so that every later check starts from
        // the same records.
        m_run.resetState();
        changeSettings([](PetSettings &s) { s.health = false; });
        changeSettings([](PetSettings &s) { s.idleBehavior = false; });
        changeSettings([](PetSettings &s) { s.wander = true; });
        changeSettings([](PetSettings &s) { s.bottomOnly = true; });
        changeSettings([](PetSettings &s) { s.running = false; });
        changeSettings([](PetSettings &s) { s.size = 120; });
        changeSettings([](PetSettings &s) { s.wanderWidth = 1200; });
        const QRectF visible = m_pet.visibleFrame();
        // The start centres the panel horizontally in the visible frame: a frame from x 0 to 1440
        // and a 120-wide panel give x 660; y is the frame's top plus 10.
        m_start = QPointF(visible.center().x() - m_pet.panelSize().width() / 2, visible.top() + 10);
    }

    void placeAtStart()
    {
        m_pet.setOrigin(m_start);
        m_pet.setAnchorX(m_start.x());
        // Origin, anchor and accumulated motion are reset together so that a walk does not carry
        // movement over from the one before.
        m_pet.clearMotionX();
    }

    void directionalWalks()
    {
        std::vector<double> displacements;
        for (const double direction : {1.0, -1.0}) {
            placeAtStart();
            m_pet.resetCycle();
            m_pet.setDirection(direction);
            // A walk end 100 seconds ahead keeps the walk going through the two simulated seconds.
            m_pet.setWalkUntil(m_store.clock().now() + 100);
            perform(PetAction::walk, false);
            // The destination lies 300 points away, beyond the roughly 100 points of two seconds'
            // travel, so the pet is still moving when measured.
            m_pet.beginMovement(QPointF(m_start.x() + 300 * direction, m_start.y()));
            const double start = m_pet.origin().x();
            simulatedFrames(120);
            const double displacement = m_pet.origin().x() - start;
            displacements.push_back(displacement);
            const bool right = direction > 0;
            m_run.info(QStringLiteral("direction=") + checkNumber(direction) +
                       QStringLiteral(", actual displacement=") + checkNumber(displacement));
            m_run.check(QStringLiteral("actual NSPanel travels ") +
                            (right ? QStringLiteral("right") : QStringLiteral("left")) +
                            QStringLiteral(" at small pet size"),
                        travelsAsExpected(displacement, direction));
            m_run.check(QStringLiteral("canvas faces actual travel direction ") + checkNumber(direction),
                        m_canvas.mirror() == !right);
            m_run.capture(&m_canvas,
                          right ? QStringLiteral("walk-right.png") : QStringLiteral("walk-left.png"));
        }
        m_run.check(QStringLiteral("equal elapsed time has symmetric left/right distance"),
                    symmetric(displacements[0], displacements[1]));
    }

    void automaticWalks()
    {
        placeAtStart();
        m_pet.setWalkUntil(std::nullopt);
        // With the last direction set to -1, the two automatic walks are expected to go right and
        // then left.
        m_pet.setLastWalkDirection(-1);
        std::vector<double> directions;
        for (int i = 0; i < 2; ++i) {
            perform(PetAction::sit, false);
            // A next-walk time in the distant past makes a walk due at the following tick.
            m_pet.setNextWalk(distantPast);
            // Wandering is on, so this tick starts an automatic walk.
            m_pet.tick();
            directions.push_back(m_pet.direction());
            // Clearing the walk end lets the next round's sit and tick start a fresh walk.
            m_pet.setWalkUntil(std::nullopt);
        }
        m_run.check(QStringLiteral("successive automatic walks choose both directions"),
                    directions == std::vector<double>{1, -1});
    }

    // The frame the shared art gives for the pet's current animation, facing left.
    Image expectedLeftImage(PetAction action, int walkFrame, std::optional<double> elapsed)
    {
        const PetAnimation &animation = m_store.pebbo().animation();
        return SpriteArt::shared().image(action, animation.tick(), walkFrame, m_store.outfit(), elapsed,
                                         animation.walkPhase(), true, PetID::pebbo);
    }

    bool drawsOwnLeftArt(const Image &expected, bool running)
    {
        // Own left art means the canvas faces left without mirroring, shows a non-empty image
        // equal to the shared art's left frame, and the outfit has a left gait for this action.
        return m_canvas.facingLeft() && !m_canvas.mirror() && expected && m_canvas.lastImage() == expected &&
               SpriteArt::shared().hasLeftWalk(m_store.outfit(), running, PetID::pebbo);
    }

    void strawberryWalk()
    {
        changeSettings([](PetSettings &s) { s.outfitID = QStringLiteral("strawberry"); });
        // Facing left with no walk end, toward a destination 280 points to the left of the start.
        m_pet.setDirection(-1);
        m_pet.setWalkUntil(std::nullopt);
        perform(PetAction::walk, false);
        m_pet.beginMovement(QPointF(m_start.x() - 280, m_start.y()));
        m_pet.tick();
        drawNow();
        const PetAnimation &animation = m_store.pebbo().animation();
        const Image expected =
            expectedLeftImage(PetAction::walk, animation.walkFrame(), animation.poseTime());
        m_run.check(QStringLiteral("strawberry lettering uses a dedicated left gait without mirroring"),
                    drawsOwnLeftArt(expected, false));
        m_run.capture(&m_canvas, QStringLiteral("strawberry-left.png"));
    }

    void strawberryRun()
    {
        perform(PetAction::run, true);
        m_pet.beginMovement(QPointF(m_start.x() - 280, m_start.y()));
        m_pet.tick();
        drawNow();
        const Image expected = expectedLeftImage(PetAction::run, 20, std::nullopt);
        m_run.check(QStringLiteral("leftward running uses its own unmirrored strawberry artwork"),
                    drawsOwnLeftArt(expected, true));
    }

    void screenMovesScenario()
    {
        for (const ScreenMove &row : screenMoves()) {
            // Bounds are read again for every row and the pet placed at their centre, so rows do
            // not depend on where the previous one ended.
            const QRectF bounds = m_pet.movementBounds();
            const QPointF centre = bounds.center();
            m_pet.setOrigin(centre);
            perform(row.action, true);
            m_pet.beginMovement(centre + row.offset);
            simulatedFrames(60);
            const QPointF end = m_pet.origin();
            const QPointF movement = end - centre;
            const QString action = rawValue(row.action);
            m_run.check(QStringLiteral("manual ") + action +
                            QStringLiteral(" moves horizontally and vertically ") + point(row.offset),
                        followsOffset(row.offset, movement));
            m_run.check(action + QStringLiteral(" uses its expected travel speed"),
                        withinSpeed(movement, row.low, row.high));
            m_run.check(QStringLiteral("whole-screen movement stays in visible bounds"),
                        insideGrownBounds(end, bounds));
        }
    }

    void routeEnds()
    {
        PetRuntime &dog = m_store.pebbo();
        perform(PetAction::run, true);
        // An action end in the distant past makes the run expired at the next tick, which must
        // leave the pet sitting with no destination.
        dog.setActionUntil(distantPast);
        m_pet.tick();
        m_run.check(QStringLiteral("expired movement does not restart a route"),
                    dog.action() == PetAction::sit && !m_pet.destination());

        perform(PetAction::run, true);
        // A route is begun with no explicit destination and then cut short by a drag.
        m_pet.beginMovement();
        m_pet.dragged();
        m_run.check(QStringLiteral("dragging cancels a running route"),
                    dog.action() == PetAction::sit && !m_pet.destination());
    }

    void quietMode()
    {
        // Do-not-disturb is cleared first so that the toggle always turns it on.
        changeSettings([](PetSettings &s) { s.dnd = false; });
        m_store.toggleDND();
        m_pet.tick();
        drawNow();
        const Image first = m_canvas.lastImage();
        // Two minutes on: the pose clock and the store's four steps a second.
        PetAnimation &animation = m_store.pebbo().animation();
        animation.setPoseTime(animation.poseTime() + 120);
        animation.setTick(animation.tick() + 480);
        m_pet.tick();
        drawNow();
        const Image second = m_canvas.lastImage();
        m_run.check(QStringLiteral("DND sleeping holds the same closed-eye image"), first && first == second);

        const Date start = m_store.clock().now();
        int sleeping = 0;
        int transitions = 0;
        std::optional<PetAction> previous;
        for (int s = 0; s < 900; ++s) {
            // The store is stepped once per simulated second for 900 seconds, counting sleeping
            // seconds and every change between consecutive actions.
            m_store.step(start + double(s));
            const PetAction action = m_store.pebbo().action();
            if (action == PetAction::sleep)
                ++sleeping;
            if (previous && *previous != action)
                ++transitions;
            previous = action;
        }
        m_run.info(
            QStringLiteral("DND sleeping seconds=%1/900, transitions=%2").arg(sleeping).arg(transitions));
        m_run.check(QStringLiteral("DND spends 80 percent of a 15 minute cycle asleep"),
                    sleepsMostOfCycle(sleeping));
        m_run.check(QStringLiteral("DND has no frequent posture switching"), holdsPosture(transitions));
    }

    void localPreview()
    {
        const ApplicationUpdates *updates = m_run.delegate().updates();
        m_run.check(QStringLiteral("local preview has no updater or wardrobe network service"),
                    (!updates || !updates->updater()) && !m_store.wardrobe().configured());
        bool bundledOnly = true;
        // Any outfit with a sheet makes the bundled-only check fail.
        for (const Outfit &outfit : m_store.outfits())
            bundledOnly = bundledOnly && !outfit.sheet;
        m_run.check(QStringLiteral("local preview starts with bundled outfits"), bundledOnly);
        m_run.check(QStringLiteral("local preview suspends telemetry collection"),
                    m_store.telemetry().isSuspended());
        m_run.check(QStringLiteral("local preview preserves a previous stable telemetry queue"),
                    preservesQueue());
    }

    // A queue an earlier normal build left behind must survive a suspended service: enabled, recorded,
    // persisted and disabled, the file keeps its bytes.
    bool preservesQueue() const
    {
        // The fixture lives in the result folder; the file is closed by the end of its scope
        // before the service opens the same folder.
        const QString root = m_run.path(QStringLiteral("existing-usage-fixture"));
        QDir().mkpath(root);
        const QByteArray queued = QByteArrayLiteral("ISOLATED_EXISTING_QUEUE");
        const QString file = QDir(root).filePath(QStringLiteral("usage.json"));
        {
            QFile fixture(file);
            if (fixture.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fixture.write(queued);
        }
        {
            TelemetryService telemetry(root, std::nullopt, true);
            telemetry.setEnabled(true);
            telemetry.record(MetricName::launch, 0, 0);
            telemetry.persist();
            telemetry.setEnabled(false);
        }
        // The service's scope has ended, so whatever it does on destruction has happened before
        // the bytes are compared.
        QFile readBack(file);
        return readBack.open(QIODevice::ReadOnly) && readBack.readAll() == queued;
    }

    void finish()
    {
        // The store's data folder lies inside the result folder, so it normally exists already.
        m_run.createFolder();
        m_run.writeText(QStringLiteral("motion-results.txt"));
        // The text record is written before the store finishes; end() then exits at once on
        // failure or quits the application.
        m_store.finish();
        LocalCheckRun::end(m_run.passed());
    }

    LocalCheckRun m_run;
    PetStore &m_store;
    DesktopPet &m_pet;
    PetCanvas &m_canvas;
    QPointF m_start;
};

} // namespace

void startMotionRun(AppDelegate &delegate)
{
    const std::optional<QString> folder = delegate.smokeDirectory();
    // Without a result folder nothing is scheduled and the application carries on normally.
    if (!folder)
        return;
    // The scenario starts 300 ms later; the QPointer skips it if the delegate has been destroyed,
    // and the folder is captured by value.
    QTimer::singleShot(300, qApp, [self = QPointer<AppDelegate>(&delegate), folder = *folder] {
        if (self)
            MotionScenario(*self, folder).run();
    });
}

} // namespace pebbo
