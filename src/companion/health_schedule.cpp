/*
 * Keeps the last health settings it saw, and on each store change reschedules the health hint from
 * the store clock's current time, but only when the on/off flag or either interval bound differs.
 */
#include "companion/health_schedule.h"

namespace pebbo {

HealthSchedule::HealthSchedule(PetStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_health = store->settings().health;
    m_minHealth = store->settings().minHealthMinutes;
    m_maxHealth = store->settings().maxHealthMinutes;
    connect(store, &PetStore::stateChanged, this, &HealthSchedule::storeChanged);
}

void HealthSchedule::storeChanged()
{
    if (!m_store)
        return;
    const PetSettings &settings = m_store->settings();
    // Unrelated state changes return here, so editing anything else never restarts the health
    // interval.
    if (settings.health == m_health && settings.minHealthMinutes == m_minHealth &&
        settings.maxHealthMinutes == m_maxHealth)
        return;
    m_health = settings.health;
    m_minHealth = settings.minHealthMinutes;
    m_maxHealth = settings.maxHealthMinutes;
    m_store->scheduleHealth(m_store->clock().now());
}

} // namespace pebbo
