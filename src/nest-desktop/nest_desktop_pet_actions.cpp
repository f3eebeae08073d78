/*
 * Starts actions and keeps the pet on screen. perform() switches the current action: it resets the
 * pose time, deadline and destination, and pushes back the next idle and walk. A walk or run then
 * picks its target through chooseDestination(). clamp() and visibleFrame() keep the panel origin
 * inside the visible frame of the screen under the panel's centre.
 */
#include "nest-desktop/nest_desktop_pet.h"

#include "local/desktop_pet_rules.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "store/pet_store.h"

namespace pebbo {

using namespace NestPetRules;

void NestDesktopPet::perform(const QString &name, bool manual)
{
    const std::optional<NestAnimation> anim = animation(name);
    // An unknown name or a missing store leaves every field as it was.
    if (!anim || !m_store)
        return;
    // The round is stopped with restore before any field of the new action is set.
    if (manual && hasFetch())
        stopFetch(false, true);
    const Date now = m_store->clock().now();
    m_action = name;
    m_elapsed = 0;
    m_actionUptime = m_store->clock().uptime();
    m_destination.reset();
    m_envelope = false;
    const std::optional<double> seconds = actionSeconds(name, *anim);
    // An action without a timed length runs until something else replaces it.
    m_deadline = seconds ? now + *seconds : distantFuture;
    if (isLocomotion(name)) {
        m_cycle = WalkCycle{};
        chooseDestination(std::nullopt);
    }
    // Every action, automatic or not, puts the next idle action and walk off.
    m_nextIdle = now + randomBetween(22, 50);
    m_nextWander = now + randomBetween(40, 90);
    if (manual) {
        m_coordinated = false;
        m_manualUntil = now + protectionSeconds(*anim);
        if (onAction)
            onAction(name);
    }
    requestFrame();
}

void NestDesktopPet::chooseDestination(std::optional<QPointF> point)
{
    const QRectF bounds = originBounds(visibleFrame(), m_placement.size(), targetBottomMargin);
    QPointF target;
    if (point) {
        target = *point;
    } else {
        // The pet turns around: at least 100 points the other way, or as far as the edge allows.
        const double x = m_direction < 0
                             ? randomBetween(std::min(m_position.x() + 100, bounds.right()), bounds.right())
                             : randomBetween(bounds.left(), std::max(bounds.left(), m_position.x() - 100));
        const double y = settings().bottomOnly ? bounds.top() : randomBetween(bounds.top(), bounds.bottom());
        // Facing left at x 950 with bounds right 1000, both ends of the draw are 1000, so the pet
        // goes to the edge.
        target = QPointF(x, y);
    }
    m_destination = DesktopPetRules::clampInto(target, bounds);
    // A destination straight above or below counts as rightward.
    m_direction = m_destination->x() >= m_position.x() ? 1 : -1;
    requestFrame();
}

void NestDesktopPet::clamp()
{
    const QRectF bounds = originBounds(visibleFrame(), m_placement.size(), clampBottomMargin);
    m_position = DesktopPetRules::clampInto(m_position, bounds);
    // The panel moves with the stored position, so the two never disagree.
    m_placement.setOrigin(m_position);
}

QRectF NestDesktopPet::visibleFrame() const
{
    return PanelPlacement::visibleFrame(screens(), m_placement.centre(), fallbackFrame);
}

} // namespace pebbo
