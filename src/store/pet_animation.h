#pragma once

#include <QObject>

namespace pebbo {

// The counters a desktop pet picks and moves its frames by. The runtime counts ticks; the desktop pet
// writes the walk frame, walk phase and pose time while it draws.
class PetAnimation : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(int walkFrame READ walkFrame WRITE setWalkFrame NOTIFY walkFrameChanged)
public:
    explicit PetAnimation(QObject *parent = nullptr);

    // Steps since the current action started: one per runtime step, 0 when an action starts.
    qint64 tick() const { return m_tick; }
    void setTick(qint64 tick);
    // The current walk frame, 20...27.
    int walkFrame() const { return m_walkFrame; }
    void setWalkFrame(int frame);
    // Phase within the current stride, 0 to below 1.
    double walkPhase() const { return m_walkPhase; }
    void setWalkPhase(double phase) { m_walkPhase = phase; }
    // Seconds spent in the current pose, for photographic art.
    double poseTime() const { return m_poseTime; }
    void setPoseTime(double seconds) { m_poseTime = seconds; }

signals:
    void tickChanged();
    void walkFrameChanged();

private:
    qint64 m_tick = 0;
    int m_walkFrame = 20;
    double m_walkPhase = 0;
    double m_poseTime = 0;
};

} // namespace pebbo
