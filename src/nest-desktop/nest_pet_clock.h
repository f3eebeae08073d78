#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QScreen;

namespace pebbo {

class FrameClock;
class NestDesktopPet;

// The one frame clock of every nest desktop pet, over the platform's FrameClock. It wakes only when a
// member needs a frame: after each frame every pet names the uptime of the frame it needs next (the next
// frame while it walks or is dragged; otherwise its animation's next picture or its next timed event),
// and the clock sleeps until the earliest one. Setters, presses, store changes and screen changes ask
// for a frame through wake(). Pets are held weakly: one freed without leaving drops out by itself.
class NestPetClock : public QObject {
    Q_OBJECT
public:
    static NestPetClock &shared();

    // Adds the pet and starts the clock when it was stopped; returns the clock.
    NestPetClock *add(NestDesktopPet *pet);
    void remove(NestDesktopPet *pet);
    // True while the clock has members, asleep or not.
    bool isValid() const { return m_running; }
    // After a change of the screens: the pets get a frame at once.
    void screenChanged();
    // Asks for a frame one interval after the last one; nothing while stopped. Inside a frame the clock
    // plans the next one itself after every member has ticked.
    void wake();

    QList<NestDesktopPet *> members() const;
    FrameClock &frameClock() const { return *m_frames; }
    // Where "now" comes from when a frame is asked for; the system's uptime unless the pets run on a
    // clock of their own (tests step one).
    void setUptimeSource(std::function<double()> uptime);
    // Off: a frame every 1/60 s while pets exist, the way a display link would run. For comparisons.
    void setWakeOnDemand(bool onDemand);
    bool wakesOnDemand() const { return m_onDemand; }

private:
    explicit NestPetClock(QObject *parent);
    void start();
    void stop();
    void frame(double uptime);
    void plan();
    void prune();
    void watchScreens(bool watch);
    void watchScreen(QScreen *screen);

    FrameClock *m_frames = nullptr;
    QList<QPointer<NestDesktopPet>> m_members;
    QList<QMetaObject::Connection> m_screenConnections;
    bool m_running = false;
    bool m_inFrame = false;
    bool m_onDemand = true;
    std::function<double()> m_uptime;
};

} // namespace pebbo
