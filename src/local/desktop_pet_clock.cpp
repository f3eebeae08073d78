/*
 * Runs all desktop pets from one shared frame clock. Each frame ticks every live pet, then asks
 * each pet for its next due time and requests the earliest of them on the frame grid. When
 * on-demand waking is off, it requests a frame every interval instead. Pets are held as QPointers
 * and pruned once destroyed.
 */
#include "local/desktop_pet_clock.h"

#include "local/desktop_pet.h"
#include "platform/frame_clock.h"
#include "platform/uptime.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pebbo {

DesktopPetClock &DesktopPetClock::shared()
{
    // Parented to the application, so its timer goes before the application does.
    static QPointer<DesktopPetClock> instance;
    // The instance is recreated if the previous one was destroyed.
    if (!instance)
        instance = new DesktopPetClock(qApp);
    return *instance;
}

DesktopPetClock::DesktopPetClock(QObject *parent)
    : QObject(parent)
    , m_frames(new FrameClock(this))
    , m_uptime([] { return Uptime::seconds(); })
{
    m_frames->onFrame = [this](double) { frame(); };
}

DesktopPetClock::~DesktopPetClock() = default;

void DesktopPetClock::setUptimeSource(std::function<double()> uptime)
{
    m_uptime = uptime ? std::move(uptime) : std::function<double()>([] { return Uptime::seconds(); });
}

void DesktopPetClock::add(DesktopPet *pet)
{
    // A null or already-registered pet is not added, but a frame is requested either way.
    if (pet && !contains(pet))
        m_members.append(pet);
    wake();
}

void DesktopPetClock::remove(DesktopPet *pet)
{
    m_members.removeAll(pet);
    prune();
    if (m_members.isEmpty())
        m_frames->cancel();
}

bool DesktopPetClock::contains(const DesktopPet *pet) const
{
    return std::any_of(m_members.begin(), m_members.end(),
                       [pet](const QPointer<DesktopPet> &member) { return member.data() == pet; });
}

void DesktopPetClock::setWakeOnDemand(bool onDemand)
{
    m_onDemand = onDemand;
    wake();
}

void DesktopPetClock::prune()
{
    m_members.removeIf([](const QPointer<DesktopPet> &pet) { return pet.isNull(); });
}

void DesktopPetClock::wake()
{
    // Inside a frame the request is skipped, because plan() schedules the next frame after all
    // ticks.
    if (m_inFrame || m_members.isEmpty())
        return;
    m_frames->requestFrame(m_frames->onGrid(m_uptime()));
}

void DesktopPetClock::frame()
{
    prune();
    // Ticks run over a copy, so a pet added or removed during a tick does not disturb the loop.
    const QList<QPointer<DesktopPet>> snapshot = m_members;
    m_inFrame = true;
    for (const QPointer<DesktopPet> &pet : snapshot) {
        if (pet)
            pet->tick();
    }
    m_inFrame = false;
    plan();
}

void DesktopPetClock::plan()
{
    prune();
    m_frames->cancel();
    if (m_members.isEmpty())
        return;
    const double now = m_uptime();
    std::optional<double> earliest;
    for (const QPointer<DesktopPet> &pet : std::as_const(m_members)) {
        if (!pet)
            continue;
        if (const std::optional<double> due = pet->planNextFrame(now)) {
            if (!earliest || *due < *earliest)
                earliest = due;
        }
    }
    // With on-demand off, frames follow the last one at a fixed interval. With it on, the earliest
    // due time is snapped to the grid, and if no pet reports one nothing runs until wake().
    if (!m_onDemand)
        m_frames->requestFrame(m_frames->lastFrameAt() + FrameClock::frameInterval);
    else if (earliest)
        m_frames->requestFrame(m_frames->onGrid(*earliest));
}

} // namespace pebbo
