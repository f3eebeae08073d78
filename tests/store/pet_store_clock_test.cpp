/*
 * Tests both store clocks. The manual clock runs scheduled work only when it is advanced, in due
 * order, with now() and uptime() read as each job's due time. The system clock runs work through
 * the Qt event loop and skips handles cancelled before they come due.
 */
#include "store/pet_store_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace pebbo;

TEST(PetStoreClock, ManualClockRunsDueWorkInTimeOrderAtItsOwnTime)
{
    // Wall time starts at 1000 and uptime at 50. Advancing 0.3 runs the 0.1 job (1000.1) and then
    // the job it scheduled, due at 0.2, which reads uptime 50.2. The cancelled 0.2 job never runs,
    // and the 0.35 job waits for the next advance.
    ManualStoreClock clock(Date(1000), 50);
    QList<double> ranAt;
    clock.schedule(0.35, [&] { ranAt << clock.now().secondsSinceReferenceDate(); });
    const PetStoreClock::Handle cancelled = clock.schedule(0.2, [&] { ranAt << -1; });
    clock.schedule(0.1, [&] {
        ranAt << clock.now().secondsSinceReferenceDate();
        // Work scheduled by work runs in the same advance when it comes due.
        clock.schedule(0.1, [&] { ranAt << clock.uptime(); });
    });
    clock.cancel(cancelled);
    clock.advance(0.3);
    EXPECT_EQ(ranAt, QList<double>({1000.1, 50.2}));
    clock.advance(0.05);
    EXPECT_EQ(ranAt.size(), 3);
    EXPECT_DOUBLE_EQ(ranAt.last(), 1000.35);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(clock.now(), Date(1000.35));
}

TEST(PetStoreClock, SystemClockRunsScheduledWorkUnlessCancelled)
{
    SystemStoreClock clock;
    EXPECT_GT(clock.uptime(), 0);
    EXPECT_GT(clock.now(), Date(0));
    int ran = 0;
    int cancelledRan = 0;
    // The zero-delay job is cancelled before the event loop gets a chance to run it.
    const PetStoreClock::Handle cancelled = clock.schedule(0, [&] { ++cancelledRan; });
    clock.schedule(0.01, [&] { ++ran; });
    clock.cancel(cancelled);
    QDeadlineTimer deadline(5000);
    while (ran == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // One more pass lets anything else already due run, so a cancelled job that still fired would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
}
