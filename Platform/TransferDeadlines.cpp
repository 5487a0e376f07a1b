/*
 * Gives out the transfer deadlines in force, which tests can replace for the whole process.
 * Overrides are kept as atomic millisecond counts, so reading them takes no lock. The setters keep
 * real values apart from the ones that mean no override.
 */
#include "TransferDeadlines.h"

#include <atomic>

namespace Platform {

namespace {
// Zero: the constant. Read from any thread.
std::atomic<qint64> requestOverride{0};
std::atomic<qint64> pictureBaseOverride{0};
std::atomic<qint64> picturePerMiBOverride{0};
// Negative: the constant.
std::atomic<qint64> wholeListPerMiBOverride{-1};
}  // namespace

std::chrono::milliseconds requestDeadline()
{
    const qint64 value = requestOverride.load();
    return value > 0 ? std::chrono::milliseconds(value) : kRequestDeadline;
}

PictureDeadline pictureDeadline()
{
    const qint64 base = pictureBaseOverride.load();
    // The base alone decides whether the pair is overridden.
    if (base <= 0) return {kPictureDeadlineBase, kPictureTimePerMiB};
    return {std::chrono::milliseconds(base), std::chrono::milliseconds(picturePerMiBOverride.load())};
}

std::chrono::milliseconds wholeListTimePerMiB()
{
    const qint64 value = wholeListPerMiBOverride.load();
    return value >= 0 ? std::chrono::milliseconds(value) : kWholeListTimePerMiB;
}

void setRequestDeadlineForTesting(std::optional<std::chrono::milliseconds> deadline)
{
    // A deadline of 0 or less becomes 1 ms, since 0 would bring the constant back.
    requestOverride = deadline ? qMax<qint64>(1, deadline->count()) : 0;
}

void setPictureDeadlineForTesting(std::optional<PictureDeadline> deadline)
{
    // Stored before the base, so a reader that sees an override switched on also finds its time
    // per MiB.
    picturePerMiBOverride = deadline ? deadline->perMiB.count() : 0;
    pictureBaseOverride = deadline ? qMax<qint64>(1, deadline->base.count()) : 0;
}

void setWholeListTimePerMiBForTesting(std::optional<std::chrono::milliseconds> perMiB)
{
    wholeListPerMiBOverride = perMiB ? qMax<qint64>(0, perMiB->count()) : -1;
}

}  // namespace Platform
