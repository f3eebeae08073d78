#pragma once

#include "platform/task.h"

#include <QObject>

#include <memory>

namespace pebbo {

// A running task that several coroutines may wait for, each as often as it likes. A QCoro task can be
// awaited once; this handle can be copied, and a copy taken before a wait keeps naming the task it named
// then even when its owner stores a newer one meanwhile. An empty handle names nothing and is finished.
class SharedTask {
public:
    SharedTask() = default;

    // Starts the task now. However it ends (its exception is dropped), its waiters go on.
    static SharedTask start(Task<> task);

    bool isEmpty() const { return !m_state; }
    bool isRunning() const;
    // Ends when the task has ended; at once when it has already, or for an empty handle. Never throws.
    Task<> wait() const;

    bool operator==(const SharedTask &other) const { return m_state == other.m_state; }

private:
    class State;
    explicit SharedTask(std::shared_ptr<State> state);
    static Task<> run(Task<> task, std::shared_ptr<State> state);
    static Task<> waitFor(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace pebbo
