/*
 * Routes log records to the registered sinks, either on the caller's thread or through a queue
 * drained by one worker, which the first asynchronous record starts. Both ways end in writeNow(),
 * which holds records back while no sink is registered and the early ones are unreleased. mutex_
 * guards the sinks, queueMutex_ the queue and its flags.
 */
#include "LogRegistry.h"

#include "EarlyLogRecords.h"

namespace Platform {

namespace {
// What was written before any sink was registered, until the log's set-up
// releases it.
struct EarlyRecords {
    std::mutex mutex;
    bool released = false;
    std::vector<LogRecord> records;
};

EarlyRecords& earlyRecords()
{
    static EarlyRecords early;
    return early;
}

bool keptAsEarly(const LogRecord& record)
{
    EarlyRecords& early = earlyRecords();
    std::lock_guard lock(early.mutex);
    if (early.released) return false;
    // Past the limit the newest records are dropped, yet the result stays true, so the caller
    // treats them as dealt with.
    if (early.records.size() < kEarlyLogRecordLimit) early.records.push_back(record);
    return true;
}
}  // namespace

LogRegistry& LogRegistry::shared()
{
    static LogRegistry registry;
    return registry;
}

LogRegistry::~LogRegistry()
{
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. The join then lasts until the queue is drained.
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void LogRegistry::add(std::shared_ptr<LogSink> sink, LogLevelMask levels)
{
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(sink), levels});
}

std::vector<std::shared_ptr<LogSink>> LogRegistry::sinks() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<LogSink>> result;
    for (const auto& entry : entries_) result.push_back(entry.sink);
    return result;
}

void LogRegistry::removeAllForTesting()
{
    // Records already queued still reach the sinks they were logged for.
    flush();
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void LogRegistry::writeNow(const LogRecord& record)
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty() && keptAsEarly(record)) return;
        // Writing from a copy leaves mutex_ free, so a slow sink does not hold up add(), and a
        // sink that logs does not deadlock on it. The shared pointers keep the sinks alive
        // meanwhile.
        entries = entries_;
    }
    for (const auto& entry : entries) {
        // A warning (2) passes the mask 0b00111, while debug (8) shares no bit with it and is
        // skipped.
        if (entry.levels & record.flag) entry.sink->write(record);
    }
}

void releaseEarlyLogRecords()
{
    LogRegistry& registry = LogRegistry::shared();
    // Queued records were written after the early ones.
    registry.flush();
    std::vector<LogRecord> early;
    {
        std::lock_guard lock(earlyRecords().mutex);
        if (earlyRecords().released) return;
        // Set before the replay, so that without sinks the records are not simply kept again. The
        // swap lets the replay run after the lock is gone, which keptAsEarly() may take itself.
        earlyRecords().released = true;
        early.swap(earlyRecords().records);
    }
    for (LogRecord& record : early) registry.log(std::move(record), false);
}

void LogRegistry::log(LogRecord record, bool asynchronous)
{
    if (!asynchronous) {
        writeNow(record);
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        // A thread of its own, not a Qt pool: it drains the queue until the
        // registry itself goes at exit, after the application and its pools.
        if (!worker_.joinable()) worker_ = std::thread([this] { runQueue(); });
        queue_.push_back(std::move(record));
    }
    queueChanged_.notify_all();
}

void LogRegistry::runQueue()
{
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and drained
        LogRecord record = std::move(queue_.front());
        queue_.pop_front();
        // Marks the record that has left the queue but is not yet written; without it flush()
        // could return too early on an empty queue.
        writing_ = true;
        lock.unlock();
        writeNow(record);
        lock.lock();
        writing_ = false;
        queueChanged_.notify_all();
    }
}

void LogRegistry::flush()
{
    {
        std::unique_lock lock(queueMutex_);
        // Must not run on the worker itself, from a sink's write(): writing_ would stay true and
        // the wait never end.
        queueChanged_.wait(lock, [this] { return queue_.empty() && !writing_; });
    }
    for (const auto& sink : sinks()) sink->flush();
}

void logPlatformRecord(LogFlag flag, const QString& file, const QString& function, const QString& message)
{
    LogRecord record;
    record.message = message;
    record.flag = maskOf(flag);
    record.file = file;
    record.function = function;
    // Stamped here, so a record held back as early keeps the time it was logged.
    record.timestamp = Timestamp::now();
    LogRegistry::shared().log(std::move(record), false);
}

void logPlatformError(const QString& file, const QString& function, const QString& message)
{
    logPlatformRecord(LogFlag::error, file, function, message);
}

void logPlatformInfo(const QString& file, const QString& function, const QString& message)
{
    logPlatformRecord(LogFlag::info, file, function, message);
}

}  // namespace Platform
