// A test executable whose helpers throw, for tst_TestAwait: guarded by the
// test helpers each throw, and a task that never finishes, fails its own test
// function; so does an exception that leaves a test function, in its row,
// under the guarded main. Run with ZARN_UNGUARDED set, it shows what Qt itself
// does with such an exception.
#include "tests/support/GuardedTestMain.h"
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
    QObject* const gone = co_await qCoro(silent, &QObject::destroyed);
    co_return gone ? 1 : 0;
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
    void throwsOutOfTheFunction() { Platform::waitFor(failing()); }
    void throwsInOneRow_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("throwing") << true;
        QTest::newRow("after it") << false;
    }
    void throwsInOneRow()
    {
        QFETCH(bool, throws);
        if (throws) throwingHelper();
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet("ZARN_UNGUARDED")) {
        ThrowingTestProbe plain;
        return QTest::qExec(&plain, argc, argv);
    }
    ZarnTest::Guarded<ThrowingTestProbe> guarded;
    return QTest::qExec(&guarded, argc, argv);
}
#include "ThrowingTestProbe.moc"
