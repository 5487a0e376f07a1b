/*
 * Keeps log records in memory so that tests can query them. write() appends under a mutex, since
 * records may come from other threads while a test reads. messages() and count() filter a copy
 * taken by records(), so the lock is not held while they work.
 */
#include "LogCapture.h"

#include "Platform/Log/LogRegistry.h"

#include <QFileInfo>

namespace ZarnTest {

std::shared_ptr<LogCapture> LogCapture::install()
{
    auto capture = std::make_shared<LogCapture>();
    Platform::LogRegistry::shared().add(capture, Platform::kLogMaskAll);
    return capture;
}

void LogCapture::write(const Platform::LogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

void LogCapture::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

QList<Platform::LogRecord> LogCapture::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

QStringList LogCapture::messages(Platform::LogFlag flag, const QString& file) const
{
    QStringList result;
    for (const Platform::LogRecord& record : records()) {
        if (record.flag != Platform::maskOf(flag)) continue;
        // completeBaseName() drops only the last extension: "src/Foo.test.cpp" is matched by
        // "Foo.test".
        if (!file.isEmpty() && QFileInfo(record.file).completeBaseName() != file) continue;
        result << record.message;
    }
    return result;
}

qsizetype LogCapture::count(Platform::LogFlag flag, const QString& prefix) const
{
    qsizetype n = 0;
    for (const QString& message : messages(flag))
        if (message.startsWith(prefix)) ++n;
    return n;
}

}  // namespace ZarnTest
