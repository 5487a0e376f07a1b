#pragma once

#include "LogRecord.h"

#include <memory>
#include <mutex>

namespace Platform {

// The system log: records go as syslog datagrams to the local syslog socket
// ("/dev/log", or the path in ZARN_SYSLOG_SOCKET), where journald or a syslog
// daemon picks them up. Without a listener records are dropped.
class SystemLogSink : public LogSink {
public:
    static std::shared_ptr<SystemLogSink> shared();
    ~SystemLogSink() override;

    void setFormatter(std::unique_ptr<LogFormatter> formatter);
    void write(const LogRecord& record) override;

    static int severityFor(unsigned flag);

private:
    SystemLogSink();
    bool connectSocket();

    std::mutex mutex_;
    std::unique_ptr<LogFormatter> formatter_;
    int fd_ = -1;
};

}  // namespace Platform
