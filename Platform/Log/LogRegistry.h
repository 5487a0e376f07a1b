#pragma once

#include "LogRecord.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform {

// The process-wide set of log sinks, each registered with the levels it takes.
class LogRegistry {
public:
    static LogRegistry& shared();
    ~LogRegistry();

    // The level every record must pass before its message is built.
    LogLevelMask dynamicLevel() const { return kLogMaskAll; }

    void add(std::shared_ptr<LogSink> sink, LogLevelMask levels);
    std::vector<std::shared_ptr<LogSink>> sinks() const;

    // Synchronous: returns after every sink has written. Asynchronous: queued
    // to one background thread, so records keep their order.
    void log(LogRecord record, bool asynchronous);
    // Waits until every queued record has been written.
    void flush();

    // Tests start from an empty registry.
    void removeAllForTesting();

private:
    LogRegistry() = default;
    void writeNow(const LogRecord& record);
    void runQueue();

    struct Entry {
        std::shared_ptr<LogSink> sink;
        LogLevelMask levels;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<LogRecord> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

// Write one record synchronously, for the platform layers' own lines.
void logPlatformRecord(LogFlag flag, const QString& file, const QString& function, const QString& message);
void logPlatformError(const QString& file, const QString& function, const QString& message);
// The same at the info level, for facts of the desktop worth one line.
void logPlatformInfo(const QString& file, const QString& function, const QString& message);

}  // namespace Platform
