#include "DecodingPool.h"

#include "FreedMemory.h"

#include <algorithm>

namespace Platform {

namespace {

// A future that is already finished. QtFuture::makeReadyFuture() of no value
// is deprecated from Qt 6.6 on, its replacement is 6.6's.
QFuture<void> finishedFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace

DecodingPool::DecodingPool(Limits limits) : limits_(limits)
{
    threads_.setMaxThreadCount(limits_.threads);
}

DecodingPool& DecodingPool::shared()
{
    static DecodingPool* const pool = new DecodingPool(Limits{});
    return *pool;
}

bool DecodingPool::finish(int msecs)
{
    threads_.clear();
    return threads_.waitForDone(msecs);
}

qint64 DecodingPool::share(qint64 bodySize) const
{
    if (bodySize <= limits_.uncountedBody) return 0;
    return std::min(bodySize, limits_.byteBudget);
}

QFuture<void> DecodingPool::admit(qint64 share)
{
    std::lock_guard lock(mutex_);
    // In turn: a large answer is not passed by later ones that would fit.
    if (share == 0) return finishedFuture();
    if (waiting_.empty() && fits(share)) {
        admitted_ += share;
        ++admittedDecodes_;
        return finishedFuture();
    }
    QPromise<void> promise;
    QFuture<void> room = promise.future();
    waiting_.emplace_back(share, std::move(promise));
    return room;
}

void DecodingPool::release(qint64 share)
{
    if (share == 0) return;
    std::deque<QPromise<void>> admitted;
    {
        std::lock_guard lock(mutex_);
        admitted_ -= share;
        --admittedDecodes_;
        while (!waiting_.empty() && fits(waiting_.front().first)) {
            admitted_ += waiting_.front().first;
            ++admittedDecodes_;
            admitted.push_back(std::move(waiting_.front().second));
            waiting_.pop_front();
        }
    }
    for (QPromise<void>& promise : admitted) {
        promise.start();
        promise.finish();
    }
}

// glibc keeps what large trees freed (hundreds of MiB after a burst of large
// answers) unless asked to give it back.
void DecodingPool::decoded(qint64 share)
{
    if (share == 0) return;
    {
        std::lock_guard lock(mutex_);
        decodedSinceRelease_ += share;
        if (decodedSinceRelease_ < limits_.releaseFreedAfter || admittedDecodes_ > 0) return;
        decodedSinceRelease_ = 0;
        ++freedMemoryReleases_;
    }
    releaseFreedMemory();
}

int DecodingPool::freedMemoryReleases() const
{
    std::lock_guard lock(mutex_);
    return freedMemoryReleases_;
}

bool DecodingPool::fits(qint64 share) const
{
    // At least one thread for counted answers, whatever the limits say.
    const int countedThreads = std::max(1, limits_.threads - limits_.keptForSmall);
    return admitted_ + share <= limits_.byteBudget && admittedDecodes_ < countedThreads;
}

DecodingPool::Peaks DecodingPool::peaks() const
{
    std::lock_guard lock(mutex_);
    return peaks_;
}

void DecodingPool::resetPeaks()
{
    std::lock_guard lock(mutex_);
    peaks_ = {.bytes = decodingBytes_, .threads = decodingThreads_};
}

DecodingPool::Occupancy::Occupancy(DecodingPool& pool, qint64 bodySize, qint64 share)
    : pool_(pool), bodySize_(bodySize), share_(share)
{
    std::lock_guard lock(pool_.mutex_);
    pool_.decodingBytes_ += bodySize_;
    ++pool_.decodingThreads_;
    pool_.peaks_.bytes = std::max(pool_.peaks_.bytes, pool_.decodingBytes_);
    pool_.peaks_.threads = std::max(pool_.peaks_.threads, pool_.decodingThreads_);
}

DecodingPool::Occupancy::~Occupancy()
{
    {
        std::lock_guard lock(pool_.mutex_);
        pool_.decodingBytes_ -= bodySize_;
        --pool_.decodingThreads_;
    }
    pool_.release(share_);
}

}  // namespace Platform
