#pragma once

// Awaiting inside a test function. In Qt 6.4 an exception that leaves a test
// function is reported as "Caught unhandled exception" and then rethrown out
// of QTest::qExec: the executable aborts and no later test function runs.
// These make such an exception a failure of its own test function, with what
// was thrown as the message; the next test functions run as usual. So is a
// task that does not finish within Platform::waitFor's bound (a lost
// deadline): the test function fails naming what it awaited, and the task is
// left behind, still running.

#include "Platform/Await.h"

#include <QCoroTask>
#include <QString>
#include <QtTest>

#include <exception>
#include <optional>
#include <type_traits>

namespace ZarnTest {

// What a thrown exception says, for a failure message.
QString describeException(const std::exception_ptr& error);
// "did not finish within 120 s".
QString describeTimeOut(const Platform::WaitTimedOut& timedOut);

template <typename T>
struct Awaited {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    QString failure;  // set when the task threw ("threw: ...") or did not finish

    T take()
    {
        if constexpr (!std::is_void_v<T>) return std::move(*value);
    }
};

// Platform::waitFor, with what the task throws, or that it did not finish,
// captured instead of thrown.
template <typename T>
Awaited<T> awaitCapturing(QCoro::Task<T>&& task)
{
    Awaited<T> awaited;
    try {
        if constexpr (std::is_void_v<T>) {
            Platform::waitFor(std::move(task));
            awaited.value = true;
        } else {
            awaited.value.emplace(Platform::waitFor(std::move(task)));
        }
    } catch (const Platform::WaitTimedOut& timedOut) {
        awaited.failure = describeTimeOut(timedOut);
    } catch (...) {
        awaited.failure = QStringLiteral("threw: ") + describeException(std::current_exception());
    }
    return awaited;
}

}  // namespace ZarnTest

// The value of `task`, awaited in a test function (of type void); a task that
// throws, or does not finish within Platform::waitFor's bound, fails that
// test function here: `const auto x = ZARN_AWAIT(f());`.
#define ZARN_AWAIT(...)                                                                                  \
    __extension__({                                                                                      \
        auto zarnAwaited = ::ZarnTest::awaitCapturing(__VA_ARGS__);                                      \
        if (!zarnAwaited.value) {                                                                        \
            QTest::qFail(qPrintable(QStringLiteral("%1 %2").arg(QStringLiteral(#__VA_ARGS__),            \
                                                             zarnAwaited.failure)),                      \
                         __FILE__, __LINE__);                                                            \
            return;                                                                                      \
        }                                                                                                \
        zarnAwaited.take();                                                                              \
    })

// Runs `statement` (a helper that may throw) in a test function; when it
// throws, that test function fails here with what was thrown.
#define ZARN_NO_THROW(...)                                                                               \
    do {                                                                                                 \
        try {                                                                                            \
            __VA_ARGS__;                                                                                 \
        } catch (...) {                                                                                  \
            QTest::qFail(qPrintable(QStringLiteral("%1 threw: %2")                                       \
                                        .arg(QStringLiteral(#__VA_ARGS__),                               \
                                             ::ZarnTest::describeException(std::current_exception()))),  \
                         __FILE__, __LINE__);                                                            \
            return;                                                                                      \
        }                                                                                                \
    } while (false)
