#include "platform/shared_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using pebbo::CancelToken;
using pebbo::SharedTask;
using pebbo::Task;

namespace {

Task<> pause(std::chrono::milliseconds duration, QStringList *trace, QString name)
{
    co_await pebbo::sleepFor(duration, CancelToken());
    trace->append(name);
}

Task<> failing()
{
    co_await pebbo::sleepFor(5ms, CancelToken());
    throw std::runtime_error("refused");
}

Task<> waiter(SharedTask task, QStringList *trace, QString name)
{
    co_await task.wait();
    trace->append(name);
}

} // namespace

TEST(SharedTask, SeveralWaitersOnOneTask)
{
    QStringList trace;
    SharedTask running = SharedTask::start(pause(20ms, &trace, QStringLiteral("task")));
    EXPECT_TRUE(running.isRunning());
    pebbo::waitFor([&]() -> Task<> {
        Task<> first = waiter(running, &trace, QStringLiteral("first"));
        Task<> second = waiter(running, &trace, QStringLiteral("second"));
        co_await std::move(first);
        co_await std::move(second);
    }());
    EXPECT_EQ(trace, (QStringList{"task", "first", "second"}));
    EXPECT_FALSE(running.isRunning());
    // A finished task and an empty handle are waited for at once.
    pebbo::waitFor(running.wait());
    pebbo::waitFor(SharedTask().wait());
    EXPECT_TRUE(SharedTask().isEmpty());
}

TEST(SharedTask, AWaiterKeepsTheTaskItStartedWaitingFor)
{
    QStringList trace;
    SharedTask latest = SharedTask::start(pause(40ms, &trace, QStringLiteral("old")));
    pebbo::waitFor([&]() -> Task<> {
        Task<> waiting = latest.wait();
        // The owner stores a newer, quicker task meanwhile.
        latest = SharedTask::start(pause(1ms, &trace, QStringLiteral("new")));
        co_await std::move(waiting);
        trace.append(QStringLiteral("waited"));
    }());
    EXPECT_EQ(trace, (QStringList{"new", "old", "waited"}));
}

TEST(SharedTask, AFailedTaskStillReleasesItsWaiters)
{
    SharedTask running = SharedTask::start(failing());
    pebbo::waitFor(running.wait());
    EXPECT_FALSE(running.isRunning());
}
