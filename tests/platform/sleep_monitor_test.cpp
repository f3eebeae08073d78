#include "platform/sleep_monitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace pebbo;

namespace {

struct FakeClocks {
    double monotonic = 100;
    double boottime = 100;
    SleepMonitor::Clocks clocks()
    {
        return {[this] { return monotonic; }, [this] { return boottime; }};
    }
    void run(double seconds)
    {
        monotonic += seconds;
        boottime += seconds;
    }
};

// A private message bus with a stand-in for logind, so the test never touches the machine's buses.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"),
                        QStringLiteral("--address=unix:tmpdir=") + m_folder.path()});
        if (!m_daemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }
    bool isRunning() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Runs the event loop until the condition holds or five seconds pass.
bool waitUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

void sendPrepareForSleep(QDBusConnection &bus, bool starting)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << starting;
    ASSERT_TRUE(bus.send(signal));
}

} // namespace

TEST(SleepMonitor, ClockGapReportsSleepThenWake)
{
    FakeClocks clocks;
    SleepMonitor monitor(clocks.clocks());
    EXPECT_EQ(monitor.source(), SleepMonitor::Source::ClockGap);
    QStringList events;
    QObject::connect(&monitor, &SleepMonitor::willSleep, &monitor, [&] { events << "sleep"; });
    QObject::connect(&monitor, &SleepMonitor::didWake, &monitor, [&] { events << "wake"; });

    clocks.run(2);
    monitor.checkClockGap();
    EXPECT_TRUE(events.isEmpty());

    clocks.run(2);
    clocks.boottime += 600; // suspended for ten minutes
    monitor.checkClockGap();
    EXPECT_EQ(events, QStringList({"sleep", "wake"}));
    EXPECT_FALSE(monitor.isSleeping());

    // The gap is measured from the last reading, so it is reported once.
    clocks.run(2);
    monitor.checkClockGap();
    EXPECT_EQ(events.size(), 2);
}

TEST(SleepMonitor, ClockGapIgnoresSmallDriftAndBusyProcess)
{
    FakeClocks clocks;
    SleepMonitor monitor(clocks.clocks());
    int sleeps = 0;
    QObject::connect(&monitor, &SleepMonitor::willSleep, &monitor, [&] { ++sleeps; });
    // A stopped or busy process: both clocks run on together.
    clocks.run(120);
    monitor.checkClockGap();
    // Drift up to the threshold is not a sleep.
    clocks.run(2);
    clocks.boottime += SleepMonitor::gapThreshold;
    monitor.checkClockGap();
    EXPECT_EQ(sleeps, 0);
    clocks.boottime += SleepMonitor::gapThreshold + 0.5;
    monitor.checkClockGap();
    EXPECT_EQ(sleeps, 1);
}

TEST(SleepMonitor, BusWithoutLogindFallsBackToClockGap)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    SleepMonitor monitor(bus.connect(QStringLiteral("sleep-monitor-empty")));
    EXPECT_EQ(monitor.source(), SleepMonitor::Source::ClockGap);
}

TEST(SleepMonitor, FollowsLogindPrepareForSleep)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection logind = bus.connect(QStringLiteral("sleep-monitor-logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    SleepMonitor monitor(bus.connect(QStringLiteral("sleep-monitor-watcher")));
    ASSERT_EQ(monitor.source(), SleepMonitor::Source::Logind);
    int sleeps = 0;
    int wakes = 0;
    QObject::connect(&monitor, &SleepMonitor::willSleep, &monitor, [&] { ++sleeps; });
    QObject::connect(&monitor, &SleepMonitor::didWake, &monitor, [&] { ++wakes; });

    sendPrepareForSleep(logind, true);
    ASSERT_TRUE(waitUntil([&] { return sleeps == 1; }));
    EXPECT_TRUE(monitor.isSleeping());
    EXPECT_EQ(wakes, 0);

    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; }));
    EXPECT_FALSE(monitor.isSleeping());
    EXPECT_EQ(sleeps, 1);

    // A wake without a sleep before it (a signal from before start) is not passed on.
    sendPrepareForSleep(logind, false);
    sendPrepareForSleep(logind, true);
    ASSERT_TRUE(waitUntil([&] { return sleeps == 2; }));
    EXPECT_EQ(wakes, 1);
}
