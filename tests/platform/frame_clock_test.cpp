/*
 * Tests the frame clock, which calls onFrame with a time in seconds. It stays idle without
 * requests, keeps the earliest pending request, paces repeated requests on a frameInterval grid,
 * and in manual stepping delivers only on step. runEventsFor drives the Qt event loop for real
 * milliseconds so that timer-driven frames can arrive.
 */
#include "platform/frame_clock.h"
#include "platform/uptime.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace pebbo {
namespace {

// Events are processed in slices of at most 5 ms until time is up, so a due frame arrives within a
// few milliseconds of its time.
void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(FrameClock, SleepsWithoutRequestsAndDeliversTheEarliest)
{
    FrameClock clock;
    std::vector<double> frames;
    clock.onFrame = [&](double t) { frames.push_back(t); };
    runEventsFor(60);
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(clock.isArmed());

    const double now = Uptime::seconds();
    clock.requestFrame(now + 0.2);
    // Of the three requests, only the earliest, 0.03 s ahead, sets dueAt.
    clock.requestFrame(now + 0.03);
    clock.requestFrame(now + 0.5);
    EXPECT_NEAR(clock.dueAt(), now + 0.03, 1e-9);
    runEventsFor(120);
    ASSERT_EQ(frames.size(), 1u);
    // The 2 ms allowance under now + 0.03 covers timer rounding.
    EXPECT_GE(frames[0], now + 0.028);
    EXPECT_FALSE(clock.isArmed()); // a frame clears every request; the later ones were not renewed
}

TEST(FrameClock, KeepsSixtyHertzWhileOwnersAskForTheNextFrame)
{
    FrameClock clock;
    int frames = 0;
    clock.onFrame = [&](double) {
        ++frames;
        clock.requestNextFrame();
    };
    clock.requestFrame(Uptime::seconds());
    runEventsFor(500);
    // 500 ms at 60 Hz is about 30 frames; 32 allows for timer jitter, and 20 for a busy machine.
    EXPECT_GE(frames, 20); // loaded machines stretch gaps; never faster than the grid
    EXPECT_LE(frames, 32);
    clock.cancel();
    const int before = frames;
    runEventsFor(60);
    EXPECT_EQ(frames, before);
}

TEST(FrameClock, ManualSteppingDeliversOnlyWhenStepped)
{
    FrameClock clock;
    clock.setManualStepping(true);
    std::vector<double> frames;
    clock.onFrame = [&](double t) {
        frames.push_back(t);
        clock.requestFrame(t + 1.0);
    };
    clock.requestFrame(Uptime::seconds());
    runEventsFor(40);
    EXPECT_TRUE(frames.empty());
    clock.step(100.0);
    clock.step(100.5); // a step delivers even before the requested time: tests decide
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[1], 100.5);
    // The second frame's request of t + 1 gives 100.5 + 1 = 101.5.
    EXPECT_DOUBLE_EQ(clock.dueAt(), 101.5);
    EXPECT_EQ(clock.framesDelivered(), 2);
}

TEST(FrameClock, ResetStartsANewTimeline)
{
    FrameClock clock;
    clock.setManualStepping(true);
    clock.onFrame = [](double) {};
    clock.requestFrame(500);
    clock.step(500);
    clock.requestFrame(100);
    // Within one timeline a frame never comes before the one after the last.
    EXPECT_NEAR(clock.dueAt(), 500 + FrameClock::frameInterval, 1e-9);
    clock.reset();
    EXPECT_FALSE(clock.isArmed());
    EXPECT_LT(clock.lastFrameAt(), 0);
    clock.requestFrame(100);
    // After reset there is no last frame, so a request at 100 is due at exactly 100.
    EXPECT_EQ(clock.dueAt(), 100);
}

TEST(FrameClock, RequestsInsideAFrameKeepTheGrid)
{
    FrameClock clock;
    clock.setManualStepping(true);
    clock.onFrame = [&](double t) { clock.requestFrame(t); };
    clock.step(10.0);
    // Asking for the current time from inside the frame at 10.0 is moved to the next grid slot,
    // 10.0 + frameInterval.
    EXPECT_NEAR(clock.dueAt(), 10.0 + FrameClock::frameInterval, 1e-12);
}

} // namespace
} // namespace pebbo
