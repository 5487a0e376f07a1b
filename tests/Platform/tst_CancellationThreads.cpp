// Cancellation tokens shared between threads. Built with ThreadSanitizer over
// the token's own sources, so that an unsynchronised flag fails the run even
// where the compiler happens to make the racy code work.
#include "Platform/Cancellation.h"

#include "tests/support/GuardedTestMain.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Platform;

class CancellationThreadsTest : public QObject {
    Q_OBJECT

private slots:
    void aCancelFromAnotherThreadIsSeen()
    {
        CancellationToken token;
        std::thread canceller([token] { token.cancel(); });
        // The yield keeps the compiler from dropping the loop (and its reads) altogether.
        while (!token.isCancelled()) std::this_thread::yield();
        canceller.join();
        QVERIFY_THROWS_EXCEPTION(CancelledError, token.throwIfCancelled());
    }

    void cancelsFromManyThreadsAtOnceSignalOnce()
    {
        CancellationToken token;
        QSignalSpy cancelled(token.state(), &CancellationState::cancelled);
        std::atomic<bool> go{false};
        std::vector<std::thread> cancellers;
        for (int i = 0; i < 8; ++i) {
            cancellers.emplace_back([token, &go] {
                while (!go.load()) {
                }
                token.cancel();
            });
        }
        go.store(true);
        for (auto& canceller : cancellers) canceller.join();
        QVERIFY(token.isCancelled());
        QCOMPARE(cancelled.count(), 1);
    }
};

ZARN_TEST_GUILESS_MAIN(CancellationThreadsTest)
#include "tst_CancellationThreads.moc"
