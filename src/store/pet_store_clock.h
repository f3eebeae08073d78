#pragma once

#include "core/date.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace pebbo {

// Where the store's time comes from: the wall-clock date, the monotonic uptime, and delayed work (the
// store's save). The program uses the system's clocks and Qt timers; tests step a ManualStoreClock.
class PetStoreClock {
public:
    using Handle = quint64;

    virtual ~PetStoreClock() = default;
    virtual Date now() const = 0;
    // Seconds of a monotonic clock.
    virtual double uptime() const = 0;
    // Runs the work once, on the main thread, `seconds` from now unless cancelled first.
    virtual Handle schedule(double seconds, std::function<void()> work) = 0;
    // Cancelling an unknown or finished handle does nothing.
    virtual void cancel(Handle handle) = 0;
};

class SystemStoreClock : public PetStoreClock {
public:
    SystemStoreClock();
    ~SystemStoreClock() override;

    Date now() const override;
    double uptime() const override;
    Handle schedule(double seconds, std::function<void()> work) override;
    void cancel(Handle handle) override;

private:
    Handle m_next = 1;
    std::map<Handle, std::unique_ptr<QTimer>> m_timers;
};

// A clock that stands still until it is advanced; scheduled work runs from advance(), in time order.
class ManualStoreClock : public PetStoreClock {
public:
    explicit ManualStoreClock(Date start = Date(0), double uptime = 1000);

    Date now() const override { return m_now; }
    double uptime() const override { return m_uptime; }
    Handle schedule(double seconds, std::function<void()> work) override;
    void cancel(Handle handle) override;

    // Moves both clocks on and runs every work item that has come due, each at its own due time.
    void advance(double seconds);
    // Changes the date alone, as a wall-clock change or a sleep does; runs no work.
    void setNow(Date now) { m_now = now; }
    void setUptime(double uptime) { m_uptime = uptime; }
    qsizetype pendingCount() const { return qsizetype(m_work.size()); }

private:
    struct Item {
        double due = 0;
        std::function<void()> work;
    };
    Date m_now;
    double m_uptime = 0;
    double m_elapsed = 0;
    Handle m_next = 1;
    std::map<Handle, Item> m_work;
};

} // namespace pebbo
