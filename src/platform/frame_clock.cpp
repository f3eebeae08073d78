#include "platform/frame_clock.h"

#include "platform/uptime.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pebbo {

FrameClock::FrameClock(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &FrameClock::fire);
}

FrameClock::~FrameClock() = default;

void FrameClock::requestFrame(double uptime)
{
    if (!std::isfinite(uptime))
        return;
    if (m_lastSlot >= 0)
        uptime = std::max(uptime, m_lastSlot + frameInterval);
    if (m_dueAt >= 0 && m_dueAt <= uptime)
        return;
    m_dueAt = uptime;
    // Inside a frame the timer is armed once the frame is over, after every owner had its say.
    if (!m_inFrame)
        arm();
}

void FrameClock::requestNextFrame()
{
    requestFrame(m_lastSlot >= 0 ? m_lastSlot + frameInterval : Uptime::seconds());
}

double FrameClock::onGrid(double uptime) const
{
    if (m_lastFrame < 0)
        return uptime;
    // A due time a hair past a grid frame (rounding) belongs to that frame.
    const double frames = std::max(1.0, std::ceil((uptime - m_lastFrame) / frameInterval - 1e-6));
    return m_lastFrame + frames * frameInterval;
}

void FrameClock::cancel()
{
    m_dueAt = -1;
    m_timer->stop();
}

void FrameClock::setManualStepping(bool manual)
{
    m_manual = manual;
    if (m_manual)
        m_timer->stop();
    else
        arm();
}

void FrameClock::step(double uptime)
{
    if (uptime < 0)
        uptime = m_dueAt >= 0 ? std::max(m_dueAt, Uptime::seconds()) : Uptime::seconds();
    deliver(uptime, uptime);
}

void FrameClock::reset()
{
    cancel();
    m_lastFrame = -1;
    m_lastSlot = -1;
}

void FrameClock::arm()
{
    if (m_manual || m_dueAt < 0) {
        m_timer->stop();
        return;
    }
    const double wait = m_dueAt - Uptime::seconds();
    const int ms = wait <= 0 ? 0 : int(std::ceil(std::min(wait, 86400.0) * 1000.0 - 0.5));
    m_timer->start(std::max(ms, 0));
}

void FrameClock::fire()
{
    if (m_dueAt < 0)
        return;
    // A timer may fire a little early (millisecond resolution): wait out the rest.
    const double now = Uptime::seconds();
    if (m_dueAt - now > 0.002) {
        arm();
        return;
    }
    // A timer that fires a little late keeps the frame in its slot, so the next one comes that much
    // sooner and the pace stays at 60 a second; a frame late by a whole interval starts a new grid.
    const double slot = now - m_dueAt < frameInterval ? m_dueAt : now;
    deliver(now, slot);
}

void FrameClock::deliver(double uptime, double slot)
{
    m_dueAt = -1;
    m_lastFrame = uptime;
    m_lastSlot = slot;
    ++m_frames;
    m_inFrame = true;
    if (onFrame)
        onFrame(uptime);
    m_inFrame = false;
    arm();
}

} // namespace pebbo
