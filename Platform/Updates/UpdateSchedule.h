#pragma once

#include "Platform/WallClockTimer.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace Platform {

class NetworkPathMonitor;
class UpdateSettings;

// When the next background update check is due: one interval after the last
// completed check, never sooner than a few minutes after the schedule began,
// and not again within the retry delay of a check that did not complete.
// Counted in wall-clock time, so a machine that slept past the time checks
// once when it wakes, not once per missed interval. While the network path
// is known to be down a due check waits for it to come back. Main thread.
class UpdateSchedule : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::minutes kFirstCheckDelay{5};
    static constexpr std::chrono::minutes kRetryDelay{60};

    struct Clock {
        std::function<QDateTime()> now;
        WallClockTimerFactory makeTimer;
    };

    // `pathMonitor` may be null (no network information: every path counts
    // as up); a monitor that is not started yet is started by begin().
    UpdateSchedule(UpdateSettings& settings, Clock clock, NetworkPathMonitor* pathMonitor,
                   std::chrono::milliseconds firstCheckDelay = kFirstCheckDelay, QObject* parent = nullptr);
    ~UpdateSchedule() override;

    // From now on checks come; before, none is planned.
    void begin();
    bool hasBegun() const { return begun_; }
    // A background check ran, whatever its outcome.
    void noteAttempt();
    // Plans the next check again (after a check, or a change of the settings).
    void replan();
    // Invalid when none is planned (automatic checks off, or not begun).
    QDateTime nextCheckDate() const { return next_; }
    bool isWaitingForNetwork() const { return waitingForNetwork_; }

signals:
    void checkDue();

private:
    void timerFired();
    bool networkIsDown() const;

    UpdateSettings& settings_;
    Clock clock_;
    NetworkPathMonitor* pathMonitor_;
    std::chrono::milliseconds firstCheckDelay_;
    std::unique_ptr<WallClockTimer> timer_;
    bool begun_ = false;
    bool waitingForNetwork_ = false;
    QDateTime earliest_;
    QDateTime lastAttempt_;
    QDateTime next_;
};

}  // namespace Platform
