// The two-pet household: per-pet settings, outfits, size and position, the shown and selected pets.
#include "store/pet_store.h"

#include <algorithm>
#include <cmath>

namespace pebbo {

namespace {

// setSize clamps every size into this range: 300 becomes 260 and 50 becomes 110.
constexpr double minimumSize = 110;
constexpr double maximumSize = 260;

} // namespace

PetFamily PetStore::family() const
{
    // With no saved household a default PetFamily is returned; nothing is written back.
    return m_state.family.value_or(PetFamily());
}

void PetStore::setFamily(const PetFamily &household)
{
    updateState([&household](LocalState &state) { state.family = household; });
}

PetSettings PetStore::settings(PetID id) const
{
    // Pebbo's size, outfit and position live in the shared settings, dusto's in the household, so
    // dusto's four fields are laid over a copy.
    PetSettings settings = m_state.settings;
    if (id == PetID::dusto) {
        const DustoSettings dusto = family().dusto;
        settings.size = dusto.size;
        settings.outfitID = dusto.outfitID;
        settings.positionX = dusto.positionX;
        settings.positionY = dusto.positionY;
    }
    return settings;
}

QList<Outfit> PetStore::outfits(PetID id) const
{
    return id == PetID::pebbo ? m_outfits : DustoSettings::outfits();
}

Outfit PetStore::outfit(PetID id) const
{
    const QList<Outfit> wearable = outfits(id);
    const QString chosen = id == PetID::pebbo ? m_state.settings.outfitID : family().dusto.outfitID;
    const auto found = std::find_if(wearable.cbegin(), wearable.cend(),
                                    [&chosen](const Outfit &outfit) { return outfit.id == chosen; });
    if (found != wearable.cend())
        return *found;
    // An outfit id matching nothing falls back to the first wearable outfit, or a default Outfit
    // when the list is empty.
    return wearable.isEmpty() ? Outfit() : wearable.first();
}

void PetStore::chooseDisplay(PetDisplay display)
{
    PetFamily household = family();
    // Pair play stops only on a real change of display.
    if (display != household.display)
        call(onStopPairPlay);
    const QList<PetID> before = dogs(household.display);
    household.choose(display);
    setFamily(household);
    setHidden(false);
    const QList<PetID> after = dogs(display);
    const Date now = m_clock->now();
    // Pets shown both before and after keep their current action; each other pet sits, or takes
    // its quiet-rest action while do-not-disturb is on.
    for (PetID id : allCases<PetID>()) {
        if (before.contains(id) && after.contains(id))
            continue;
        PetRuntime &pet = runtime(id);
        pet.perform(m_state.settings.dnd ? pet.quietRest().action(now) : PetAction::sit, false, now);
    }
}

void PetStore::chooseDog(PetID id)
{
    PetFamily household = family();
    // Selecting a pet the current display does not show is ignored.
    if (!dogs(household.display).contains(id))
        return;
    household.selected = id;
    setFamily(household);
}

void PetStore::setSize(double size, PetID id)
{
    // std::clamp would pass NaN straight through, so non-finite sizes are rejected first.
    if (!std::isfinite(size))
        return;
    const double clamped = std::clamp(size, minimumSize, maximumSize);
    if (id == PetID::pebbo) {
        updateSettings([clamped](PetSettings &settings) { settings.size = clamped; });
    } else {
        PetFamily household = family();
        household.dusto.size = clamped;
        setFamily(household);
    }
}

void PetStore::setPosition(QPointF origin, PetID id)
{
    // A position the document cannot hold would make the whole saved document unreadable next time.
    if (!validSavedPosition(origin.x()) || !validSavedPosition(origin.y()))
        return;
    if (id == PetID::pebbo) {
        updateSettings([&origin](PetSettings &settings) { settings.positionX = origin.x(); });
        updateSettings([&origin](PetSettings &settings) { settings.positionY = origin.y(); });
    } else {
        PetFamily household = family();
        household.dusto.positionX = origin.x();
        setFamily(household);
        household.dusto.positionY = origin.y();
        setFamily(household);
    }
}

bool PetStore::visible(PetID id) const
{
    // Hiding the store hides every pet, whatever the display.
    return !m_hidden && dogs(family().display).contains(id);
}

bool PetStore::speaks(PetID id) const
{
    // Only a shown pet can speak, and only the household's chosen speaker.
    return visible(id) && family().speaker() == id;
}

} // namespace pebbo
