#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace Platform {

// Thrown by waitFor when the task has not finished within the wait's bound.
// Deliberately no std::exception: code that expects some failure of the task
// (a catch of std::exception or of our Error base) must not take a wait that
// gave up for it.
struct WaitTimedOut {
    std::chrono::milliseconds bound;
};

// How long waitFor waits for one task: generous, so that only a task that
// will never finish reaches it, and well below the time a test may run.
inline std::chrono::milliseconds& waitForBound()
{
    static thread_local std::chrono::milliseconds bound = std::chrono::minutes(2);
    return bound;
}

// Sets waitFor's bound on this thread while it lives.
class ScopedWaitBound {
public:
    explicit ScopedWaitBound(std::chrono::milliseconds bound) : previous_(waitForBound()) { waitForBound() = bound; }
    ~ScopedWaitBound() { waitForBound() = previous_; }
    ScopedWaitBound(const ScopedWaitBound&) = delete;
    ScopedWaitBound& operator=(const ScopedWaitBound&) = delete;

private:
    std::chrono::milliseconds previous_;
};

namespace detail {
// What the task left, shared with the coroutine that awaits it: a wait that
// gives up leaves that coroutine behind, still waiting, and what it writes
// when the task ends after all must outlive the wait.
template <typename T>
struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<> runCapturing(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result = true;
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    if (state->loop) state->loop->quit();
}
}  // namespace detail

// Runs a nested event loop until the task ends and returns its value, or
// rethrows what it threw (QCoro::waitFor never returns from a throwing task).
// A task that has not ended after waitForBound() is left running and
// WaitTimedOut is thrown. Call it qualified: argument-dependent lookup also
// finds QCoro::waitFor.
template <typename T>
T waitFor(QCoro::Task<T>&& task)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = detail::runCapturing(std::move(task), state);
    if (!state->result && !state->error) {
        QEventLoop loop;
        state->loop = &loop;
        const std::chrono::milliseconds bound = waitForBound();
        QTimer::singleShot(bound, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0 && !state->result && !state->error) throw WaitTimedOut{bound};
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(*state->result);
    }
}

}  // namespace Platform
