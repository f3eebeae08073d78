#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace pebbo {

class DesktopPet;
class FrameClock;

// The one frame clock of the local edition's desktop pets, over the platform's FrameClock. After each
// frame every pet says when it needs its next one (the next frame of the grid while it moves or is held;
// otherwise its next picture or timed decision, or nothing until something changes), and the clock
// sleeps until the earliest. Changes a pet must show (the store's step, a new action, a setter) ask
// for a frame through wake(). Pets are held weakly.
class DesktopPetClock : public QObject {
    Q_OBJECT
public:
    static DesktopPetClock &shared();
    explicit DesktopPetClock(QObject *parent = nullptr);
    ~DesktopPetClock() override;

    void add(DesktopPet *pet);
    void remove(DesktopPet *pet);
    bool contains(const DesktopPet *pet) const;
    // Asks for the next frame of the grid; inside a frame the clock plans the next one itself.
    void wake();

    FrameClock &frameClock() const { return *m_frames; }
    // Where "now" comes from: the system's uptime unless the pets run on a clock of their own (tests).
    void setUptimeSource(std::function<double()> uptime);
    // Off: a frame every 1/60 s while pets exist, as a fixed timer would run. For comparisons.
    void setWakeOnDemand(bool onDemand);

private:
    void frame();
    void plan();
    void prune();

    FrameClock *m_frames = nullptr;
    QList<QPointer<DesktopPet>> m_members;
    std::function<double()> m_uptime;
    bool m_inFrame = false;
    bool m_onDemand = true;
};

} // namespace pebbo
