// A test executable whose helpers throw, for tst_TestAwait: guarded by the
// test helpers each throw fails its own test function; the plain one (run
// alone, by name) shows what Qt does with an exception that leaves a test
// function.
#include "tests/support/TestAwait.h"

#include <QtTest>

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
