// A test executable whose helpers throw, for tst_TestAwait: guarded by the
// test helpers each throw, and a task that never finishes, fails its own test
// function; the plain one (run alone, by name) shows what Qt does with an
// exception that leaves a test function.
#include "tests/support/TestAwait.h"

#include <QCoroSignal>
#include <QtTest>

#include <chrono>
#include <stdexcept>

namespace {
QCoro::Task<int> failing()
{
    throw std::runtime_error("boom in a task");
    co_return 0;
}

QCoro::Task<> failingWithoutValue()
{
    throw std::runtime_error("boom in a void task");
    co_return;
}

QCoro::Task<int> succeeding() { co_return 7; }

// Waits for a signal that never comes; the object stays for the process, and
// with it the abandoned coroutine.
QCoro::Task<int> neverFinishing()
{
    static QObject* const silent = new QObject;
    const auto changed = co_await qCoro(silent, &QObject::objectNameChanged);
    co_return int(std::get<0>(changed).size());
}

int throwingHelper() { throw std::runtime_error("boom in a helper"); }
}  // namespace

class ThrowingTestProbe : public QObject {
    Q_OBJECT

private slots:
    void awaitedTaskThrows()
    {
        const int value = ZARN_AWAIT(failing());
        QCOMPARE(value, 0);
    }
    void awaitedVoidTaskThrows() { ZARN_AWAIT(failingWithoutValue()); }
    void helperThrows() { ZARN_NO_THROW(throwingHelper()); }
    void awaitedTaskNeverFinishes()
    {
        const Platform::ScopedWaitBound bound(std::chrono::milliseconds(200));
        QCOMPARE(ZARN_AWAIT(neverFinishing()), 0);
    }
    void runsAfterwards() { QCOMPARE(ZARN_AWAIT(succeeding()), 7); }
    // Run only when named.
    void unguarded()
    {
        if (!qEnvironmentVariableIsSet("ZARN_UNGUARDED")) QSKIP("run by name");
        Platform::waitFor(failing());
    }
};

QTEST_GUILESS_MAIN(ThrowingTestProbe)
#include "ThrowingTestProbe.moc"
