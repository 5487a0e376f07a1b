#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace Platform {

namespace detail {
template <typename T>
QCoro::Task<> runCapturing(QCoro::Task<T> task, QEventLoop& loop, bool& finished, std::optional<T>& result,
                           std::exception_ptr& error)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
    loop.quit();
}

inline QCoro::Task<> runCapturing(QCoro::Task<> task, QEventLoop& loop, bool& finished, std::exception_ptr& error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
    loop.quit();
}
}  // namespace detail

// Runs a nested event loop until the task ends and returns its value, or
// rethrows what it threw (QCoro::waitFor never returns from a throwing task).
// Call it qualified: argument-dependent lookup also finds QCoro::waitFor.
template <typename T>
T waitFor(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::runCapturing(std::move(task), loop, finished, error);
        if (!finished) loop.exec();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto runner = detail::runCapturing(std::move(task), loop, finished, result, error);
        if (!finished) loop.exec();
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace Platform
