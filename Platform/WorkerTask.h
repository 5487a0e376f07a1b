#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>

namespace Platform {

// Runs `work` on Qt's global thread pool and awaits its value, or rethrows
// whatever it threw (QtConcurrent itself would wrap foreign exceptions).
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runOnWorker(Work work)
{
    static_assert(!std::is_void_v<T>, "the work returns a value");
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Kept out of the co_await expression: g++ 12 mishandles temporaries there.
    QFuture<Outcome> running = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await running;
    if (outcome.error) std::rethrow_exception(outcome.error);
    T value = std::move(*outcome.value);
    co_return value;
}

}  // namespace Platform
