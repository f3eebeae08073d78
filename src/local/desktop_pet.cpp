/*
 * Drives one floating pet window from a frame step. tick reads the pet's state from its PetRuntime
 * in the store and shows or hides the panel. It then ages the pose and either moves the pet along
 * its route or decides whether a new walk is due. Last, it keeps the panel on screen and updates
 * the walk frame, facing and mirroring. beginMovement picks a destination inside movementBounds
 * and records the runtime's movement serial; move steps toward it each frame and ends the walk
 * with a sit or sleep on arrival. The panel origin lives in the PanelPlacement, while unrounded
 * motion coordinates, destination and walk timing live here.
 */
#include "local/desktop_pet.h"

#include "local/desktop_pet_rules.h"
#include "platform/floating_panel.h"
#include "platform/screen_space.h"
#include "store/pet_store.h"
#include "store/sprite_art.h"

#include <QTimer>

#include <cmath>

namespace pebbo {

namespace {

using namespace DesktopPetRules;

QRectF mainVisibleFrame()
{
    const auto main = ScreenSpace::current().mainScreen();
    return main ? main->visibleFrame : fallbackFrame;
}

} // namespace

DesktopPet::DesktopPet(PetStore *store, PetID id)
    : DesktopPet(store, id, Options{})
{
}

DesktopPet::DesktopPet(PetStore *store, PetID id, Options options)
    : m_store(store)
    , m_id(id)
    , m_options(std::move(options))
    , m_panel(std::make_unique<FloatingPanel>())
    , m_canvas(new PetCanvas(store, id, m_options.poseSource, m_panel.get()))
    , m_placement(m_panel.get(), m_canvas, QSizeF(230, 300))
    , m_random(m_options.randomSeed.value_or(std::random_device{}()))
{
    Q_ASSERT(store);
    m_panel->setWindowTitle(name(id));
    m_canvas->setOwner(this);
    m_lastMotionTime = store->clock().uptime();
    m_nextWalk = store->clock().now() + 25;

    const PetSettings settings = store->settings(id);
    const QRectF main = m_options.visibleFrame ? m_options.visibleFrame() : mainVisibleFrame();
    // A saved position wins. Otherwise x defaults to 310 left of the visible frame's right edge
    // for PetID::pebbo and 570 for the other pet, and y to 15 above the lower edge, since top() is
    // the lower edge in y-up terms.
    const double x = settings.positionX.value_or(main.right() - (id == PetID::pebbo ? 310 : 570));
    const double y = settings.positionY.value_or(main.top() + 15);
    setOrigin(QPointF(x, y));
    m_anchorX = x;
    // One step runs at once, so the panel is shown, sized and clamped before the first timer tick.
    tick();
    if (m_options.startTimer) {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(1000 / 60);
        connect(m_timer, &QTimer::timeout, this, &DesktopPet::tick);
        m_timer->start();
    }
}

DesktopPet::~DesktopPet() = default;

PetRuntime &DesktopPet::dog() const
{
    return m_store->runtime(m_id);
}

void DesktopPet::stopTimer()
{
    delete m_timer;
    m_timer = nullptr;
}

bool DesktopPet::isShown() const
{
    return m_panel->isVisible();
}

void DesktopPet::tick()
{
    // m_store is a QPointer, so once the store is destroyed every tick returns here.
    if (!m_store)
        return;
    const double uptime = m_store->clock().uptime();
    const double dt = uptime - m_lastMotionTime;
    // The motion clock advances before the awake check, so time spent asleep does not arrive as
    // one large dt after waking.
    m_lastMotionTime = uptime;
    if (!m_store->awake())
        return;
    if (!m_store->visible(m_id)) {
        stopMovement();
        if (m_panel->isVisible())
            m_panel->hide();
        return;
    }
    PetAnimation &animation = dog().animation();
    // Pose time grows by dt clamped to 0...0.1 s: a 0.5 s stall adds only 0.1, and a backwards
    // uptime adds nothing.
    animation.setPoseTime(animation.poseTime() + std::clamp(dt, 0.0, maximumFrameSeconds));
    if (!m_panel->isVisible())
        showPanel();
    resizePanel(DesktopPetRules::panelSize(m_store->settings(m_id).size));

    const Date now = m_store->clock().now();
    // A non-walking action discards route state. A walk or run whose actionUntil has passed ends
    // in sitDown, which chooses sleep when the settings' dnd flag is set.
    if (!isLocomotion(dog().action())) {
        stopMovement();
    } else if (dog().actionUntil() && now >= *dog().actionUntil()) {
        stopMovement();
        sitDown(now);
    }
    // While the panel is being dragged, neither route motion nor clamping touches the origin.
    if (!m_canvas->dragging()) {
        if (isLocomotion(dog().action()))
            move(dt, now);
        else
            startWalkIfDue(now);
        clampPosition();
    }
    updateWalkFrame();
    updateFacing();
    m_canvas->redrawIfChanged();
}

void DesktopPet::sitDown(Date)
{
    m_store->perform(m_store->settings(m_id).dnd ? PetAction::sleep : PetAction::sit, m_id, false);
}

void DesktopPet::move(double dt, Date now)
{
    const PetSettings settings = m_store->settings(m_id);
    // Movement the runtime marks as manual skips the dnd and wander settings; otherwise either
    // setting ends the walk at once in sleep or sit.
    if (!dog().manualMovement()) {
        if (settings.dnd) {
            stopMovement();
            m_store->perform(PetAction::sleep, m_id, false);
            return;
        }
        if (!settings.wander) {
            stopMovement();
            m_store->perform(PetAction::sit, m_id, false);
            return;
        }
    }
    // A changed movement serial means the runtime began a new movement after this route was
    // planned, so a fresh destination is drawn.
    if (m_routeSerial != dog().movementSerial() || !m_destination)
        beginMovement();
    // The destination is clamped again each frame because the bounds follow the current screen and
    // panel size.
    const QPointF target = clampInto(*m_destination, movementBounds());
    const QPointF current(m_motionX.value_or(origin().x()), m_motionY.value_or(origin().y()));
    const double dx = target.x() - current.x();
    const double dy = target.y() - current.y();
    const double distance = std::hypot(dx, dy);
    if (distance < 1) {
        stopMovement();
        sitDown(now);
        return;
    }
    const bool running = dog().action() == PetAction::run;
    const double time = frameTravelTime(dt, distance, settings.size, running);
    // m_cycle.advance turns the frame's travel time into a step length, which is applied along the
    // unit vector to the target. For example, dx 30 and dy 40 (distance 50) with step 5 move the
    // pet by (3, 4).
    const double step = m_cycle.advance(time, settings.size, running);
    m_motionX = current.x() + dx / distance * step;
    m_motionY = current.y() + dy / distance * step;
    // Facing changes only when the horizontal component exceeds 0.1, so a nearly vertical leg
    // keeps the previous direction.
    if (std::abs(dx) > 0.1)
        m_direction = dx > 0 ? 1 : -1;
    setOrigin(QPointF(*m_motionX, *m_motionY));
}

void DesktopPet::startWalkIfDue(Date now)
{
    const PetSettings settings = m_store->settings(m_id);
    // No walk starts in any of these cases: wandering is off, dnd is set, the action is
    // coordinated, m_nextWalk has not come, an action end time is set, or the store has a hint or
    // due IDs.
    if (!settings.wander || settings.dnd || dog().coordinated() || now < m_nextWalk || dog().actionUntil() ||
        m_store->hint() || !m_store->dueIDs().isEmpty())
        return;
    const bool mayRun = settings.running.value_or(true);
    // When running is allowed (the default if unset), one draw in four of 0...3 yields a run.
    const bool run = mayRun && std::uniform_int_distribution<int>(0, 3)(m_random) == 0;
    m_store->perform(run ? PetAction::run : PetAction::walk, m_id, false);
    beginMovement();
}

void DesktopPet::updateWalkFrame()
{
    const PetAction action = dog().action();
    if (!isLocomotion(action))
        return;
    const WalkFrame frame =
        walkFrame(m_cycle.distance, m_store->settings(m_id).size, action == PetAction::run);
    dog().animation().setWalkPhase(frame.phase);
    dog().animation().setWalkFrame(frame.frame);
}

void DesktopPet::updateFacing()
{
    const PetAction action = dog().action();
    const bool locomotion = isLocomotion(action);
    // Outside locomotion the pet faces left only when an interaction facing is set and negative.
    const bool left = locomotion ? m_direction < 0 : (m_interactionFacing && *m_interactionFacing < 0);
    m_canvas->setFacingLeft(left);
    bool mirror = left;
    // Sprites face right; facing left is drawn mirrored unless the outfit has its own left frames.
    if (locomotion && m_id == PetID::pebbo && !m_options.poseSource &&
        SpriteArt::shared().hasLeftWalk(m_store->outfit(m_id), action == PetAction::run, m_id))
        mirror = false;
    m_canvas->setMirror(mirror);
}

QRectF DesktopPet::visibleFrame() const
{
    if (m_options.visibleFrame)
        return m_options.visibleFrame();
    return PanelPlacement::visibleFrame(ScreenSpace::current(), m_placement.centre(), fallbackFrame);
}

void DesktopPet::clampPosition()
{
    setOrigin(DesktopPetRules::clampPosition(origin(), visibleFrame(), panelSize()));
}

QRectF DesktopPet::movementBounds() const
{
    const PetSettings settings = m_store->settings(m_id);
    return DesktopPetRules::movementBounds(visibleFrame(), panelSize(), settings.bottomOnly, m_anchorX,
                                           settings.wanderWidth);
}

double DesktopPet::randomBetween(double low, double high)
{
    if (!(high > low))
        return low;
    return std::uniform_real_distribution<double>(low, high)(m_random);
}

void DesktopPet::beginMovement(std::optional<QPointF> target)
{
    const QRectF bounds = movementBounds();
    const QPointF origin = this->origin();
    m_cycle = WalkCycle{};
    m_motionX = origin.x();
    m_motionY = origin.y();
    m_routeSerial = dog().movementSerial();
    const RouteRange range = routeRange(origin.x(), bounds, m_lastWalkDirection);
    // x is drawn even when a target is given, while y is drawn only without one, so a target
    // changes how many numbers a seeded generator consumes.
    const double x = randomBetween(range.low, range.high);
    const QPointF point = target ? *target : QPointF(x, randomBetween(bounds.top(), bounds.bottom()));
    m_destination = clampInto(point, bounds);
    m_direction = m_lastWalkDirection = m_destination->x() >= origin.x() ? 1 : -1;
    const Date now = m_store->clock().now();
    // The walk ends at the runtime's actionUntil if set, else after the action's duration; the
    // next random walk is due 35 to 80 later.
    m_walkUntil = dog().actionUntil().value_or(now + duration(dog().action()));
    m_nextWalk = now + randomBetween(35, 80);
}

void DesktopPet::stopMovement()
{
    m_walkUntil.reset();
    m_motionX.reset();
    m_motionY.reset();
    m_destination.reset();
}

void DesktopPet::dragged()
{
    if (m_store->onStopPairPlay)
        m_store->onStopPairPlay();
    stopMovement();
    if (isLocomotion(dog().action()))
        m_store->perform(PetAction::sit, m_id, false);
    // The drop point becomes the new wander anchor and the saved position, and random walks pause
    // for 35.
    m_anchorX = origin().x();
    m_store->setPosition(origin(), m_id);
    m_nextWalk = m_store->clock().now() + 35;
}

void DesktopPet::setOrigin(QPointF origin)
{
    m_placement.setOrigin(origin);
}

void DesktopPet::showPanel()
{
    m_placement.apply();
    m_panel->show();
}

void DesktopPet::resizePanel(QSizeF size)
{
    m_placement.setSize(size);
}

} // namespace pebbo
