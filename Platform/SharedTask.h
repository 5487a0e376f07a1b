#pragma once

#include "Cancellation.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace Platform {

// Signal carrier of a SharedTask (templates cannot be QObjects).
class SharedTaskSignal : public QObject {
    Q_OBJECT
signals:
    void fired();
};

// Work that many coroutines await together. A QCoro::Task can be awaited
// once; this runs the work once and hands each waiter the result, or rethrows
// what the work threw. A waiter that gives up does not stop the work. Copies
// share the work. Main thread (or one thread) only.
template <typename T>
class SharedTask {
    static_assert(!std::is_void_v<T>, "SharedTask carries a value");

public:
    SharedTask() = default;
    // Starts awaiting `work` (a QCoro task runs until its first suspension when made).
    explicit SharedTask(QCoro::Task<T> work) : state_(std::make_shared<State>())
    {
        state_->runner = run(std::move(work), state_);
    }

    bool isValid() const { return state_ != nullptr; }
    bool isFinished() const { return state_ && state_->finished; }

    // The work's result once it ends. A cancelled token ends this wait (with
    // CancelledError), not the work.
    QCoro::Task<T> result(CancellationToken token = {}) const
    {
        const std::shared_ptr<State> state = state_;
        if (!state->finished) {
            token.throwIfCancelled();
            SharedTaskSignal wake;
            QObject::connect(&state->done, &SharedTaskSignal::fired, &wake, &SharedTaskSignal::fired);
            QObject::connect(token.state(), &CancellationState::cancelled, &wake, &SharedTaskSignal::fired);
            co_await qCoro(&wake, &SharedTaskSignal::fired);
            if (!state->finished) throw CancelledError();
        }
        if (state->error) std::rethrow_exception(state->error);
        // A copy: QCoro's return_value moves from a non-const lvalue it is given.
        T value = *state->value;
        co_return value;
    }

private:
    struct State {
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;
        SharedTaskSignal done;
        QCoro::Task<> runner;
    };

    // Holds the state only weakly: the frame of a running coroutine is kept
    // alive by QCoro itself, and the state by the task's copies.
    static QCoro::Task<> run(QCoro::Task<T> work, std::weak_ptr<State> weakState)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(co_await std::move(work));
        } catch (...) {
            error = std::current_exception();
        }
        const std::shared_ptr<State> state = weakState.lock();
        if (!state) co_return;
        state->value = std::move(value);
        state->error = error;
        state->finished = true;
        emit state->done.fired();
    }

    std::shared_ptr<State> state_;
};

}  // namespace Platform
