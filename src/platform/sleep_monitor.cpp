/*
 * Reports suspend and resume from logind's PrepareForSleep signal or, failing that, by polling two
 * clocks. In logind mode it holds a delay inhibitor descriptor, drops it once willSleep's
 * receivers return, and asks for a new one after didWake. In clock mode a timer calls
 * checkClockGap, which compares how far each clock advanced since the last reading. m_sleeping
 * keeps the signals paired and keeps a late inhibitor reply from being held during sleep.
 */
#include "platform/sleep_monitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <time.h>

namespace pebbo {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");

double readClock(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

SleepMonitor::Clocks SleepMonitor::Clocks::system()
{
    // Listed in Clocks' order. CLOCK_BOOTTIME keeps counting during suspend and CLOCK_MONOTONIC
    // does not.
    return {[] { return readClock(CLOCK_MONOTONIC); }, [] { return readClock(CLOCK_BOOTTIME); }};
}

SleepMonitor::SleepMonitor(QObject *parent)
    : SleepMonitor(QDBusConnection::systemBus(), parent)
{
}

SleepMonitor::SleepMonitor(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // value() blocks on the bus query, and a missing interface counts as no logind.
    const bool hasLogind = m_bus.isConnected() && m_bus.interface() &&
                           m_bus.interface()->isServiceRegistered(loginService).value();
    // logind is used only when the signal subscription succeeds; otherwise the monitor falls back
    // to the clocks.
    if (hasLogind && m_bus.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"),
                                   this, SLOT(prepareForSleep(bool)))) {
        m_source = Source::Logind;
        takeInhibitor();
        return;
    }
    startClockGap(Clocks::system());
}

SleepMonitor::SleepMonitor(Clocks clocks, QObject *parent)
    : QObject(parent)
    , m_bus(QString())
{
    // No bus is used here; the source stays ClockGap, so the destructor does not touch m_bus.
    startClockGap(std::move(clocks));
}

SleepMonitor::~SleepMonitor()
{
    // Only logind mode subscribed to PrepareForSleep, so only it unsubscribes.
    if (m_source == Source::Logind)
        m_bus.disconnect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(prepareForSleep(bool)));
}

void SleepMonitor::startClockGap(Clocks clocks)
{
    m_source = Source::ClockGap;
    m_clocks = std::move(clocks);
    // Baseline readings; the first poll measures from here.
    m_lastMonotonic = m_clocks.monotonic();
    m_lastBoottime = m_clocks.boottime();
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &SleepMonitor::checkClockGap);
    m_poll.start();
}

void SleepMonitor::checkClockGap()
{
    if (m_source != Source::ClockGap)
        return;
    const double monotonic = m_clocks.monotonic();
    const double boottime = m_clocks.boottime();
    // Example: if monotonic advanced 2 s and boot time 62 s, suspended is 60, which is above
    // gapThreshold 2.0, so a sleep is reported.
    const double suspended = (boottime - m_lastBoottime) - (monotonic - m_lastMonotonic);
    // The baseline moves on at every poll, so each sleep is reported only once.
    m_lastMonotonic = monotonic;
    m_lastBoottime = boottime;
    if (suspended <= gapThreshold)
        return;
    // Both signals fire after the wake, in one call. isSleeping is true only while willSleep's
    // receivers run.
    m_sleeping = true;
    emit willSleep();
    m_sleeping = false;
    emit didWake();
}

void SleepMonitor::prepareForSleep(bool starting)
{
    if (starting) {
        // A repeated start is ignored, so willSleep fires once per sleep.
        if (m_sleeping)
            return;
        m_sleeping = true;
        emit willSleep();
        // Receivers have done their work; letting go of the lock lets the suspend proceed.
        m_inhibitor = QDBusUnixFileDescriptor();
    } else {
        // An end without a reported start is ignored.
        if (!m_sleeping)
            return;
        m_sleeping = false;
        emit didWake();
        // The old lock was dropped before sleep, so a fresh one is needed for the next sleep.
        takeInhibitor();
    }
}

void SleepMonitor::takeInhibitor()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(loginService, loginPath, loginManager, QStringLiteral("Inhibit"));
    // Arguments in the order what, who, why, mode. Delay mode holds sleep back only until the
    // returned descriptor is closed.
    call << QStringLiteral("sleep") << QStringLiteral("Pebbo")
         << QStringLiteral("Saving the pets' records before sleep") << QStringLiteral("delay");
    // The call is asynchronous so the constructor and the wake handler do not block. Parenting the
    // watcher to this ties its life to the monitor.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // A reply that arrives during sleep is not kept, because holding it would delay the
        // suspend already under way.
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        // Without the lock (not permitted, or logind refused) sleep still works, only without the delay.
        if (!reply.isError() && !m_sleeping)
            m_inhibitor = reply.value();
    });
}

} // namespace pebbo
