#pragma once

#include "LogFileManager.h"
#include "LogRecord.h"

#include <functional>
#include <memory>
#include <mutex>

namespace Platform {

struct FileLoggerOptions {
    double rollingFrequencySeconds = 604800;  // 7 days
    qint64 maximumFileSize = 5242880;         // 5 MiB
    int maximumNumberOfLogFiles = 10;
    bool doNotReuseLogFiles = false;
};

// Writes formatted records to the newest file of a LogFileManager, rolling to a
// new file when the current one is too old or too large. Each record is one
// write(2) of a whole line under a lock, so lines never interleave.
class FileLogger : public LogSink {
public:
    using Clock = std::function<Timestamp()>;

    FileLogger(std::shared_ptr<LogFileManager> manager, FileLoggerOptions options,
               std::unique_ptr<LogFormatter> formatter, Clock clock = &Timestamp::now);
    ~FileLogger() override;

    void write(const LogRecord& record) override;

    std::shared_ptr<LogFileManager> fileManager() const { return manager_; }
    QString currentLogFilePath();

private:
    bool openCurrentFile(Timestamp now);
    void closeCurrentFile();
    bool currentFileIsDue(Timestamp now) const;

    std::shared_ptr<LogFileManager> manager_;
    FileLoggerOptions options_;
    std::unique_ptr<LogFormatter> formatter_;
    Clock clock_;

    std::mutex mutex_;
    int fd_ = -1;
    QString currentPath_;
    Timestamp currentCreated_;
    qint64 currentSize_ = 0;
    bool firstOpen_ = true;
};

}  // namespace Platform
