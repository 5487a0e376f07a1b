// The decoding pool's budget: what waits for room, what never waits, and
// that a body larger than the whole budget still decodes.
#include "Platform/Await.h"
#include "Platform/DecodingPool.h"

#include "tests/support/GuardedTestMain.h"

#include <QSemaphore>
#include <QtTest>

#include <memory>

namespace {

using Platform::DecodingPool;

// A decode that holds its thread until released.
struct HeldWork {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    auto work() const
    {
        return [gate = gate] {
            gate->acquire();
            return 1;
        };
    }
    void release() const { gate->release(); }
};

// Runs a decode of `bytes` on `pool`, noting when it has ended.
QCoro::Task<> decode(DecodingPool& pool, qint64 bytes, std::function<int()> work, bool& ended)
{
    QCoro::Task<int> running = pool.run(bytes, std::move(work));
    co_await std::move(running);
    ended = true;
}

const DecodingPool::Limits kLimits{.threads = 2, .byteBudget = 100, .uncountedBody = 10};

}  // namespace

Q_DECLARE_METATYPE(DecodingPool::Limits)

class DecodingPoolTest : public QObject {
    Q_OBJECT

private slots:
    // Budget 100: a second body of 60 waits for the first; a body of 1,000
    // waits until it has the budget to itself, then decodes alone; a small
    // body passes them while they wait.
    void largeBodiesWaitForRoomSmallOnesNever()
    {
        DecodingPool pool(kLimits);
        const HeldWork first;
        bool firstEnded = false, secondEnded = false, hugeEnded = false, smallEnded = false;
        QCoro::Task<> a = decode(pool, 60, first.work(), firstEnded);
        QTRY_COMPARE_WITH_TIMEOUT(pool.peaks().threads, 1, 5000);
        QCoro::Task<> b = decode(pool, 60, [] { return 2; }, secondEnded);
        QCoro::Task<> c = decode(pool, 1000, [] { return 3; }, hugeEnded);
        QCoro::Task<> d = decode(pool, 5, [] { return 4; }, smallEnded);
        QTRY_VERIFY_WITH_TIMEOUT(smallEnded, 5000);
        QVERIFY(!secondEnded && !hugeEnded);

        first.release();
        QTRY_VERIFY_WITH_TIMEOUT(firstEnded && secondEnded && hugeEnded, 5000);
        QCOMPARE(pool.peaks().threads, 2);
        QCOMPARE(pool.peaks().bytes, qint64(1000));
    }

    void aSmallBodyPassesLargeOnesHoldingEveryThread_data()
    {
        QTest::addColumn<DecodingPool::Limits>("limits");
        QTest::newRow("the program's limits") << DecodingPool::Limits{};
        QTest::newRow("two threads") << kLimits;
    }

    // Large bodies, within the budget together, one more than there are
    // threads, all held: a small body still decodes at once.
    void aSmallBodyPassesLargeOnesHoldingEveryThread()
    {
        QFETCH(DecodingPool::Limits, limits);
        DecodingPool pool(limits);
        const HeldWork held;
        const int large = limits.threads + 1;
        const qint64 bytes = limits.uncountedBody + 1;
        QVERIFY(bytes * large <= limits.byteBudget);
        QList<bool> ended(large, false);
        std::vector<QCoro::Task<>> running;
        for (bool& flag : ended) running.push_back(decode(pool, bytes, held.work(), flag));
        QTRY_VERIFY_WITH_TIMEOUT(pool.peaks().threads > 0, 5000);
        bool smallEnded = false;
        QCoro::Task<> small = decode(pool, limits.uncountedBody, [] { return 2; }, smallEnded);
        QTRY_VERIFY_WITH_TIMEOUT(smallEnded, 5000);
        QVERIFY(!ended.contains(true));

        held.gate->release(large);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.contains(false), 5000);
    }

    // A body that ends lets in every waiting one that now fits, not only the
    // first: budget 100, a held body of 100, two of 40 waiting.
    void anEndingBodyAdmitsEveryWaitingOneThatFits()
    {
        DecodingPool pool({.threads = 3, .keptForSmall = 0, .byteBudget = 100, .uncountedBody = 10});
        const HeldWork first, second, third;
        bool firstEnded = false, secondEnded = false, thirdEnded = false;
        QCoro::Task<> a = decode(pool, 100, first.work(), firstEnded);
        QTRY_COMPARE_WITH_TIMEOUT(pool.peaks().threads, 1, 5000);
        QCoro::Task<> b = decode(pool, 40, second.work(), secondEnded);
        QCoro::Task<> c = decode(pool, 40, third.work(), thirdEnded);

        first.release();
        QTRY_VERIFY_WITH_TIMEOUT(firstEnded, 5000);
        pool.resetPeaks();
        QTRY_COMPARE_WITH_TIMEOUT(pool.peaks().threads, 2, 5000);
        QCOMPARE(pool.peaks().bytes, qint64(80));
        second.release();
        third.release();
        QTRY_VERIFY_WITH_TIMEOUT(secondEnded && thirdEnded, 5000);
    }

    // Freed memory goes back once enough was decoded and no counted decode is
    // left; small bodies never count.
    void freedMemoryGoesBackAfterLargeWork()
    {
        DecodingPool pool({.threads = 3, .keptForSmall = 0, .byteBudget = 100, .uncountedBody = 10, .releaseFreedAfter = 150});
        bool ended = false;
        for (int i = 0; i < 30; ++i) {
            QCoro::Task<int> small = pool.run(5, [] { return 0; });
            Platform::waitFor(std::move(small));
        }
        QCoro::Task<int> first = pool.run(100, [] { return 1; });
        Platform::waitFor(std::move(first));
        QCOMPARE(pool.freedMemoryReleases(), 0);

        const HeldWork held;
        QCoro::Task<> still = decode(pool, 40, held.work(), ended);
        QTRY_COMPARE_WITH_TIMEOUT(pool.peaks().threads, 1, 5000);
        QCoro::Task<int> second = pool.run(60, [] { return 2; });
        Platform::waitFor(std::move(second));
        QCOMPARE(pool.freedMemoryReleases(), 0);
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(pool.freedMemoryReleases(), 1);
    }

    // Many small bodies at once use no more threads than the pool has.
    void threadsAreBounded()
    {
        DecodingPool pool(kLimits);
        const HeldWork held;
        QList<bool> ended(8, false);
        std::vector<QCoro::Task<>> running;
        for (bool& flag : ended) running.push_back(decode(pool, 5, held.work(), flag));
        QTRY_COMPARE_WITH_TIMEOUT(pool.peaks().threads, 2, 5000);
        held.gate->release(8);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.contains(false), 5000);
        QCOMPARE(pool.peaks().threads, 2);
    }

    // What the work throws reaches the caller and gives the budget back.
    void aFailedDecodeGivesItsRoomBack()
    {
        DecodingPool pool(kLimits);
        bool failed = false;
        try {
            QCoro::Task<int> failing = pool.run(100, []() -> int { throw std::runtime_error("not JSON"); });
            Platform::waitFor(std::move(failing));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QVERIFY(failed);
        bool ended = false;
        QCoro::Task<> next = decode(pool, 100, [] { return 1; }, ended);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 5000);
    }
};

ZARN_TEST_GUILESS_MAIN(DecodingPoolTest)
#include "tst_DecodingPool.moc"
