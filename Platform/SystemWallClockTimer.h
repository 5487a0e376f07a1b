#pragma once

#include "WallClockTimer.h"

#include <QtGlobal>

#include <chrono>
#include <memory>

class QTimer;

namespace Platform {

class RealtimeTimerFd;

// One arming of a timer on the way to a deadline: at most `maxSpan` ahead of
// now, so that a deadline beyond what the timer can hold is reached in steps
// and never early. Times are milliseconds since 1970.
struct WallClockArming {
    qint64 atMSecs = 0;
    bool reachesDeadline = true;  // false: arm again when this step comes

    friend bool operator==(const WallClockArming&, const WallClockArming&) = default;
};
WallClockArming nextWallClockArming(qint64 deadlineMSecs, qint64 nowMSecs, qint64 maxSpanMSecs);

// The WallClockTimer of this system: an absolute CLOCK_REALTIME timerfd, so
// it fires on time after a suspend without help from logind. When the wall
// clock jumps (set, or the machine resumed) the kernel cancels the timer and
// it re-arms for the same deadline on the new clock, firing at once when the
// jump passed it. It emits nothing for the jump itself: telling about that is
// SystemClockMonitor's work.
//
// Where no timerfd can be had (e.g. EMFILE) it logs a warning and counts the
// remaining time with a precise QTimer, which misses the time spent
// suspended and wall-clock changes.
class SystemWallClockTimer final : public WallClockTimer {
    Q_OBJECT

public:
    // Below QTimer's limit of 2^31 ms, so both ways of counting share it.
    static constexpr std::chrono::milliseconds defaultMaxArmingSpan = std::chrono::hours(24 * 20);

    explicit SystemWallClockTimer(QObject* parent = nullptr);
    explicit SystemWallClockTimer(std::chrono::milliseconds maxArmingSpan, QObject* parent = nullptr);
    ~SystemWallClockTimer() override;

    // An invalid deadline never comes: the timer stops and logs a warning.
    void start(const QDateTime& deadline) override;
    void stop() override;
    bool isActive() const override { return active_; }

private:
    void armNextStep();
    void stepReached();
    void switchToFallback(const QString& reason);

    qint64 maxArmingSpanMSecs_;
    RealtimeTimerFd* timerFd_ = nullptr;  // null once the fallback is in use
    QTimer* fallback_ = nullptr;
    qint64 deadlineMSecs_ = 0;
    bool stepReachesDeadline_ = true;
    bool active_ = false;
};

std::unique_ptr<WallClockTimer> makeSystemWallClockTimer();
// A factory for the coordinators that create their own timers.
WallClockTimerFactory systemWallClockTimerFactory();

}  // namespace Platform
