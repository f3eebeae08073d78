#pragma once

#include "core/date.h"
#include "core/pet_id.h"
#include "core/walk_cycle.h"
#include "local/panel_placement.h"
#include "local/pet_canvas.h"
#include "platform/menu_model.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <random>

class QTimer;

namespace pebbo {

class FloatingPanel;
class PetRuntime;
class PetStore;

// One of the two floating pets of the local edition. A 60 Hz frame step shows or hides its panel, sizes
// it, walks the pet along its routes and redraws the canvas when something visible changed. What the pet
// does belongs to its PetRuntime in the store; this class reads it, starts walks and moves the window.
// Positions are panel origins (lower-left corners) in screen points, y up.
class DesktopPet : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Frames; the pets' shared art when empty.
        PoseSource poseSource;
        // Tests and check runs call tick() themselves.
        bool startTimer = true;
        // The visible frame; the screens' own when empty.
        std::function<QRectF()> visibleFrame;
        std::optional<quint64> randomSeed;
    };

    DesktopPet(PetStore *store, PetID id, Options options);
    DesktopPet(PetStore *store, PetID id);
    ~DesktopPet() override;

    PetID id() const { return m_id; }
    FloatingPanel *panel() const { return m_panel.get(); }
    PetCanvas *canvas() const { return m_canvas; }
    PetRuntime &dog() const;

    // The frame step.
    void tick();
    QRectF visibleFrame() const;
    void clampPosition();
    QRectF movementBounds() const;
    void beginMovement(std::optional<QPointF> target = std::nullopt);
    void stopMovement();
    // The user let go of the pet after dragging it.
    void dragged();
    // Stops the frame timer, for runs that step the pet themselves.
    void stopTimer();
    bool hasTimer() const { return m_timer != nullptr; }

    QPointF origin() const { return m_placement.origin(); }
    // Moves the panel; the window is touched only when its position in whole pixels changes.
    void setOrigin(QPointF origin);
    QSizeF panelSize() const { return m_placement.size(); }
    bool isShown() const;

    std::optional<QPointF> destination() const { return m_destination; }
    std::optional<Date> walkUntil() const { return m_walkUntil; }
    Date nextWalk() const { return m_nextWalk; }
    void setNextWalk(Date next) { m_nextWalk = next; }
    double direction() const { return m_direction; }
    double anchorX() const { return m_anchorX; }
    void setAnchorX(double x) { m_anchorX = x; }
    const WalkCycle &cycle() const { return m_cycle; }
    std::optional<double> interactionFacing() const { return m_interactionFacing; }
    void setInteractionFacing(std::optional<double> facing) { m_interactionFacing = facing; }
    void clearMotionX() { m_motionX.reset(); }
    // The way the last route went; a random route prefers the other way next.
    double lastWalkDirection() const { return m_lastWalkDirection; }
    void setLastWalkDirection(double direction) { m_lastWalkDirection = direction; }
    // Check runs place a pet and steer its route by hand between ticks.
    void setDirection(double direction) { m_direction = direction; }
    void setDestination(std::optional<QPointF> destination) { m_destination = destination; }
    void setWalkUntil(std::optional<Date> until) { m_walkUntil = until; }
    void setMotion(std::optional<double> x, std::optional<double> y)
    {
        m_motionX = x;
        m_motionY = y;
    }
    void resetCycle() { m_cycle = WalkCycle{}; }
    double lastMotionTime() const { return m_lastMotionTime; }
    void setLastMotionTime(double uptime) { m_lastMotionTime = uptime; }
    // How often the window was moved or resized (for the cost checks).
    qint64 windowMoves() const { return m_placement.windowMoves(); }

    // Builds the right-click menu; installed by the application.
    std::function<MenuModel()> menuProvider;

private:
    void showPanel();
    void resizePanel(QSizeF size);
    void move(double dt, Date now);
    void startWalkIfDue(Date now);
    void updateWalkFrame();
    void updateFacing();
    void sitDown(Date now);
    double randomBetween(double low, double high);

    QPointer<PetStore> m_store;
    PetID m_id;
    Options m_options;
    std::unique_ptr<FloatingPanel> m_panel;
    PetCanvas *m_canvas = nullptr;
    QTimer *m_timer = nullptr;
    WalkCycle m_cycle;
    double m_lastMotionTime = 0;
    Date m_nextWalk;
    std::optional<Date> m_walkUntil;
    std::optional<double> m_interactionFacing;
    double m_direction = 1;
    std::optional<double> m_motionX;
    std::optional<double> m_motionY;
    std::optional<QPointF> m_destination;
    qint64 m_routeSerial = -1;
    double m_lastWalkDirection = -1;
    double m_anchorX = 0;
    PanelPlacement m_placement;
    std::mt19937_64 m_random;
};

} // namespace pebbo
