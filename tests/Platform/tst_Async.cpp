#include "Platform/Await.h"
#include "Platform/Cancellation.h"
#include "Platform/CurrentValue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SharedTask.h"

#include "tests/support/GuardedTestMain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace Platform;

namespace {
QCoro::Task<int> answerAfter(std::chrono::milliseconds delay, CancellationToken token)
{
    co_await sleepFor(delay, token);
    co_return 42;
}

// Ends when `gate` is cancelled: with a text, or with an error when `fail` is set.
QCoro::Task<QString> openedBy(CancellationToken gate, int* runs, bool fail)
{
    ++*runs;
    if (!gate.isCancelled()) co_await qCoro(gate.state(), &CancellationState::cancelled);
    if (fail) throw SimpleError(QStringLiteral("work failed"));
    co_return QStringLiteral("forty-two");
}

// Says a name. A signal of its own: an awaited signal of Qt's own classes
// carries a QPrivateSignal, which the awaiter binds to a null reference.
class Namer : public QObject {
    Q_OBJECT

signals:
    void named(const QString& name);
};

// The next name `namer` says.
QCoro::Task<QString> nextNameOf(Namer* namer)
{
    const QString name = co_await qCoro(namer, &Namer::named);
    co_return name;
}

QCoro::Task<int> throwingTask()
{
    co_await sleepFor(std::chrono::milliseconds(1));
    throw SimpleError(QStringLiteral("it broke"));
}
}  // namespace

class AsyncTest : public QObject {
    Q_OBJECT

private slots:
    void waitForReturnsTheValueOrRethrows()
    {
        QCOMPARE(Platform::waitFor(answerAfter(std::chrono::milliseconds(1), {})), 42);
        try {
            Platform::waitFor(throwingTask());
            QFAIL("the error must reach the caller");
        } catch (const Error& error) {
            QCOMPARE(error.describe(), QStringLiteral("it broke"));
        }
    }

    // A task that outlasts the bound is left behind, and its late end
    // touches nothing of the wait that gave up.
    void waitForGivesUpAtItsBound()
    {
        Namer namer;
        const std::chrono::milliseconds outside = waitForBound();
        {
            const ScopedWaitBound bound(std::chrono::milliseconds(50));
            QVERIFY_THROWS_EXCEPTION(WaitTimedOut, Platform::waitFor(nextNameOf(&namer)));
        }
        emit namer.named(QStringLiteral("late"));
        QCoreApplication::processEvents();
        // The bound is back to what it was once the scope ends.
        QCOMPARE(waitForBound(), outside);
        QTimer::singleShot(0, &namer, [&namer] { emit namer.named(QStringLiteral("in time")); });
        QCOMPARE(Platform::waitFor(nextNameOf(&namer)), QStringLiteral("in time"));
    }

    void cancellingWakesASleeperAtOnce()
    {
        CancellationToken token;
        QTimer::singleShot(10, [token] { token.cancel(); });
        // A sleep of an hour that only cancellation can end: the test would time out otherwise.
        QVERIFY_THROWS_EXCEPTION(CancelledError, Platform::waitFor(answerAfter(std::chrono::hours(1), token)));
        QVERIFY(token.isCancelled());
        QVERIFY_THROWS_EXCEPTION(CancelledError, Platform::waitFor(answerAfter(std::chrono::milliseconds(1), token)));
    }

    void aCancelFromAnotherThreadWakesASleeper()
    {
        CancellationToken token;
        std::thread canceller;
        QTimer::singleShot(0, [&] { canceller = std::thread([token] { token.cancel(); }); });
        QVERIFY_THROWS_EXCEPTION(CancelledError, Platform::waitFor(answerAfter(std::chrono::hours(1), token)));
        canceller.join();
    }

    void sharedTaskRunsOnceForEveryWaiter_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("value") << false;
        QTest::newRow("error") << true;
    }

    void sharedTaskRunsOnceForEveryWaiter()
    {
        QFETCH(bool, fail);
        CancellationToken gate;
        int runs = 0;
        const SharedTask<QString> work(openedBy(gate, &runs, fail));
        QCoro::Task<QString> first = work.result();
        QCoro::Task<QString> second = work.result();
        CancellationToken givesUp;
        QCoro::Task<QString> third = work.result(givesUp);
        givesUp.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, Platform::waitFor(std::move(third)));
        QVERIFY(!work.isFinished());  // giving up did not end the work

        QTimer::singleShot(0, [gate] { gate.cancel(); });
        // Each waiter gets the whole value: none is moved out for another.
        for (QCoro::Task<QString>* waiter : {&first, &second}) {
            if (fail) {
                QVERIFY_THROWS_EXCEPTION(SimpleError, Platform::waitFor(std::move(*waiter)));
            } else {
                QCOMPARE(Platform::waitFor(std::move(*waiter)), QStringLiteral("forty-two"));
            }
        }
        QVERIFY(work.isFinished());
        // A late waiter gets the same outcome at once.
        if (!fail) QCOMPARE(Platform::waitFor(work.result()), QStringLiteral("forty-two"));
        QCOMPARE(runs, 1);
    }

    void currentValueNotifiesOnlyOnRealChange()
    {
        CurrentValue<QString> value(QStringLiteral("a"));
        QSignalSpy changed(value.notifier(), &CurrentValueNotifier::changed);
        value.set(QStringLiteral("a"));
        QCOMPARE(changed.count(), 0);
        value.set(QStringLiteral("b"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(value.value(), QStringLiteral("b"));
    }

    void notificationsReachObserversOnTheMainThread()
    {
        auto& center = NotificationCenter::defaultCenter();
        QObject context;
        QList<QPair<QString, Qt::HANDLE>> seen;
        center.addObserver(QStringLiteral("userLoggedIn"), &context, [&](const Notification& notification) {
            seen.push_back({notification.userInfo.value(QStringLiteral("from")).toString(), QThread::currentThreadId()});
        });
        center.post(QStringLiteral("userLoggedIn"), {{QStringLiteral("from"), QStringLiteral("main")}});
        center.post(QStringLiteral("userLoggedOut"));
        QCOMPARE(seen.size(), 1);  // delivered before post returned, and only for its name

        QThread* worker = QThread::create([&center] {
            center.post(QStringLiteral("userLoggedIn"), {{QStringLiteral("from"), QStringLiteral("worker")}});
        });
        worker->start();
        worker->wait();
        delete worker;
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen[1].first, QStringLiteral("worker"));
        QCOMPARE(seen[1].second, QThread::currentThreadId());
    }
};

ZARN_TEST_GUILESS_MAIN(AsyncTest)
#include "tst_Async.moc"
