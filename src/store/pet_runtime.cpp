/*
 * Drives one pet's behaviour on each store step. step() ends timed actions, follows quiet rest
 * while do-not-disturb is on, and otherwise draws an idle action once the idle time has come.
 * perform() starts an action, while setPose() only changes the pose shown.
 */
#include "store/pet_runtime.h"

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace pebbo {

double PetRuntime::firstIdleDelay(PetID id)
{
    return id == PetID::pebbo ? 30 : 47;
}

const QList<PetAction> &PetRuntime::idlePicks(PetID id)
{
    using A = PetAction;
    // Repeated entries weigh the draw, so each repeated action is twice as likely as a single
    // entry.
    static const QList<PetAction> first{A::lie,  A::lie,     A::sit,     A::sleep, A::sleep,
                                        A::lick, A::scratch, A::stretch, A::shake};
    static const QList<PetAction> second{A::sit,     A::lie, A::sleep, A::belly, A::belly,
                                         A::stretch, A::toy, A::toy,   A::paw};
    return id == PetID::pebbo ? first : second;
}

const QList<PetAction> &PetRuntime::clickReactions(PetID id)
{
    using A = PetAction;
    static const QList<PetAction> first{A::wave, A::belly, A::glass};
    static const QList<PetAction> second{A::belly, A::paw, A::toy};
    return id == PetID::pebbo ? first : second;
}

bool PetRuntime::isUntimed(PetAction action)
{
    return action == PetAction::sit || action == PetAction::lie || action == PetAction::sleep;
}

PetRuntime::PetRuntime(PetID id, Date now, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_animation(new PetAnimation(this))
    , m_nextIdle(now + firstIdleDelay(id))
    , m_random(QRandomGenerator::global()->generate64())
{
}

void PetRuntime::setAction(PetAction action)
{
    m_action = action;
    emit actionChanged();
}

void PetRuntime::setPose(PetAction action)
{
    if (m_action == action)
        return;
    setAction(action);
    m_animation->setTick(0);
    m_animation->setPoseTime(0);
}

void PetRuntime::perform(PetAction action, bool userInitiated, Date now)
{
    setAction(action);
    m_animation->setTick(0);
    m_animation->setPoseTime(0);
    m_manualMovement = isLocomotion(action) && userInitiated;
    ++m_movementSerial;
    // Untimed actions clear the end time, which lets step() pick an idle action during them. A
    // timed action blocks idle picks until it ends.
    m_actionUntil = isUntimed(action) ? std::nullopt : std::optional<Date>(now + duration(action));
    m_nextIdle = now + idleAfterAction;
}

void PetRuntime::step(Date now, bool dnd, bool idle)
{
    // The tick advances even while coordinated, so the animation keeps moving under the
    // play-together routine.
    m_animation->setTick(m_animation->tick() + 1);
    if (m_coordinated)
        return;
    if (m_actionUntil && now >= *m_actionUntil) {
        PetAction next = m_action == PetAction::lick ? PetAction::lie : PetAction::sit;
        // With dnd on, a finished action gives way to the quiet-rest pose instead of lick's lie or
        // the usual sit.
        if (dnd)
            next = m_quietRest.action(now);
        perform(next, false, now);
    }
    if (dnd) {
        // Only a running timed action is left alone; otherwise the pose follows quiet rest without
        // starting an action.
        if (!m_actionUntil)
            setPose(m_quietRest.action(now));
        return;
    }
    m_quietRest.reset();
    if (idle && !m_actionUntil && now >= m_nextIdle) {
        perform(drawFrom(idlePicks(m_id)), false, now);
        // Both ends of the interval are possible.
        std::uniform_real_distribution<double> interval(
            minIdleInterval, std::nextafter(maxIdleInterval, std::numeric_limits<double>::infinity()));
        // perform() has just set the next pick to 45 s ahead; this replaces it. For example, a
        // draw of 62 puts the next pick 62 s from now.
        m_nextIdle = now + interval(m_random);
    }
}

PetAction PetRuntime::drawClickReaction()
{
    return drawFrom(clickReactions(m_id));
}

PetAction PetRuntime::drawFrom(const QList<PetAction> &table)
{
    std::uniform_int_distribution<qsizetype> index(0, table.size() - 1);
    return table.at(index(m_random));
}

} // namespace pebbo
