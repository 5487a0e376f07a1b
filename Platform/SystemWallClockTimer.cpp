/*
 * Runs a one-shot timer towards a wall-clock deadline. start() keeps the deadline and
 * armNextStep() sets the next wake-up, on the kernel timer or, once that has failed, on a QTimer.
 * stepReached() then either arms another step or emits timeout(). A clock jump or a failing kernel
 * timer leads back to armNextStep() with the same deadline, and the change to the QTimer is not
 * undone.
 */
#include "SystemWallClockTimer.h"

#include "FileSystemError.h"
#include "Log/LogRegistry.h"
#include "RealtimeTimerFd.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace Platform {

namespace {

void logTimerWarning(const QString& function, const QString& message)
{
    logPlatformRecord(LogFlag::warning, QStringLiteral("SystemWallClockTimer"), function, message);
}


}  // namespace

// With a span of 1000 at time 5000, a deadline of 5800 is armed as it is, while 7500 gives a step
// at 6000 that does not reach it. A deadline already past is returned unchanged.
WallClockArming nextWallClockArming(qint64 deadlineMSecs, qint64 nowMSecs, qint64 maxSpanMSecs)
{
    constexpr qint64 latest = std::numeric_limits<qint64>::max();
    // The test subtracts so that the sum is never formed where it would overflow.
    const qint64 limit = nowMSecs > latest - maxSpanMSecs ? latest : nowMSecs + maxSpanMSecs;
    if (deadlineMSecs <= limit) return {deadlineMSecs, true};
    return {limit, false};
}

SystemWallClockTimer::SystemWallClockTimer(QObject* parent) : SystemWallClockTimer(defaultMaxArmingSpan, parent) {}

// A span of zero would make every step due at once and spin until the deadline, hence at least 1
// ms. The upper bound, 1728000000 ms, fits an int.
SystemWallClockTimer::SystemWallClockTimer(std::chrono::milliseconds maxArmingSpan, QObject* parent)
    : WallClockTimer(parent), maxArmingSpanMSecs_(std::clamp<qint64>(maxArmingSpan.count(), 1, defaultMaxArmingSpan.count()))
{
    timerFd_ = new RealtimeTimerFd(this);
    if (!timerFd_->isValid()) {
        switchToFallback(QStringLiteral("Couldn't create a wall-clock timer (%1)").arg(systemErrorText(timerFd_->creationError())));
        return;
    }
    connect(timerFd_, &RealtimeTimerFd::expired, this, &SystemWallClockTimer::stepReached);
    // The kernel dropped the timer because the wall clock moved: the same
    // deadline, measured on the new clock.
    connect(timerFd_, &RealtimeTimerFd::clockSet, this, [this] {
        if (active_) armNextStep();
    });
    connect(timerFd_, &RealtimeTimerFd::failed, this, [this](int error) {
        switchToFallback(QStringLiteral("Couldn't read the wall-clock timer (%1)").arg(systemErrorText(error)));
        if (active_) armNextStep();
    });
}

SystemWallClockTimer::~SystemWallClockTimer() = default;

// Only prepares the QTimer; a caller with a deadline pending has to arm it, as armNextStep() and
// the failure handler do.
void SystemWallClockTimer::switchToFallback(const QString& reason)
{
    logTimerWarning(QStringLiteral("SystemWallClockTimer"),
                    reason + QStringLiteral("; counting with a monotonic timer, which misses suspends and clock changes"));
    if (timerFd_) {
        // Possibly inside one of its own signals: let it finish first.
        timerFd_->disconnect(this);
        timerFd_->deleteLater();
        timerFd_ = nullptr;
    }
    fallback_ = new QTimer(this);
    fallback_->setSingleShot(true);
    fallback_->setTimerType(Qt::PreciseTimer);
    connect(fallback_, &QTimer::timeout, this, &SystemWallClockTimer::stepReached);
}

void SystemWallClockTimer::start(const QDateTime& deadline)
{
    if (!deadline.isValid()) {
        logTimerWarning(QStringLiteral("start(_:)"), QStringLiteral("An invalid deadline never comes; the timer stays stopped"));
        stop();
        return;
    }
    deadlineMSecs_ = deadline.toMSecsSinceEpoch();
    active_ = true;
    armNextStep();
}

void SystemWallClockTimer::stop()
{
    active_ = false;
    if (timerFd_) timerFd_->disarm();
    if (fallback_) fallback_->stop();
}

void SystemWallClockTimer::armNextStep()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const WallClockArming step = nextWallClockArming(deadlineMSecs_, now, maxArmingSpanMSecs_);
    stepReachesDeadline_ = step.reachesDeadline;
    if (timerFd_) {
        const int error = timerFd_->arm(step.atMSecs);
        if (error == 0) return;
        // Falls through to the QTimer, so the step that could not be armed is still counted by
        // this same call.
        switchToFallback(QStringLiteral("Couldn't arm the wall-clock timer (%1)").arg(systemErrorText(error)));
    }
    // Never more than the arming span, which fits QTimer's int milliseconds.
    fallback_->start(std::chrono::milliseconds(qMax<qint64>(0, step.atMSecs - now)));
}

void SystemWallClockTimer::stepReached()
{
    if (!active_) return;  // stopped or replaced after the expiry was queued
    // A deadline 50 days ahead takes steps of 20, 20 and 10 days by default; the first two end
    // here without a signal.
    if (!stepReachesDeadline_) {
        armNextStep();
        return;
    }
    // QTimer may come a little early; the wall clock decides.
    if (fallback_ && QDateTime::currentMSecsSinceEpoch() < deadlineMSecs_) {
        // Counts what is left, which also covers a clock set back during the count: the QTimer
        // learns of that only when a step ends.
        armNextStep();
        return;
    }
    // Cleared before the signal, so that a slot may call start() again and the timer stays active
    // for the new deadline.
    active_ = false;
    emit timeout();
}

std::unique_ptr<WallClockTimer> makeSystemWallClockTimer() { return std::make_unique<SystemWallClockTimer>(); }

WallClockTimerFactory systemWallClockTimerFactory() { return &makeSystemWallClockTimer; }

}  // namespace Platform

#include "moc_SystemWallClockTimer.cpp"
