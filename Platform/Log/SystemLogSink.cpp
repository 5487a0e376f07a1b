/*
 * Formats log records as syslog lines and sends them over a Unix datagram socket that is opened on
 * first use. write() needs a formatter set beforehand; it then makes sure of the connection,
 * builds the text and sends it. One mutex covers the formatter and the descriptor, so
 * setFormatter() and write() may run on different threads. A failed send closes the descriptor,
 * and the following write() connects again.
 */
#include "SystemLogSink.h"

#include "Platform/BuildSettings.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {
constexpr int kFacilityUser = 1;
constexpr qsizetype kMaximumDatagram = 8192;
}  // namespace

std::shared_ptr<SystemLogSink> SystemLogSink::shared()
{
    static std::shared_ptr<SystemLogSink> sink(new SystemLogSink());
    return sink;
}

SystemLogSink::SystemLogSink() = default;

SystemLogSink::~SystemLogSink()
{
    if (fd_ >= 0) ::close(fd_);
}

void SystemLogSink::setFormatter(std::unique_ptr<LogFormatter> formatter)
{
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

int SystemLogSink::severityFor(unsigned flag)
{
    // Syslog severities: 3 is error, 4 warning, 6 informational and 7 debug, which also takes any
    // flag not listed.
    switch (flag) {
    case static_cast<unsigned>(LogFlag::error): return 3;
    case static_cast<unsigned>(LogFlag::warning): return 4;
    case static_cast<unsigned>(LogFlag::info): return 6;
    default: return 7;
    }
}

// Called with mutex_ held, since it reads and sets fd_.
bool SystemLogSink::connectSocket()
{
    if (fd_ >= 0) return true;
    QByteArray path = qgetenv("ZARN_SYSLOG_SOCKET");
    if (path.isEmpty()) path = "/dev/log";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address supplies.
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SystemLogSink::write(const LogRecord& record)
{
    std::lock_guard lock(mutex_);
    if (!formatter_ || !connectSocket()) return;
    const QByteArray identity = BuildSettings::appName().toLower().toUtf8();
    // The priority is facility times eight plus severity: a warning gives 1 * 8 + 4, so the line
    // starts with "<12>".
    QByteArray datagram = "<" + QByteArray::number(kFacilityUser * 8 + severityFor(record.flag)) + ">" + identity +
                          "[" + QByteArray::number(static_cast<qint64>(::getpid())) + "]: " +
                          formatter_->format(record).toUtf8();
    datagram.truncate(kMaximumDatagram);
    if (::send(fd_, datagram.constData(), static_cast<size_t>(datagram.size()), MSG_NOSIGNAL) < 0) {
        // The listener restarted or went away: reconnect on the next record.
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace Platform
