/*
 * Runs automatic and manual pair plays. check polls quiet mode, sleep and the due time. start
 * picks two free pets and sends them towards a meeting point. Two callbacks on the store clock
 * then make the pets greet and lie down, and each callback first checks the pets' coordinated
 * flags.
 */
#include "nest-app/nest_pair_play.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "nest-desktop/nest_pet_canvas.h"
#include "store/pet_store.h"

#include <algorithm>

namespace pebbo {

NestPairPlay::NestPairPlay(Hooks hooks, std::shared_ptr<PetStoreClock> clock, Date created)
    : m_hooks(std::move(hooks))
    , m_clock(std::move(clock))
    , m_nextPair(created + firstDelay)
{
}

PetStore *NestPairPlay::store() const
{
    return m_hooks.store ? m_hooks.store() : nullptr;
}

void NestPairPlay::check()
{
    PetStore *current = store();
    if (!current)
        return;
    // This runs on every check while quiet or asleep, ending every pet's fetch game (nullopt), not
    // only when that state begins.
    if (current->settings().dnd || !current->awake()) {
        if (m_hooks.cancelFetch)
            m_hooks.cancelFetch(std::nullopt);
    }
    if (!current->awake())
        return;
    const PetSettings &settings = current->settings();
    // An automatic play also needs idle behaviour on and nothing due in the store.
    if (m_clock->now() >= m_nextPair && settings.idleBehavior && !settings.dnd && current->dueIDs().isEmpty())
        start(true);
}

void NestPairPlay::start(bool automatic)
{
    const Date now = m_clock->now();
    // The next time is moved before any early return, so a refused attempt still waits a full
    // interval; without a random hook the interval is 150 s.
    const double interval =
        m_hooks.random ? m_hooks.random(minimumInterval, maximumInterval) : (minimumInterval + maximumInterval) / 2;
    m_nextPair = now + interval;
    PetStore *current = store();
    if (!current || current->settings().dnd)
        return;

    QList<NestDesktopPet *> candidates;
    for (NestDesktopPet *pet : m_hooks.pets ? m_hooks.pets() : QList<NestDesktopPet *>()) {
        // Dragged pets, pets already in a play and pets busy with a fetch game are skipped;
        // automatic plays also skip pets still within their manual-action window.
        if (pet->canvas()->dragging() || pet->coordinated() || pet->hasFetch() || pet->preparingFetch())
            continue;
        if (automatic && now < pet->manualUntil())
            continue;
        candidates.append(pet);
    }
    // Sorting by id makes the choice repeatable for the same set of pets.
    std::sort(candidates.begin(), candidates.end(),
              [](const NestDesktopPet *a, const NestDesktopPet *b) { return a->id() < b->id(); });
    if (candidates.size() < 2)
        return;

    const QSet<QString> guests = m_hooks.guests ? m_hooks.guests() : QSet<QString>();
    const auto isGuest = [&guests](const NestDesktopPet *pet) { return guests.contains(pet->id()); };
    const auto firstGuest = std::find_if(candidates.begin(), candidates.end(), isGuest);
    // A guest goes first and an own pet second: with ids a, b, c and guest b, first is b and
    // second is a; when every pet is a guest, second is the next other id.
    NestDesktopPet *first = firstGuest != candidates.end() ? *firstGuest : candidates.first();
    NestDesktopPet *second = nullptr;
    for (NestDesktopPet *pet : std::as_const(candidates)) {
        if (pet != first && !isGuest(pet)) {
            second = pet;
            break;
        }
    }
    if (!second)
        second = *std::find_if(candidates.begin(), candidates.end(), [first](auto *pet) { return pet != first; });

    // They meet halfway across, on the higher row (smaller y); with x at 100 and 500 the pets head
    // for 165 and 435.
    const double meetingX = (first->position().x() + second->position().x()) / 2;
    const double meetingY = std::min(first->position().y(), second->position().y());
    for (NestDesktopPet *pet : {first, second}) {
        pet->setCoordinated(true);
        pet->perform(QStringLiteral("walk"), false);
    }
    first->chooseDestination(QPointF(meetingX - meetingDistance, meetingY));
    second->chooseDestination(QPointF(meetingX + meetingDistance, meetingY));

    const QPointer<NestDesktopPet> a(first);
    const QPointer<NestDesktopPet> b(second);
    // The greeting reads the store through this object, so it is skipped once the object is gone;
    // rest touches only the pets and always runs.
    const std::weak_ptr<bool> alive = m_alive;
    m_clock->schedule(greetingDelay, [this, alive, a, b] {
        if (alive.lock())
            greet(a, b, store());
    });
    m_clock->schedule(restDelay, [a, b] { rest(a, b); });
}

void NestPairPlay::greet(QPointer<NestDesktopPet> first, QPointer<NestDesktopPet> second, PetStore *store)
{
    // A cleared flag, a closed pet or quiet mode since the start ends the play here.
    if (!first || !second || !first->coordinated() || !second->coordinated() || !store || store->settings().dnd)
        return;
    const auto has = [](const NestDesktopPet *pet, const char *name) {
        return pet->pack().ready.manifest.animations.contains(QLatin1String(name));
    };
    first->perform(has(first, "toy") ? QStringLiteral("toy") : QStringLiteral("wave"), false);
    // The pointer is checked again because the first pet's action runs before the second pet is
    // touched.
    if (second)
        second->perform(has(second, "paw") ? QStringLiteral("paw") : QStringLiteral("belly"), false);
}

void NestPairPlay::rest(QPointer<NestDesktopPet> first, QPointer<NestDesktopPet> second)
{
    // Only pets that are still coordinated lie down and are released; a pet that was freed earlier
    // is left as it is.
    for (const QPointer<NestDesktopPet> &pet : {first, second}) {
        if (pet && pet->coordinated()) {
            pet->perform(QStringLiteral("lie"), false);
            if (pet)
                pet->setCoordinated(false);
        }
    }
}

} // namespace pebbo
