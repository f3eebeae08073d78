#pragma once

#include "companion/nest_palette.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

namespace pebbo {

class CocoaButton;
class SoftButton;
class Stepper;

// The settings page: six cards of switches, sliders, pickers and steppers over the store's settings.
// Its controls are built once and show the store's values on every change; showing a value never
// writes it back (a stored value outside a control's range stays stored), only the user's change does.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(PetStore *store, QWidget *parent = nullptr);

    // Shows the store's values in the controls.
    void sync();

    QSlider *sizeSlider() const { return m_sizeSlider; }
    QLabel *sizeValue() const { return m_sizeValue; }
    QSlider *wanderSlider() const { return m_wanderSlider; }
    QLabel *wanderValue() const { return m_wanderValue; }
    QWidget *wanderRow() const { return m_wanderRow; }
    Stepper *minimumStepper() const { return m_minStepper; }
    Stepper *maximumStepper() const { return m_maxStepper; }
    QComboBox *startHour() const { return m_startHour; }
    QComboBox *endHour() const { return m_endHour; }
    QCheckBox *toggle(const QString &label) const;
    CocoaButton *applicationUpdateButton() const { return m_appUpdate; }
    SoftButton *wardrobeButton() const { return m_wardrobeCheck; }

private:
    QWidget *versionCard();
    QWidget *helpCard();
    QWidget *companionCard();
    QWidget *healthCard();
    QWidget *recordsCard();
    QWidget *telemetryCard();
    QCheckBox *addToggle(QVBoxLayout *layout, const QString &label,
                         std::function<void(class PetSettings &, bool)> write);
    QLabel *note(const QString &text);

    QPointer<PetStore> m_store;
    NestPalette m_palette;
    QLabel *m_nameLine = nullptr;
    CocoaButton *m_appUpdate = nullptr;
    QLabel *m_appUpdateMessage = nullptr;
    QLabel *m_updateMessage = nullptr;
    SoftButton *m_wardrobeCheck = nullptr;
    QWidget *m_familyBox = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QSlider *m_sizeSlider = nullptr;
    QLabel *m_sizeValue = nullptr;
    QWidget *m_wanderRow = nullptr;
    QSlider *m_wanderSlider = nullptr;
    QLabel *m_wanderValue = nullptr;
    QLabel *m_wanderNote = nullptr;
    QComboBox *m_startHour = nullptr;
    QComboBox *m_endHour = nullptr;
    Stepper *m_minStepper = nullptr;
    Stepper *m_maxStepper = nullptr;
    QList<QCheckBox *> m_toggles;
};

} // namespace pebbo
