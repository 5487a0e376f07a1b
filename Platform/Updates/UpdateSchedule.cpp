/*
 * Plans one background check at a time and emits checkDue() when its time has come. begin() must
 * run first: it makes the timer and fixes the earliest moment of a check. After that each replan()
 * computes the due time afresh from the settings and the last attempt. When the timer fires while
 * the network is down, the check is held in waitingForNetwork_ until the monitor reports a usable
 * path.
 */
#include "UpdateSchedule.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/NetworkPathMonitor.h"
#include "Platform/Updates/UpdateSettings.h"

#include <algorithm>

namespace Platform {

namespace {
void logScheduleInfo(const QString& function, const QString& message)
{
    logPlatformInfo(QStringLiteral("UpdateSchedule"), function, message);
}

// An invalid date stands for "no such limit" and gives way to the other one; two invalid dates
// give an invalid one.
QDateTime later(const QDateTime& a, const QDateTime& b)
{
    if (!a.isValid()) return b;
    if (!b.isValid()) return a;
    return a < b ? b : a;
}
}  // namespace

UpdateSchedule::UpdateSchedule(UpdateSettings& settings, Clock clock, NetworkPathMonitor* pathMonitor,
                               std::chrono::milliseconds firstCheckDelay, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(std::move(clock)),
      pathMonitor_(pathMonitor),
      firstCheckDelay_(firstCheckDelay)
{
}

UpdateSchedule::~UpdateSchedule() = default;

void UpdateSchedule::begin()
{
    if (begun_) return;
    begun_ = true;
    earliest_ = clock_.now().addMSecs(firstCheckDelay_.count());
    timer_ = clock_.makeTimer();
    connect(timer_.get(), &WallClockTimer::timeout, this, &UpdateSchedule::timerFired);
    if (pathMonitor_) {
        connect(pathMonitor_, &NetworkPathMonitor::pathUpdated, this, [this](const NetworkPath& path) {
            // Only a check that came due while the network was down is released here; other path
            // changes cause no check.
            if (!path.isSatisfied() || !waitingForNetwork_) return;
            waitingForNetwork_ = false;
            logScheduleInfo(QStringLiteral("pathUpdated"), QStringLiteral("The network is back: checking for updates"));
            emit checkDue();
        });
        // Started after the connection is made, so that the first path it reports is not missed.
        pathMonitor_->start();
    }
    replan();
}

void UpdateSchedule::noteAttempt() { lastAttempt_ = clock_.now(); }

void UpdateSchedule::replan()
{
    if (!begun_) return;
    // A new plan replaces a check that was held for the network; without this, the network's
    // return would still set that one off.
    waitingForNetwork_ = false;
    if (!settings_.automaticallyChecks()) {
        timer_->stop();
        if (next_.isValid()) logScheduleInfo(QStringLiteral("replan"), QStringLiteral("Automatic update checks are off"));
        next_ = {};
        return;
    }
    // A last check "in the future" (a clock set back, a copied settings
    // file) counts as one now, so that it never holds checks off for longer
    // than an interval.
    const QDateTime lastCheck = std::min(settings_.lastCheckDate(), clock_.now());
    // The latest of three limits wins. Begun at 10:00 with a delay of 5 minutes, with the last
    // check a day and an hour ago and an interval of a day, the check is due at 10:05. If that
    // attempt does not complete, the next is due at 11:05.
    QDateTime due = earliest_;
    if (lastCheck.isValid()) due = later(due, lastCheck.addSecs(settings_.checkInterval().count()));
    if (lastAttempt_.isValid())
        due = later(due, lastAttempt_.addSecs(std::chrono::duration_cast<std::chrono::seconds>(kRetryDelay).count()));
    next_ = due;
    timer_->start(due);
    logScheduleInfo(QStringLiteral("replan"),
                    QStringLiteral("Next update check at ") + due.toUTC().toString(Qt::ISODate));
}

bool UpdateSchedule::networkIsDown() const
{
    if (!pathMonitor_) return false;
    // A path that is not known yet counts as up.
    const auto path = pathMonitor_->currentPath();
    return path && !path->isSatisfied();
}

// Plans nothing further itself: the next check is set by a later replan().
void UpdateSchedule::timerFired()
{
    if (networkIsDown()) {
        waitingForNetwork_ = true;
        logScheduleInfo(QStringLiteral("timerFired"),
                        QStringLiteral("An update check is due, but the network is down: waiting for it"));
        return;
    }
    emit checkDue();
}

}  // namespace Platform

#include "moc_UpdateSchedule.cpp"
