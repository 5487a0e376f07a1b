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
// write(2) of a whole line under a lock, so lines never interleave. A line
// that cannot be written (a full disk) is dropped and counted, and the count
// is written once writing works again; a write error never starts a new file,
// which would rotate the earlier runs' history away.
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
    // One write(2) after the other until all of `bytes` is in the file; false,
    // with the reason kept, when the file takes no more.
    bool writeAll(const QByteArray& bytes);
    bool writeLine(const QByteArray& line);
    QByteArray droppedLinesNotice(Timestamp now) const;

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
    qint64 dropped_ = 0;  // lines not written since the last one that was
    QString lastFailure_;
    bool lineCut_ = false;  // the file ends inside a line
};

}  // namespace Platform
