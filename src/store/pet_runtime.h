#pragma once

#include "core/date.h"
#include "core/pet_action.h"
#include "core/pet_id.h"
#include "core/quiet_rest.h"
#include "store/pet_animation.h"

#include <QList>
#include <QObject>

#include <optional>
#include <random>

namespace pebbo {

// What one local pet is doing now: its action, when a timed action ends, when it next picks an idle
// action by itself, its quiet-rest cycle, and whether the play-together routine has taken it over.
// The store steps it four times a second; the desktop pet reads it on every frame.
class PetRuntime : public QObject {
    Q_OBJECT
public:
    // Seconds after creation of each pet's first idle pick.
    static double firstIdleDelay(PetID id);
    // Seconds between an action and the next idle pick, unless a step picks sooner.
    static constexpr double idleAfterAction = 45;
    static constexpr double minIdleInterval = 40;
    static constexpr double maxIdleInterval = 85;

    // Actions a pet picks by itself, and its reactions to a click; drawn with equal chance per entry.
    static const QList<PetAction> &idlePicks(PetID id);
    static const QList<PetAction> &clickReactions(PetID id);
    // Sit, lie and sleep last until something else starts; every other action ends by itself.
    static bool isUntimed(PetAction action);

    PetRuntime(PetID id, Date now, QObject *parent = nullptr);

    PetID id() const { return m_id; }
    PetAction action() const { return m_action; }
    PetAnimation &animation() { return *m_animation; }
    const PetAnimation &animation() const { return *m_animation; }
    std::optional<Date> actionUntil() const { return m_actionUntil; }
    void setActionUntil(std::optional<Date> until) { m_actionUntil = until; }
    bool coordinated() const { return m_coordinated; }
    void setCoordinated(bool coordinated) { m_coordinated = coordinated; }
    bool manualMovement() const { return m_manualMovement; }
    void setManualMovement(bool manual) { m_manualMovement = manual; }
    qint64 movementSerial() const { return m_movementSerial; }
    QuietRest &quietRest() { return m_quietRest; }
    const QuietRest &quietRest() const { return m_quietRest; }
    Date nextIdle() const { return m_nextIdle; }
    void setNextIdle(Date next) { m_nextIdle = next; }

    // Shows the pose without starting an action: no new serial, end time or idle time.
    void setPose(PetAction action);

    // Starts an action: counters from 0, a new movement serial, the end time of a timed action.
    void perform(PetAction action, bool userInitiated, Date now);
    // One tick: ends a timed action, follows quiet rest when `dnd`, or picks an idle action when `idle`.
    void step(Date now, bool dnd, bool idle);

    // One entry of the pet's click-reaction table.
    PetAction drawClickReaction();
    // Makes the random draws repeatable.
    void seedRandom(quint64 seed) { m_random.seed(seed); }

signals:
    // Every start of an action, also of the same one again, and every change of pose.
    void actionChanged();

private:
    PetAction drawFrom(const QList<PetAction> &table);
    void setAction(PetAction action);

    PetID m_id;
    PetAction m_action = PetAction::lie;
    PetAnimation *m_animation;
    std::optional<Date> m_actionUntil;
    bool m_coordinated = false;
    bool m_manualMovement = false;
    qint64 m_movementSerial = 0;
    QuietRest m_quietRest;
    Date m_nextIdle;
    std::mt19937_64 m_random;
};

} // namespace pebbo
