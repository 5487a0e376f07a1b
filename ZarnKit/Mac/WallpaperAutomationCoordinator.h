#pragma once

#include "DisplayTarget.h"
#include "ScreenPowerObserving.h"
#include "WallpaperApplyResult.h"
#include "WallpaperAutomationPreferences.h"
#include "WallpaperAutomationRuntimeStatus.h"
#include "WallpaperSource.h"

#include "Platform/Cancellation.h"
#include "Platform/Timestamp.h"
#include "Platform/WallClockTimer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class UserDefaults;
}

namespace ZarnKit {

class WallpaperApplyCoordinator;

// Owns the schedule of automatic wallpaper changes: keeps the preferences and
// the runtime status in the settings, plans the next change with one pending
// task, makes a due change through the apply coordinator, backs off after
// failures, and holds changes back while the screens sleep.
//
// A change that fell due while the program was not running, or while the
// screens slept, is not made at launch or at wake but planned one interval
// later. An overdue change is made at once only when the menu asks
// (`reevaluateOverdueWork`), when the system clock or the time zone changes,
// or when the planned timer ends.
//
// Main thread only. Nothing polls: the one pending task is either a
// wall-clock timer (the plan, or the 600-second look at sleeping screens) or
// the running change; the timers hold the coordinator weakly and end with it.
//
// Writes no log lines; each scheduled change sends the usage event
// "mac_auto_change" or "mac_auto_change_failed".
class WallpaperAutomationCoordinator : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using StateChangeHandler =
        std::function<void(const WallpaperAutomationPreferences&, const WallpaperAutomationRuntimeStatus&)>;
    // When the change finished, what it did, and the source and target it was made for.
    using ApplySuccessHandler =
        std::function<void(Platform::Timestamp, const WallpaperApplyResult&, WallpaperSource, const DisplayTarget&)>;

    static constexpr const char* kPreferencesKey = "ZarnMacAutomationPreferences";
    static constexpr const char* kRuntimeKey = "ZarnMacAutomationRuntimeStatus";
    // How often sleeping screens are looked at again, in seconds.
    static constexpr double kScreenRecheckInterval = 600;

    // Off, random, every six hours, all displays.
    static WallpaperAutomationPreferences defaultPreferences();

    // Reads both records from `userDefaults` (the defaults or a fresh status
    // when one is absent or does not decode); writes and observes nothing yet.
    //
    // The system's sources come in here and only here: the program's wiring
    // passes the system clock (QDateTime::currentDateTimeUtc), the screen
    // power monitor, the wall-clock timers that keep time across a suspend
    // and the system's clock-change events. Tests pass fakes.
    // `applyCoordinator`, `userDefaults` and `clockEvents` must outlive the
    // coordinator; `clockEvents` may be null (no clock events).
    WallpaperAutomationCoordinator(WallpaperApplyCoordinator& applyCoordinator, Platform::UserDefaults& userDefaults,
                                   Clock now, std::shared_ptr<ScreenPowerObserving> screenPower,
                                   Platform::WallClockTimerFactory timers, Platform::SystemClockEvents* clockEvents,
                                   QObject* parent = nullptr);
    ~WallpaperAutomationCoordinator() override;

    const WallpaperAutomationPreferences& preferences() const { return preferences_; }
    const WallpaperAutomationRuntimeStatus& runtime() const { return runtime_; }

    // Called after every change of the preferences or the status.
    const StateChangeHandler& onStateChange() const { return onStateChange_; }
    void setOnStateChange(StateChangeHandler handler) { onStateChange_ = std::move(handler); }
    // Called after each successful scheduled change.
    const ApplySuccessHandler& onApplySuccess() const { return onApplySuccess_; }
    void setOnApplySuccess(ApplySuccessHandler handler) { onApplySuccess_ = std::move(handler); }

    // Observes the clock events and the screens, plans the next change and
    // notifies once. A second call does nothing.
    void start();
    // New preferences from the settings or the menu. Equal ones change nothing.
    void update(const WallpaperAutomationPreferences& preferences);
    // Makes an overdue change now; the menu calls it each time it opens.
    void reevaluateOverdueWork();
    // After every successful manual change: resets the failures and restarts the interval.
    void recordManualSuccess();
    // After every failed manual change: only the message is kept.
    void recordManualFailure(const QString& message);

private:
    // The one pending task: a timer, or the running change.
    struct PendingTask {
        std::unique_ptr<Platform::WallClockTimer> timer;
        std::optional<Platform::CancellationToken> change;
    };

    Platform::Timestamp now() const;
    bool isAwake() const;
    bool isDue() const;
    void notify();
    void cancelTask();
    void startTimer(Platform::Timestamp deadline, std::function<void()> onTimeout);

    void scheduleNextRun();
    void runScheduledChange();
    QCoro::Task<> performScheduledRun(Platform::CancellationToken cancellation);
    void waitForScreenWake();
    void handleScreenSleep();
    void handleScreenWake();
    void persist();
    void setWaitingForScreen(bool waiting);

    WallpaperApplyCoordinator& applyCoordinator_;
    Platform::UserDefaults& userDefaults_;
    const Clock now_;
    const std::shared_ptr<ScreenPowerObserving> screenPower_;
    const Platform::WallClockTimerFactory timers_;
    Platform::SystemClockEvents* const clockEvents_;

    StateChangeHandler onStateChange_;
    ApplySuccessHandler onApplySuccess_;
    WallpaperAutomationPreferences preferences_;
    WallpaperAutomationRuntimeStatus runtime_;
    PendingTask task_;
    bool hasStarted_ = false;
    bool isScheduledRunInFlight_ = false;
    bool isScreenSleeping_ = false;
};

}  // namespace ZarnKit
