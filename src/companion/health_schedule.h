#pragma once

#include "store/pet_store.h"

#include <QObject>
#include <QPointer>

namespace pebbo {

// Schedules the next health hint again whenever its settings change (on, shortest and longest
// interval), from whichever place they were changed: the settings page or the tray menu. It lives as
// long as the store's owner, not as long as the companion window, which is let go of while closed.
class HealthSchedule : public QObject {
    Q_OBJECT
public:
    explicit HealthSchedule(PetStore *store, QObject *parent = nullptr);

private:
    void storeChanged();

    QPointer<PetStore> m_store;
    bool m_health = false;
    qint64 m_minHealth = 0;
    qint64 m_maxHealth = 0;
};

} // namespace pebbo
