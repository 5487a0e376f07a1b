/*
 * Checks when work given to runAfterStartUp() runs: it waits while a hold exists, starts once the
 * last hold is finished, starts at once without a hold, and is dropped when its hold is destroyed
 * unfinished. The tests drain the global thread pool before they read their atomic flags and
 * counters.
 */
#include "Platform/StartUpWork.h"

#include "tests/support/GuardedTestMain.h"

#include <QThreadPool>
#include <QtTest>

#include <atomic>

class tst_StartUpWork : public QObject {
    Q_OBJECT

private slots:
    void heldWorkStartsWhenTheLastHoldGoes();
    void workWithoutAHoldStartsAtOnce();
    void anUnfinishedHoldDropsWhatItKept();
};

void tst_StartUpWork::heldWorkStartsWhenTheLastHoldGoes()
{
    std::atomic<int> ran = 0;
    Platform::StartUpHold outer;
    {
        Platform::StartUpHold inner;
        Platform::runAfterStartUp([&] { ++ran; });
        Platform::runAfterStartUp([&] { ++ran; });
        inner.finish();
    }
    // Had inner.finish() released the work, it would have run by the end of this wait.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(ran.load(), 0);
    outer.finish();
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(ran.load(), 2);
}

void tst_StartUpWork::workWithoutAHoldStartsAtOnce()
{
    std::atomic<bool> ran = false;
    Platform::runAfterStartUp([&] { ran = true; });
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(ran);
}

void tst_StartUpWork::anUnfinishedHoldDropsWhatItKept()
{
    std::atomic<bool> ran = false;
    {
        Platform::StartUpHold hold;
        Platform::runAfterStartUp([&] { ran = true; });
    }
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(!ran);
    // A dropped hold must not keep back later work.
    Platform::runAfterStartUp([&] { ran = true; });
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(ran);
}

ZARN_TEST_GUILESS_MAIN(tst_StartUpWork)
#include "tst_StartUpWork.moc"
