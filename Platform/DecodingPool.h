#pragma once

#include "WorkerTask.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <mutex>
#include <utility>

namespace Platform {

// Where answers from the network are decoded: a few threads of their own,
// apart from the picture work on Qt's global pool, and a budget of body bytes
// decoding at once. A JSON tree costs tens of times its text, so a burst of
// large answers decodes a few at a time, whatever the number of cores; a
// large answer waits for room before it takes a thread (no thread ever waits),
// and one larger than the whole budget waits until it has the budget to
// itself. Small answers (a today's record) are not counted and go first, and
// counted ones never take the threads kept for them, so that they never queue
// behind a burst, however slow its decodes.
class DecodingPool {
public:
    struct Limits {
        // Threads in all, of which counted answers take at most all but
        // `keptForSmall` (two, as many as the budget's answers at the bound).
        int threads = 3;
        int keptForSmall = 1;
        // Counted bytes decoding at once: one answer at the JSON bound.
        qint64 byteBudget = 4 * 1024 * 1024;
        // Answers up to this size are not counted and start first.
        qint64 uncountedBody = 64 * 1024;
        // Counted bytes decoded after which, once no counted decode is left,
        // the memory their trees freed goes back to the system.
        qint64 releaseFreedAfter = 16 * 1024 * 1024;
    };

    // The most decoding at once since the last resetPeaks().
    struct Peaks {
        qint64 bytes = 0;
        int threads = 0;
    };

    explicit DecodingPool(Limits limits);
    DecodingPool(const DecodingPool&) = delete;
    DecodingPool& operator=(const DecodingPool&) = delete;

    // The program's pool, with the default limits.
    static DecodingPool& shared();

    // `work` (the decoding of a body of `bodySize` bytes) on a thread of the
    // pool once the budget has room; its value, or what it threw.
    template <typename Work, typename T = std::invoke_result_t<Work&>>
    QCoro::Task<T> run(qint64 bodySize, Work work);

    // At quit: what has not started never does; true once the decodes under
    // way have ended, false after `msecs` without.
    bool finish(int msecs);

    const Limits& limits() const { return limits_; }
    Peaks peaks() const;
    // How often the pool gave freed memory back so far.
    int freedMemoryReleases() const;
    void resetPeaks();

private:
    // A decoding's part of the budget, from the thread it runs on.
    class Occupancy {
    public:
        Occupancy(DecodingPool& pool, qint64 bodySize, qint64 share);
        ~Occupancy();
        Occupancy(const Occupancy&) = delete;
        Occupancy& operator=(const Occupancy&) = delete;

    private:
        DecodingPool& pool_;
        qint64 bodySize_;
        qint64 share_;
    };

    // What a body of `bodySize` takes of the budget: none for a small one, never
    // more than the whole budget.
    qint64 share(qint64 bodySize) const;
    // Ready once `share` bytes fit in the budget and a thread for counted
    // answers is free; they are then taken.
    QFuture<void> admit(qint64 share);
    bool fits(qint64 share) const;
    void release(qint64 share);
    // On the caller's thread, once a counted decode's value is back.
    void decoded(qint64 share);

    const Limits limits_;
    QThreadPool threads_;
    mutable std::mutex mutex_;
    qint64 admitted_ = 0;
    int admittedDecodes_ = 0;
    std::deque<std::pair<qint64, QPromise<void>>> waiting_;
    qint64 decodingBytes_ = 0;
    int decodingThreads_ = 0;
    Peaks peaks_;
    qint64 decodedSinceRelease_ = 0;
    int freedMemoryReleases_ = 0;
};

template <typename Work, typename T>
QCoro::Task<T> DecodingPool::run(qint64 bodySize, Work work)
{
    const qint64 counted = share(bodySize);
    QFuture<void> room = admit(counted);
    co_await room;
    // Named: g++ 12 destroys a lambda's copies inside a co_await statement twice.
    QCoro::Task<T> decoding = runOnWorker(
        &threads_,
        [this, bodySize, counted, work = std::move(work)]() mutable {
            const Occupancy occupied(*this, bodySize, counted);
            return work();
        },
        counted == 0 ? 1 : 0);
    T value = co_await std::move(decoding);
    decoded(counted);
    co_return value;
}

// An answer's body decoded on the program's decoding pool.
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> decodeOnWorker(qint64 bodySize, Work work)
{
    return DecodingPool::shared().run(bodySize, std::move(work));
}

}  // namespace Platform
