/*
 * Supplies the store's date, uptime and delayed work in two ways. SystemStoreClock reads the
 * system clocks and gives each job its own single-shot Qt timer, keyed by an ever-growing handle.
 * ManualStoreClock keeps due times on a private elapsed counter and runs work only inside
 * advance(). In both, a job leaves its map before it runs, so it may schedule again or cancel its
 * own handle harmlessly.
 */
#include "store/pet_store_clock.h"

#include "platform/uptime.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pebbo {

SystemStoreClock::SystemStoreClock() = default;
SystemStoreClock::~SystemStoreClock() = default;

Date SystemStoreClock::now() const
{
    return Date::fromUnixSeconds(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

double SystemStoreClock::uptime() const
{
    return Uptime::seconds();
}

PetStoreClock::Handle SystemStoreClock::schedule(double seconds, std::function<void()> work)
{
    // Handles start at 1 and only grow, so none is reused while the clock lives.
    const Handle handle = m_next++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, handle, work = std::move(work)] {
        // The timer goes first: the work may schedule again or cancel, and must not find itself.
        const auto found = m_timers.find(handle);
        if (found == m_timers.end())
            return;
        std::unique_ptr<QTimer> finished = std::move(found->second);
        m_timers.erase(found);
        // The timer is still emitting its own timeout here, so deleteLater defers its destruction
        // to the event loop.
        finished.release()->deleteLater();
        work();
    });
    // Negative delays become zero; 1.5 seconds rounds to 1500 ms.
    timer->start(int(std::lround(std::max(seconds, 0.0) * 1000)));
    m_timers.emplace(handle, std::move(timer));
    return handle;
}

void SystemStoreClock::cancel(Handle handle)
{
    // Destroying the QTimer stops it, so its work never runs; an unknown handle erases nothing.
    m_timers.erase(handle);
}

ManualStoreClock::ManualStoreClock(Date start, double uptime)
    : m_now(start)
    , m_uptime(uptime)
{
}

PetStoreClock::Handle ManualStoreClock::schedule(double seconds, std::function<void()> work)
{
    const Handle handle = m_next++;
    // Due times count on m_elapsed alone, so setNow and setUptime never move pending work.
    m_work.emplace(handle, Item{m_elapsed + std::max(seconds, 0.0), std::move(work)});
    return handle;
}

void ManualStoreClock::cancel(Handle handle)
{
    m_work.erase(handle);
}

void ManualStoreClock::advance(double seconds)
{
    const double target = m_elapsed + std::max(seconds, 0.0);
    for (;;) {
        auto next = std::min_element(m_work.begin(), m_work.end(), [](const auto &a, const auto &b) {
            // Equal due times run in handle order, which is scheduling order.
            return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
        });
        // The search restarts each pass, so work scheduled by a job and due before target runs in
        // this same advance.
        if (next == m_work.end() || next->second.due > target + 1e-9)
            break;
        const double step = std::max(next->second.due - m_elapsed, 0.0);
        m_now = m_now + step;
        m_uptime += step;
        m_elapsed += step;
        std::function<void()> work = std::move(next->second.work);
        m_work.erase(next);
        work();
    }
    // advance(10) with one job at 3 steps 3, runs it, then moves the remaining 7.
    const double rest = target - m_elapsed;
    m_now = m_now + rest;
    m_uptime += rest;
    m_elapsed = target;
}

} // namespace pebbo
