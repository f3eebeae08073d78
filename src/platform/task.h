#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace pebbo {

// A task that waits runs on the main thread's event loop.
template<typename T = void>
using Task = QCoro::Task<T>;

// Thrown at the next wait of a task whose token was cancelled.
class CancelledError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// Shared cancellation flag: copies observe the same state, so a caller keeps one copy and hands
// another to the task it starts.
class CancelToken {
public:
    CancelToken()
        : m_flag(std::make_shared<std::atomic_bool>(false))
    {
    }
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }
    void throwIfCancelled() const
    {
        if (isCancelled())
            throw CancelledError();
    }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// Waits on the event loop; throws CancelledError when the token is cancelled before or during the wait.
inline Task<> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    token.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await timer;
    token.throwIfCancelled();
}

// Runs work on the thread pool and resumes the awaiting task on its own thread with the result.
// The work must not touch objects of the main thread; it takes its inputs by value.
template<typename Function>
auto runDetached(Function function) -> Task<std::invoke_result_t<Function>>
{
    using Result = std::invoke_result_t<Function>;
    if constexpr (std::is_void_v<Result>) {
        std::exception_ptr failure;
        // Awaited by name: g++ 12 destroys the temporaries of a co_await expression twice, which freed
        // the work's captured values while they were still shared.
        QFuture<void> running = QtConcurrent::run([&failure, function = std::move(function)]() mutable {
            try {
                function();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        co_await running;
        if (failure)
            std::rethrow_exception(failure);
    } else {
        // QFuture needs a default-constructible result; carry the value in an optional.
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr failure;
        };
        QFuture<Outcome> running = QtConcurrent::run([function = std::move(function)]() mutable {
            Outcome result;
            try {
                result.value.emplace(function());
            } catch (...) {
                result.failure = std::current_exception();
            }
            return result;
        });
        Outcome outcome = co_await running;
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        co_return std::move(*outcome.value);
    }
}

// Runs a nested event loop until the task ends and passes on its result or its exception. For tests
// and scripted runs only; the program itself never blocks on a task.
template<typename T>
T waitFor(Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([&]() -> Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
        }());
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        QCoro::waitFor([&]() -> Task<> {
            try {
                value.emplace(co_await std::move(task));
            } catch (...) {
                failure = std::current_exception();
            }
        }());
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*value);
    }
}

} // namespace pebbo
