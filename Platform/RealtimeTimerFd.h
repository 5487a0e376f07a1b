#pragma once

#include <QObject>
#include <QtGlobal>

#include <sys/types.h>

class QSocketNotifier;

namespace Platform {

// What one read of a timer descriptor told.
enum class TimerFdReadOutcome {
    expired,   // the armed time came (8 bytes: the expiry count)
    clockSet,  // ECANCELED: the wall clock jumped (set, or the machine resumed)
    nothing,   // EAGAIN/EINTR: a spurious wake-up, e.g. the timer was re-armed meanwhile
    failed,    // anything else; the descriptor is of no further use
};
TimerFdReadOutcome classifyTimerFdRead(ssize_t bytesRead, int error);

// An absolute CLOCK_REALTIME timerfd under a QSocketNotifier, armed with
// TFD_TIMER_CANCEL_ON_SET. Because it counts wall-clock time it also counts
// the time the machine spends suspended, which QTimer (monotonic) does not.
// A child of the object that uses it.
class RealtimeTimerFd final : public QObject {
    Q_OBJECT

public:
    explicit RealtimeTimerFd(QObject* parent);
    ~RealtimeTimerFd() override;

    // False when timerfd_create failed (e.g. EMFILE); creationError() tells why.
    bool isValid() const { return fd_ >= 0; }
    int creationError() const { return creationError_; }

    // Arms for an absolute time in milliseconds since 1970; a time that has
    // passed expires at once (reported from the event loop). The kernel
    // silently cuts times beyond 2262 to "never". Returns errno, 0 on success.
    int arm(qint64 atMSecsSinceEpoch);
    void disarm();

    // Acts on the result of read(2) on the descriptor. The notifier calls it;
    // tests feed it the results they cannot cause (a set clock needs
    // CAP_SYS_TIME and would change the machine's time).
    void handleRead(ssize_t bytesRead, int error);

signals:
    void expired();
    void clockSet();
    void failed(int error);

private:
    void readReady();

    int fd_ = -1;
    int creationError_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace Platform
