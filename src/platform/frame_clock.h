#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace pebbo {

// One frame timer for everything that animates on the desktop. It delivers frames on the main thread
// at most 60 times a second and only while a frame is due: owners ask for the uptime of the frame they
// need next, the clock arms one precise timer for the earliest request and sleeps when none is pending.
// Frames stay on a 1/60 s grid, so "as soon as possible" after a frame means one interval later.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static constexpr double frameInterval = 1.0 / 60.0;

    explicit FrameClock(QObject *parent = nullptr);
    ~FrameClock() override;

    // Called for each frame with the frame's uptime. Owners ask for their next frame from inside it.
    std::function<void(double uptime)> onFrame;

    // Asks for a frame at `uptime` (or at the next grid slot after the last frame, whichever is later).
    // The earliest pending request wins; a delivered frame clears it.
    void requestFrame(double uptime);
    // Asks for the frame one interval after the last one: the 60 Hz pace of something moving.
    void requestNextFrame();
    // Drops the pending request: nothing is due.
    void cancel();

    bool isArmed() const { return m_dueAt >= 0; }
    // The uptime of the pending frame, or a negative number when none is due.
    double dueAt() const { return m_dueAt; }
    double lastFrameAt() const { return m_lastFrame; }
    // The first frame of the 1/60 s grid at or after `uptime` (at least one after the last frame), so an
    // owner that sleeps gets exactly the frames one ticking every 1/60 s would have got when something
    // happened.
    double onGrid(double uptime) const;
    // Frames delivered so far: the process's wake-ups for drawing.
    long long framesDelivered() const { return m_frames; }

    // Tests and scripted runs: with manual stepping the timer never fires and step() delivers the
    // pending frame (or a frame at `uptime` when given) at once.
    void setManualStepping(bool manual);
    bool isManualStepping() const { return m_manual; }
    void step(double uptime = -1);
    // Forgets the last frame and any request: a new timeline (tests that start their clocks anew).
    void reset();

private:
    void arm();
    void fire();
    void deliver(double uptime, double slot);

    QTimer *m_timer = nullptr;
    double m_dueAt = -1;
    double m_lastFrame = -1;
    // The grid slot of the last frame: its due time when it came at most an interval late.
    double m_lastSlot = -1;
    long long m_frames = 0;
    bool m_manual = false;
    bool m_inFrame = false;
};

} // namespace pebbo
