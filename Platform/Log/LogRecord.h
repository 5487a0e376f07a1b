#pragma once

#include "Platform/Timestamp.h"

#include <QString>
#include <QVariant>
#include <cstdint>

namespace Platform {

// One bit per level, so that a sink can take any set of levels.
enum class LogFlag : unsigned {
    error = 1u << 0,
    warning = 1u << 1,
    info = 1u << 2,
    debug = 1u << 3,
    verbose = 1u << 4,
};

using LogLevelMask = unsigned;
inline constexpr LogLevelMask kLogMaskErrorWarningInfo = 0b00111;
inline constexpr LogLevelMask kLogMaskAll = 0b11111;

constexpr LogLevelMask maskOf(LogFlag flag) { return static_cast<LogLevelMask>(flag); }

struct LogRecord {
    QString message;
    unsigned flag = 0;  // a LogFlag; kept numeric so that unknown values survive
    int context = 0;
    QString file;
    QString function;
    std::uint64_t line = 0;
    QVariant tag;
    Timestamp timestamp;
};

class LogFormatter {
public:
    virtual ~LogFormatter() = default;
    virtual QString format(const LogRecord& record) const = 0;
};

// A destination of log records. Implementations write one whole record at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
    virtual void flush() {}
};

}  // namespace Platform
