/*
 * Runs every desktop pet on one shared FrameClock that fires only when some member needs a frame.
 * add() starts the clock and begins watching the screens. Each frame ticks a snapshot of the live
 * pets, then plan() asks every pet for its next due uptime and requests one frame at the earliest.
 * Members are weak pointers, pruned at every step. When none remain, the clock stops, cancels its
 * pending frame and drops all its screen connections. While pets tick, m_inFrame makes wake() do
 * nothing, because plan() runs right after the ticks.
 */
#include "nest-desktop/nest_pet_clock.h"

#include "nest-desktop/nest_desktop_pet.h"
#include "platform/frame_clock.h"
#include "platform/uptime.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace pebbo {

NestPetClock &NestPetClock::shared()
{
    // Parented to the application, so its timer goes before the application does.
    static QPointer<NestPetClock> instance;
    // The QPointer turns null if the application deletes the clock, so a later call builds a fresh
    // one under the current qApp.
    if (!instance)
        instance = new NestPetClock(qApp);
    return *instance;
}

NestPetClock::NestPetClock(QObject *parent)
    : QObject(parent)
    , m_frames(new FrameClock(this))
{
    // frame() ignores the uptime FrameClock passes; the next frame's time comes from plan().
    m_frames->onFrame = [this](double uptime) { frame(uptime); };
    m_uptime = [] { return Uptime::seconds(); };
}

void NestPetClock::setUptimeSource(std::function<double()> uptime)
{
    // An empty function restores the system uptime, so m_uptime is never empty when wake() calls
    // it.
    m_uptime = uptime ? std::move(uptime) : std::function<double()>([] { return Uptime::seconds(); });
}

NestPetClock *NestPetClock::add(NestDesktopPet *pet)
{
    // A null or already present pet leaves the list unchanged, but the clock is still started and
    // woken.
    if (pet && !m_members.contains(pet))
        m_members.append(pet);
    if (!m_running)
        start();
    wake();
    return this;
}

void NestPetClock::remove(NestDesktopPet *pet)
{
    m_members.removeAll(pet);
    // Pruning first counts already freed pets as gone, so the clock stops when only dead pointers
    // would remain.
    prune();
    if (m_members.isEmpty())
        stop();
}

QList<NestDesktopPet *> NestPetClock::members() const
{
    QList<NestDesktopPet *> pets;
    for (const QPointer<NestDesktopPet> &pet : m_members) {
        if (pet)
            pets.append(pet);
    }
    return pets;
}

void NestPetClock::setWakeOnDemand(bool onDemand)
{
    m_onDemand = onDemand;
    wake();
}

void NestPetClock::start()
{
    m_running = true;
    watchScreens(true);
}

void NestPetClock::stop()
{
    m_running = false;
    m_frames->cancel();
    watchScreens(false);
}

void NestPetClock::prune()
{
    m_members.removeIf([](const QPointer<NestDesktopPet> &pet) { return pet.isNull(); });
}

void NestPetClock::wake()
{
    // When stopped there is nothing to drive. Inside frame(), the plan() after the ticks picks the
    // next frame, so a wake from a pet's tick must not queue one of its own.
    if (!m_running || m_inFrame)
        return;
    m_frames->requestFrame(m_frames->onGrid(m_uptime()));
}

void NestPetClock::screenChanged()
{
    prune();
    if (m_members.isEmpty()) {
        stop();
        return;
    }
    if (!m_running)
        start();
    wake();
}

void NestPetClock::frame(double)
{
    prune();
    if (m_members.isEmpty()) {
        stop();
        return;
    }
    // A pet closed during the frame has left the list but still gets this frame; its tick returns.
    const QList<QPointer<NestDesktopPet>> snapshot = m_members;
    // Set around the ticks so that wake() calls made by the pets return at once.
    m_inFrame = true;
    for (const QPointer<NestDesktopPet> &pet : snapshot) {
        if (pet)
            pet->tick();
    }
    m_inFrame = false;
    plan();
}

void NestPetClock::plan()
{
    prune();
    // Cancelling first drops any frame queued by an earlier wake, leaving only the one chosen here
    // pending.
    m_frames->cancel();
    if (!m_running || m_members.isEmpty()) {
        if (m_running)
            stop();
        return;
    }
    // Example: pets due at 12.4 and 12.1 give 12.1. Pets returning none are skipped; if all do,
    // on-demand mode requests nothing and the clock sleeps until wake().
    std::optional<double> earliest;
    for (const QPointer<NestDesktopPet> &pet : std::as_const(m_members)) {
        if (!pet)
            continue;
        if (const std::optional<double> due = pet->planNextFrame()) {
            if (!earliest || *due < *earliest)
                earliest = due;
        }
    }
    // With on-demand off, the cadence is fixed at one interval after the last frame, whatever the
    // pets planned.
    if (!m_onDemand)
        m_frames->requestFrame(m_frames->lastFrameAt() + FrameClock::frameInterval);
    else if (earliest)
        m_frames->requestFrame(m_frames->onGrid(*earliest));
}

void NestPetClock::watchScreens(bool watch)
{
    // Old connections always go first, so a second start() does not double them.
    for (const QMetaObject::Connection &connection : std::as_const(m_screenConnections))
        disconnect(connection);
    m_screenConnections.clear();
    if (!watch || !qGuiApp)
        return;
    m_screenConnections.append(connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        // A new screen also needs its available-geometry signal watched.
        watchScreen(screen);
        screenChanged();
    }));
    m_screenConnections.append(
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen *) { screenChanged(); }));
    // Screens present at start are watched here; later ones come through screenAdded.
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
}

void NestPetClock::watchScreen(QScreen *screen)
{
    // Stored in the same list, so watchScreens(false) drops per-screen connections too.
    m_screenConnections.append(
        connect(screen, &QScreen::availableGeometryChanged, this, [this](const QRect &) { screenChanged(); }));
}

} // namespace pebbo
