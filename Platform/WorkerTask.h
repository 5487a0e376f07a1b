#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>

namespace Platform {

// Runs `work` on `pool` and awaits its value, or rethrows whatever it threw
// (QtConcurrent itself would wrap foreign exceptions). A pool of one thread
// that never expires is a worker thread of one's own: work runs there one
// piece at a time, in the order it was given. Work of a higher `priority`
// starts before work of a lower one that waits for a thread.
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runOnWorker(QThreadPool* pool, Work work, int priority = 0)
{
    static_assert(!std::is_void_v<T>, "the work returns a value");
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Kept out of the co_await expression: g++ 12 mishandles temporaries there.
    auto guarded = [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome> running =
        QtConcurrent::task(std::move(guarded)).onThreadPool(*pool).withPriority(priority).spawn();
    Outcome outcome = co_await running;
    if (outcome.error) std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}

// The same on Qt's global thread pool.
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runOnWorker(Work work)
{
    return runOnWorker(QThreadPool::globalInstance(), std::move(work));
}

}  // namespace Platform
