/*
 * Decides when the wallpaper changes by itself, and runs the change through the apply coordinator.
 * The plan is runtime_.nextRun; scheduleNextRun() turns it into a timer, whose timeout goes
 * through reevaluateOverdueWork() to runScheduledChange() and performScheduledRun(), which records
 * the outcome and plans again. While the screen sleeps, a recheck timer takes the place of the
 * planned one. task_ holds the one pending timer or the token of the running change, so replacing
 * it cancels what was there. Methods that move the plan follow one order: alter the state,
 * persist, notify, schedule.
 */
#include "WallpaperAutomationCoordinator.h"

#include "AutomationSchedule.h"
#include "WallpaperApplyCoordinator.h"
#include "WallpaperFailureSentence.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include "Platform/UserDefaults.h"

#include <QPointer>

#include <limits>

namespace ZarnKit {

namespace {

// The record stored under `key`; none when there is none or it does not decode.
template <typename Record>
std::optional<Record> storedRecord(const Platform::UserDefaults& defaults, const char* key)
{
    // A value of any other type is treated like a missing one, so the constructor falls back to
    // its defaults.
    const QVariant value = defaults.object(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    try {
        return Platform::Json::decode<Record>(value.toByteArray());
    } catch (const Platform::Json::DecodingError&) {
        return std::nullopt;
    }
}

// Rounded up to the millisecond, so that a timer never ends before the instant it waits for.
QDateTime deadlineFor(Platform::Timestamp instant)
{
    QDateTime deadline = instant.toDateTime();
    // If the conversion turns 10.0004 s into 10.000 s, the deadline becomes 10.001 s. A timer that
    // ended early would find isDue() false and have to be planned again.
    if (Platform::Timestamp::fromDateTime(deadline) < instant) deadline = deadline.addMSecs(1);
    return deadline;
}

int clampedToInt(qint64 value)
{
    // A count of 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a negative number.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

WallpaperAutomationPreferences WallpaperAutomationCoordinator::defaultPreferences()
{
    // Switched off, so a launch without a stored record plans nothing until update() enables it.
    return WallpaperAutomationPreferences(false, WallpaperSource::random, WallpaperRotationInterval::sixHours,
                                          DisplayTarget::allDisplays());
}

WallpaperAutomationCoordinator::WallpaperAutomationCoordinator(WallpaperApplyCoordinator& applyCoordinator,
                                                               Platform::UserDefaults& userDefaults, Clock now,
                                                               std::shared_ptr<ScreenPowerObserving> screenPower,
                                                               Platform::WallClockTimerFactory timers,
                                                               Platform::SystemClockEvents* clockEvents, QObject* parent)
    : QObject(parent),
      applyCoordinator_(applyCoordinator),
      userDefaults_(userDefaults),
      now_(std::move(now)),
      screenPower_(std::move(screenPower)),
      timers_(std::move(timers)),
      clockEvents_(clockEvents),
      preferences_(storedRecord<WallpaperAutomationPreferences>(userDefaults, kPreferencesKey).value_or(defaultPreferences())),
      runtime_(storedRecord<WallpaperAutomationRuntimeStatus>(userDefaults, kRuntimeKey).value_or(WallpaperAutomationRuntimeStatus{}))
{
    Q_ASSERT(now_ && screenPower_ && timers_);
}

WallpaperAutomationCoordinator::~WallpaperAutomationCoordinator()
{
    cancelTask();
}

void WallpaperAutomationCoordinator::start()
{
    if (hasStarted_) return;
    hasStarted_ = true;

    // Queued, like a notification handler that starts a task: the look happens
    // after whoever changed the clock has returned.
    if (clockEvents_) {
        connect(clockEvents_, &Platform::SystemClockEvents::clockChanged, this,
                &WallpaperAutomationCoordinator::reevaluateOverdueWork, Qt::QueuedConnection);
        connect(clockEvents_, &Platform::SystemClockEvents::timeZoneChanged, this,
                &WallpaperAutomationCoordinator::reevaluateOverdueWork, Qt::QueuedConnection);
    }
    // The power object is shared and may outlive the coordinator with these callbacks still set;
    // the guarded pointer turns them into no-ops then.
    const QPointer<WallpaperAutomationCoordinator> self(this);
    screenPower_->setOnScreenSleep([self] {
        if (self) self->handleScreenSleep();
    });
    screenPower_->setOnScreenWake([self] {
        if (self) self->handleScreenWake();
    });
    // Started once both callbacks are set, so that no early report is lost. The state is read
    // afterwards because the callbacks tell only of changes, not of a screen that is asleep
    // already.
    screenPower_->start();
    isScreenSleeping_ = !screenPower_->isScreenAwake();

    // A change that fell due while the program was not running is planned one
    // full interval after the launch, not made now.
    if (preferences_.isEnabled) {
        const Platform::Timestamp t = now();
        // With a six-hour interval, a date of 08:00 found at 09:30 moves to 15:30, while a date of
        // 11:00 is kept.
        if (!runtime_.nextRun || *runtime_.nextRun <= t) {
            runtime_.nextRun = t.addingSeconds(duration(preferences_.interval));
            persist();
        }
    }
    // Sent even when nothing moved, so the state handler receives the loaded state once at launch.
    notify();
    scheduleNextRun();
}

void WallpaperAutomationCoordinator::update(const WallpaperAutomationPreferences& preferences)
{
    if (preferences == preferences_) return;
    // Kept for the comparison below, which needs the interval and switch from before the
    // overwrite.
    const WallpaperAutomationPreferences old = preferences_;
    preferences_ = preferences;

    if (!preferences.isEnabled) {
        runtime_.nextRun.reset();
    } else if (!(old.isEnabled && runtime_.nextRun && old.interval == preferences.interval)) {
        // Switched on, a new interval, or no date yet; a new source or display keeps the plan.
        runtime_.nextRun = now().addingSeconds(duration(preferences.interval));
    }
    persist();
    notify();
    // This also cancels a change in flight, even when only the source or display is new;
    // performScheduledRun() still records how that change ended.
    scheduleNextRun();
}

void WallpaperAutomationCoordinator::reevaluateOverdueWork()
{
    if (preferences_.isEnabled) {
        // The running change plans the next one when it finishes, so a timer or clock event has
        // nothing to do here.
        if (isScheduledRunInFlight_) return;
        if (!isAwake()) {
            waitForScreenWake();
        } else if (isDue()) {
            runScheduledChange();
        } else {
            // Not due yet, for instance after the clock was set back: the timer is built anew for
            // the same date.
            scheduleNextRun();
        }
        return;
    }
    cancelTask();
    if (runtime_.isWaitingForScreen) {
        runtime_.isWaitingForScreen = false;
        notify();
    }
}

void WallpaperAutomationCoordinator::recordManualSuccess()
{
    runtime_.lastSuccess = now();
    runtime_.lastFailure.reset();
    runtime_.consecutiveFailures = 0;
    // A manual change restarts the interval.
    if (preferences_.isEnabled) runtime_.nextRun = now().addingSeconds(duration(preferences_.interval));
    persist();
    notify();
    scheduleNextRun();
}

void WallpaperAutomationCoordinator::recordManualFailure(const QString& message)
{
    // Neither the failure count nor the plan is touched, so a failed manual change does not delay
    // the automatic ones.
    runtime_.lastFailure = message;
    persist();
    notify();
}

Platform::Timestamp WallpaperAutomationCoordinator::now() const
{
    return Platform::Timestamp::fromDateTime(now_());
}

bool WallpaperAutomationCoordinator::isAwake() const
{
    // Both must agree. The flag remembers a reported sleep, also one of the machine, until a wake
    // is handled; the fresh reading catches a sleep not yet reported.
    return !isScreenSleeping_ && screenPower_->isScreenAwake();
}

bool WallpaperAutomationCoordinator::isDue() const
{
    return runtime_.nextRun && *runtime_.nextRun <= now();
}

void WallpaperAutomationCoordinator::notify()
{
    if (onStateChange_) onStateChange_(preferences_, runtime_);
}

void WallpaperAutomationCoordinator::cancelTask()
{
    // Emptied first, so a timeout that still arrives from the old timer no longer matches task_
    // and is ignored.
    PendingTask task = std::exchange(task_, PendingTask{});
    if (task.timer) {
        task.timer->stop();
        // Later: this may run inside the timer's own timeout.
        task.timer.release()->deleteLater();
    }
    if (task.change) {
        // From the event loop, as a cancelled task resumes: the running change
        // ends after the caller (a re-plan, or the destructor) has finished,
        // never inside it.
        const Platform::CancellationToken change = *task.change;
        // The context is the token's own state, not the coordinator, so the cancellation is still
        // delivered when this was called from the destructor. The lambda's copy keeps the token
        // alive until then.
        QMetaObject::invokeMethod(
            change.state(), [change] { change.cancel(); }, Qt::QueuedConnection);
    }
}

void WallpaperAutomationCoordinator::startTimer(Platform::Timestamp deadline, std::function<void()> onTimeout)
{
    std::unique_ptr<Platform::WallClockTimer> timer = timers_();
    Platform::WallClockTimer* const started = timer.get();
    // `this` as the context: the connection ends with the coordinator.
    connect(started, &Platform::WallClockTimer::timeout, this, [this, started, onTimeout = std::move(onTimeout)] {
        if (task_.timer.get() != started) return;  // cancelled or replaced meanwhile
        // This may cancel or replace the very timer that is firing. Its deletion is deferred, so
        // the lambda and what it captured last until the call returns.
        onTimeout();
    });
    // Stored before the start, because the timeout handler accepts only the timer found in task_.
    task_.timer = std::move(timer);
    started->start(deadlineFor(deadline));
}

void WallpaperAutomationCoordinator::scheduleNextRun()
{
    // Drops the earlier timer or change first, so two plans are not pending together.
    cancelTask();
    if (!preferences_.isEnabled || !runtime_.nextRun) {
        setWaitingForScreen(false);
        return;
    }
    if (!isAwake()) {
        waitForScreenWake();
        return;
    }
    setWaitingForScreen(false);
    const Platform::Timestamp planned = *runtime_.nextRun;
    startTimer(planned, [this, planned] {
        // A date moved meanwhile was planned anew by whoever moved it.
        if (runtime_.nextRun == planned) reevaluateOverdueWork();
    });
}

void WallpaperAutomationCoordinator::runScheduledChange()
{
    if (isScheduledRunInFlight_) return;
    if (!isAwake()) {
        waitForScreenWake();
        return;
    }
    setWaitingForScreen(false);
    // Set before the run is queued, so a second trigger arriving before it begins is turned away.
    isScheduledRunInFlight_ = true;
    // Must come before the new token is stored, or it would cancel the change about to start.
    cancelTask();
    // The running change is the pending task: a re-plan cancels it through this token.
    const Platform::CancellationToken cancellation;
    task_.change = cancellation;
    QMetaObject::invokeMethod(
        this, [this, cancellation] { performScheduledRun(cancellation); }, Qt::QueuedConnection);
}

QCoro::Task<> WallpaperAutomationCoordinator::performScheduledRun(Platform::CancellationToken cancellation)
{
    // The coordinator can be destroyed while the change is awaited. The pointer lives in the
    // coroutine, so it can be tested afterwards without touching a member.
    const QPointer<WallpaperAutomationCoordinator> self(this);
    // Where the picture goes, as the books name it.
    const DisplayTarget chosen = preferences_.displayTarget;
    // Worked out before the wait, since update() may replace the preferences meanwhile and the
    // success must name the target the change was started with.
    const DisplayTarget target = applyCoordinator_.targetFor(chosen);
    std::optional<WallpaperApplyResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<WallpaperApplyResult> change = applyCoordinator_.apply(preferences_.source, chosen, cancellation);
        result = co_await std::move(change);
    } catch (...) {
        // Only kept here; it is handled after the check that the coordinator still exists.
        failure = std::current_exception();
    }
    if (!self) co_return;

    // Whatever the change returned decides, also when a re-plan cancelled it meanwhile.
    if (result) {
        const Platform::Timestamp t = now();
        runtime_.lastSuccess = t;
        runtime_.lastFailure.reset();
        runtime_.consecutiveFailures = 0;
        runtime_.nextRun = AutomationSchedule::nextSuccessDate(t, preferences_.interval);
        if (onApplySuccess_) onApplySuccess_(t, *result, preferences_.source, target);
        ZarnAnalytics::logMacAutoChange(preferences_.source, preferences_.interval, target,
                                        clampedToInt(result->failedDisplays().size()));
    } else {
        // A cancelled change that threw arrives here too and counts as a failure.
        runtime_.lastFailure = wallpaperFailureSentence(failure);
        if (runtime_.consecutiveFailures < std::numeric_limits<qint64>::max()) ++runtime_.consecutiveFailures;
        try {
            // Rethrown to reach the exception as a std::exception for the analytics; anything else
            // is wrapped in a SimpleError with its description.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            ZarnAnalytics::logMacAutoChangeFailed(preferences_.source, error, clampedToInt(runtime_.consecutiveFailures));
        } catch (...) {
            ZarnAnalytics::logMacAutoChangeFailed(preferences_.source,
                                                  Platform::SimpleError(Platform::describeCurrentException(failure)),
                                                  clampedToInt(runtime_.consecutiveFailures));
        }
        // The count is already raised, so the first failure after a success is planned with 1.
        runtime_.nextRun =
            AutomationSchedule::nextFailureDate(now(), preferences_.interval, runtime_.consecutiveFailures);
    }
    persist();
    notify();
    // The change is over, so cancelling its token in here has nothing left to stop.
    scheduleNextRun();
    // Cleared last, so a state handler that triggers a re-evaluation from notify() cannot start a
    // second run before this one is recorded and planned.
    isScheduledRunInFlight_ = false;
}

void WallpaperAutomationCoordinator::waitForScreenWake()
{
    setWaitingForScreen(true);
    cancelTask();
    startTimer(now().addingSeconds(kScreenRecheckInterval), [this] {
        // Asks the source directly instead of isAwake(): that also needs isScreenSleeping_ to be
        // false, and only handleScreenWake() clears it. With isAwake(), a missed wake report would
        // keep this recheck going without end.
        if (screenPower_->isScreenAwake()) {
            handleScreenWake();
        } else {
            waitForScreenWake();
        }
    });
}

void WallpaperAutomationCoordinator::handleScreenSleep()
{
    isScreenSleeping_ = true;
    // The flag set above is enough: when the change ends, scheduleNextRun() sees the sleep and
    // waits for the wake.
    if (isScheduledRunInFlight_) return;  // the running change goes on
    if (preferences_.isEnabled) {
        waitForScreenWake();
        return;
    }
    cancelTask();
    setWaitingForScreen(false);
}

void WallpaperAutomationCoordinator::handleScreenWake()
{
    isScreenSleeping_ = false;
    // The plan is left alone, because the change in flight sets the next date itself.
    if (isScheduledRunInFlight_) {
        if (runtime_.isWaitingForScreen) {
            runtime_.isWaitingForScreen = false;
            notify();
        }
        return;
    }
    cancelTask();
    if (!preferences_.isEnabled) {
        setWaitingForScreen(false);
        return;
    }
    const Platform::Timestamp t = now();
    // With a six-hour interval, a date of 03:00 met by a wake at 08:00 moves to 14:00; a date of
    // 10:00 stays, and only the waiting mark is cleared.
    if (!runtime_.nextRun || *runtime_.nextRun <= t) {
        // What fell due while the screens slept is planned one full interval after the wake.
        runtime_.nextRun = t.addingSeconds(duration(preferences_.interval));
        persist();
        // Set directly, not through setWaitingForScreen(), so the new date and the cleared mark
        // reach the handler in one notification.
        runtime_.isWaitingForScreen = false;
        notify();
    } else if (runtime_.isWaitingForScreen) {
        runtime_.isWaitingForScreen = false;
        notify();
    }
    scheduleNextRun();
}

void WallpaperAutomationCoordinator::persist()
{
    // Both records, always together; one that cannot be encoded is skipped.
    try {
        userDefaults_.set(QString::fromLatin1(kPreferencesKey), Platform::Json::encode(preferences_));
    } catch (const Platform::Json::EncodingError&) {
    }
    // Has its own try block, so a failure to encode the preferences does not keep the runtime
    // record from being stored.
    try {
        userDefaults_.set(QString::fromLatin1(kRuntimeKey), Platform::Json::encode(runtime_));
    } catch (const Platform::Json::EncodingError&) {
    }
}

void WallpaperAutomationCoordinator::setWaitingForScreen(bool waiting)
{
    // Repeated rechecks during one sleep pass through here, and the handler hears only of the
    // first.
    if (runtime_.isWaitingForScreen == waiting) return;
    runtime_.isWaitingForScreen = waiting;
    notify();
}

}  // namespace ZarnKit

#include "moc_WallpaperAutomationCoordinator.cpp"
