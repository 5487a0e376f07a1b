#include "RealtimeTimerFd.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform {

TimerFdReadOutcome classifyTimerFdRead(ssize_t bytesRead, int error)
{
    if (bytesRead == ssize_t(sizeof(std::uint64_t))) return TimerFdReadOutcome::expired;
    if (bytesRead >= 0) return TimerFdReadOutcome::failed;
    switch (error) {
    case ECANCELED: return TimerFdReadOutcome::clockSet;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR: return TimerFdReadOutcome::nothing;
    default: return TimerFdReadOutcome::failed;
    }
}

RealtimeTimerFd::RealtimeTimerFd(QObject* parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        creationError_ = errno;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &RealtimeTimerFd::readReady);
}

RealtimeTimerFd::~RealtimeTimerFd()
{
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

int RealtimeTimerFd::arm(qint64 atMSecsSinceEpoch)
{
    if (!isValid()) return EBADF;
    itimerspec arming{};
    // A zero time would disarm and a negative one is invalid; any past time
    // expires at once, so the earliest is one nanosecond after 1970.
    if (atMSecsSinceEpoch <= 0) {
        arming.it_value.tv_nsec = 1;
    } else {
        arming.it_value.tv_sec = time_t(atMSecsSinceEpoch / 1000);
        arming.it_value.tv_nsec = long(atMSecsSinceEpoch % 1000) * 1000000L;
    }
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &arming, nullptr) != 0) return errno;
    return 0;
}

void RealtimeTimerFd::disarm()
{
    if (!isValid()) return;
    const itimerspec none{};
    ::timerfd_settime(fd_, 0, &none, nullptr);
}

void RealtimeTimerFd::readReady()
{
    std::uint64_t expirations = 0;
    const ssize_t bytesRead = ::read(fd_, &expirations, sizeof expirations);
    handleRead(bytesRead, bytesRead < 0 ? errno : 0);
}

void RealtimeTimerFd::handleRead(ssize_t bytesRead, int error)
{
    // Each signal is the last thing done: a receiver may delete the owner.
    switch (classifyTimerFdRead(bytesRead, error)) {
    case TimerFdReadOutcome::expired: emit expired(); return;
    case TimerFdReadOutcome::clockSet: emit clockSet(); return;
    case TimerFdReadOutcome::nothing: return;
    case TimerFdReadOutcome::failed:
        // Readiness is level-triggered: a descriptor that keeps failing would
        // wake the loop forever.
        if (notifier_) notifier_->setEnabled(false);
        emit failed(bytesRead < 0 ? error : EIO);
        return;
    }
}

}  // namespace Platform

#include "moc_RealtimeTimerFd.cpp"
