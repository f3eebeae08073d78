#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include <functional>

namespace pebbo {

// Tells when the computer goes to sleep and when it wakes up.
//
// With logind on the system bus it follows org.freedesktop.login1.Manager's PrepareForSleep signal and
// holds a "delay" sleep inhibitor, released once willSleep's receivers have returned, so that they can
// save before the machine suspends. Without a system bus or logind it polls the clocks: the boot-time
// clock runs on during suspend while the monotonic one stops, so a jump between them means the machine
// slept; willSleep and didWake are then both emitted, in that order, right after the wake-up.
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    enum class Source { Logind, ClockGap };

    // The two clocks the fallback compares, in seconds.
    struct Clocks {
        std::function<double()> monotonic;
        std::function<double()> boottime;
        static Clocks system();
    };

    // Extra suspended time that counts as a sleep, and how often the fallback looks.
    static constexpr double gapThreshold = 2.0;
    static constexpr int pollIntervalMs = 2000;

    // Watches the system bus.
    explicit SleepMonitor(QObject *parent = nullptr);
    // Watches logind on the given bus; falls back to the clocks when logind is not on it.
    SleepMonitor(QDBusConnection bus, QObject *parent = nullptr);
    // The clock-gap fallback only, on the given clocks; polled by its own timer and by checkClockGap().
    SleepMonitor(Clocks clocks, QObject *parent = nullptr);
    ~SleepMonitor() override;

    Source source() const { return m_source; }
    // True between a willSleep and the following didWake.
    bool isSleeping() const { return m_sleeping; }

    // Compares the clocks with their previous reading; emits willSleep and didWake after a gap.
    void checkClockGap();

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool starting);

private:
    void startClockGap(Clocks clocks);
    void takeInhibitor();

    Source m_source = Source::ClockGap;
    bool m_sleeping = false;
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    Clocks m_clocks;
    double m_lastMonotonic = 0;
    double m_lastBoottime = 0;
    QTimer m_poll;
};

} // namespace pebbo
