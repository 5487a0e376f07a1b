#pragma once

#include "Platform/Log/LogRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace ZarnTest {

// Keeps every log record written while it is registered, for tests that check
// a component's lines.
class LogCapture : public Platform::LogSink {
public:
    // Registers a new capture for every level with the shared registry.
    static std::shared_ptr<LogCapture> install();

    void write(const Platform::LogRecord& record) override;
    void clear();

    QList<Platform::LogRecord> records() const;
    // The messages at `flag` whose source file (without folder and extension)
    // is `file`; every file when empty.
    QStringList messages(Platform::LogFlag flag, const QString& file = {}) const;
    // How many messages at `flag` begin with `prefix`.
    qsizetype count(Platform::LogFlag flag, const QString& prefix) const;

private:
    mutable std::mutex mutex_;
    QList<Platform::LogRecord> records_;
};

}  // namespace ZarnTest
