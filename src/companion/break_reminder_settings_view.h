#pragma once

#include "core/break_reminder.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pebbo {

class Stepper;

// The settings section of the break reminder: on or off, work and rest minutes, where the clock stands,
// and starting or ending a rest now. An absent setting reads as the defaults; the first write stores
// the whole setting.
class BreakReminderSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit BreakReminderSettingsView(PetStore *store, QWidget *parent = nullptr);

    // Writes one field of the break setting (the defaults when none is stored) back whole.
    void write(const std::function<void(BreakReminderSettings &)> &change);
    QString statusText() const;

    QCheckBox *enabledToggle() const { return m_enabled; }
    Stepper *workStepper() const { return m_work; }
    Stepper *restStepper() const { return m_rest; }
    QPushButton *breakButton() const { return m_breakButton; }
    QPushButton *restartButton() const { return m_restart; }
    QLabel *statusLine() const { return m_status; }

private:
    void sync();

    QPointer<PetStore> m_store;
    QCheckBox *m_enabled;
    Stepper *m_work;
    Stepper *m_rest;
    QLabel *m_status;
    QPushButton *m_breakButton;
    QPushButton *m_restart;
};

} // namespace pebbo
