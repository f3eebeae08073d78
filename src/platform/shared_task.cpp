/*
 * Lets any number of coroutines wait for one task. start runs the task inside run, which marks the
 * shared State finished and emits ended however the task ends. Every copy of a handle shares that
 * State. waitFor returns at once when the task has finished and otherwise awaits ended.
 */
#include "platform/shared_task.h"

#include <QCoroSignal>

namespace pebbo {

class SharedTask::State : public QObject {
    Q_OBJECT
public:
    bool finished = false;

    void finish()
    {
        finished = true;
        emit ended();
    }

signals:
    void ended();
};

SharedTask::SharedTask(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

SharedTask SharedTask::start(Task<> task)
{
    auto state = std::make_shared<State>();
    // Runs detached, with State as the context; the empty callback means nothing more happens at
    // its end.
    QCoro::connect(run(std::move(task), state), state.get(), [] {});
    return SharedTask(std::move(state));
}

bool SharedTask::isRunning() const
{
    return m_state && !m_state->finished;
}

Task<> SharedTask::wait() const
{
    return waitFor(m_state);
}

Task<> SharedTask::run(Task<> task, std::shared_ptr<State> state)
{
    try {
        // Every exception is swallowed so that finish always runs and no waiter hangs.
        co_await std::move(task);
    } catch (...) {
    }
    state->finish();
}

Task<> SharedTask::waitFor(std::shared_ptr<State> state)
{
    // This check is needed because ended was already emitted and will not come again.
    if (!state || state->finished)
        co_return;
    // The shared_ptr parameter keeps State alive during the wait, even after every handle is gone.
    co_await qCoro(state.get(), &State::ended);
}

} // namespace pebbo

#include "shared_task.moc"
