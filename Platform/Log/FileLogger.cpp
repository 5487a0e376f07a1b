#include "FileLogger.h"

#include "UnwritableLogFolder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {
// Why no file can be made in `folder`: an unnamed file tried there (it leaves
// nothing behind) meets the same refusal.
QString whyFolderTakesNoFile(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return QStringLiteral("no log file could be created there");
}
}  // namespace

FileLogger::FileLogger(std::shared_ptr<LogFileManager> manager, FileLoggerOptions options,
                       std::unique_ptr<LogFormatter> formatter, Clock clock)
    : manager_(std::move(manager)), options_(options), formatter_(std::move(formatter)), clock_(std::move(clock))
{
}

FileLogger::~FileLogger()
{
    closeCurrentFile();
}

void FileLogger::closeCurrentFile()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    currentPath_.clear();
}

bool FileLogger::currentFileIsDue(Timestamp now) const
{
    const double age = (now.microsecondsSince1970() - currentCreated_.microsecondsSince1970()) / 1e6;
    return age >= options_.rollingFrequencySeconds || currentSize_ >= options_.maximumFileSize;
}

bool FileLogger::openCurrentFile(Timestamp now)
{
    const bool mayReuse = firstOpen_ && !options_.doNotReuseLogFiles;
    firstOpen_ = false;
    if (mayReuse) {
        const auto infos = manager_->sortedLogFileInfos();
        if (!infos.isEmpty()) {
            const LogFileInfo& newest = infos.front();
            // A name ahead of the clock (it was set back) counts as made now.
            currentCreated_ = std::min(newest.creationDate, now);
            currentSize_ = newest.fileSize;
            if (!currentFileIsDue(now)) {
                fd_ = ::open(newest.filePath.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (fd_ >= 0) {
                    // A file an earlier version wrote readable by others.
                    (void)::fchmod(fd_, 0600);
                    currentPath_ = newest.filePath;
                    return true;
                }
            }
        }
    }
    const QString path = manager_->createNewLogFile(now);
    if (path.isEmpty()) {
        reportUnwritableLogFolder(manager_->logsDirectory(), whyFolderTakesNoFile(manager_->logsDirectory()));
        return false;
    }
    fd_ = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        reportUnwritableLogFolder(manager_->logsDirectory(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    currentPath_ = path;
    // The age counts by the clock, whatever time the name carries.
    currentCreated_ = now;
    currentSize_ = 0;
    manager_->deleteOldLogFiles(options_.maximumNumberOfLogFiles, currentPath_);
    return true;
}

bool FileLogger::writeAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(remaining));
        if (written < 0) {
            if (errno == EINTR) continue;
            lastFailure_ = QString::fromLocal8Bit(std::strerror(errno));
            // What reached the file ends the line it cut once writing works again.
            if (remaining < bytes.size()) lineCut_ = true;
            return false;
        }
        data += written;
        remaining -= written;
        currentSize_ += written;
    }
    return true;
}

bool FileLogger::writeLine(const QByteArray& line)
{
    if (lineCut_) {
        if (!writeAll(QByteArrayLiteral("\n"))) return false;
        lineCut_ = false;
    }
    return writeAll(line);
}

QByteArray FileLogger::droppedLinesNotice(Timestamp now) const
{
    LogRecord notice;
    notice.message = QStringLiteral("%1 log line(s) could not be written and were dropped: %2").arg(dropped_).arg(lastFailure_);
    notice.flag = maskOf(LogFlag::warning);
    notice.file = QStringLiteral("FileLogger");
    notice.function = QStringLiteral("write");
    notice.line = __LINE__;
    notice.timestamp = now;
    return formatter_->format(notice).toUtf8() + '\n';
}

void FileLogger::write(const LogRecord& record)
{
    QByteArray line = formatter_->format(record).toUtf8();
    line.append('\n');

    std::lock_guard lock(mutex_);
    const Timestamp now = clock_();
    // After the clock was set back, the file ages from the new time on.
    if (now < currentCreated_) currentCreated_ = now;
    if (fd_ >= 0 && currentFileIsDue(now)) closeCurrentFile();
    if (fd_ < 0 && !openCurrentFile(now)) {
        lastFailure_ = QStringLiteral("no log file could be opened");
        ++dropped_;
        return;
    }

    // A full disk or a failing device: the file stays (a new one would only
    // push the history out), and the lines are counted until they can be
    // written again.
    if (dropped_ > 0) {
        if (!writeLine(droppedLinesNotice(now))) {
            ++dropped_;
            return;
        }
        dropped_ = 0;
    }
    if (!writeLine(line)) ++dropped_;
    if (currentSize_ >= options_.maximumFileSize) closeCurrentFile();
}

QString FileLogger::currentLogFilePath()
{
    std::lock_guard lock(mutex_);
    return currentPath_;
}

}  // namespace Platform
