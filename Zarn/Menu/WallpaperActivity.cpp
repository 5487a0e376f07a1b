/*
 * Turns the apply coordinator's reports into the icon to show and remembers the wallpaper and
 * source of the last fetch. update() stores a report, sorts it into a phase, and restarts the
 * clock and the timer when the phase calls for it. Each tick then runs refreshImage(), which
 * derives the icon from the phase and the elapsed time alone, so late or missed ticks cannot make
 * the animation drift. The icons come from the shared WallpaperActivityImages, whose changed()
 * signal leads to the same refresh.
 */
#include "WallpaperActivity.h"

#include "WallpaperActivityImages.h"

#include "Platform/DesktopAccessibility.h"

#include <chrono>
#include <cmath>

namespace Zarn {

namespace {

using ZarnKit::WallpaperApplyActivity;

constexpr int kFramesPerSecond = 16;
constexpr double kFailureSeconds = 1;
// QTimer counts whole milliseconds: a tick a little more often than every
// 62.5 ms, so that no frame is skipped; the frame itself comes from the clock.
constexpr std::chrono::milliseconds kTickInterval{62};

enum class Phase { inProgress, failed, finished };

Phase phaseOf(const WallpaperApplyActivity& activity)
{
    if (activity.isInProgress()) return Phase::inProgress;
    if (std::holds_alternative<WallpaperApplyActivity::Failed>(activity.value())) return Phase::failed;
    return Phase::finished;  // idle, succeeded
}

}  // namespace

WallpaperActivity::WallpaperActivity(QObject* parent) : WallpaperActivity(&WallpaperActivity::systemUptime, parent) {}

WallpaperActivity::WallpaperActivity(UptimeClock uptime, QObject* parent)
    : QObject(parent), image_(restIcon()), uptime_(std::move(uptime))
{
    // A new palette (the panel went dark or light) brings new icons.
    connect(&WallpaperActivityImages::shared(), &WallpaperActivityImages::changed, this, &WallpaperActivity::refreshImage);
}

double WallpaperActivity::systemUptime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QIcon WallpaperActivity::restIcon()
{
    return WallpaperActivityImages::shared().restIcon();
}

QIcon WallpaperActivity::failureIcon()
{
    return WallpaperActivityImages::shared().failureIcon();
}

QList<QIcon> WallpaperActivity::progressFrames()
{
    return WallpaperActivityImages::shared().progressFrames();
}

void WallpaperActivity::update(const WallpaperApplyActivity& activity)
{
    // Taken before state_ is overwritten; afterwards the old phase could no longer be told.
    const Phase previous = phaseOf(state_);
    if (state_ != activity) {
        state_ = activity;
        emit stateChanged();
    }
    if (const auto* fetching = std::get_if<WallpaperApplyActivity::Fetching>(&activity.value())) {
        if (lastSource_ != fetching->source) {
            lastSource_ = fetching->source;
            emit lastSourceChanged();
        }
        if (lastWallpaperID_ != fetching->wallpaperID) {
            lastWallpaperID_ = fetching->wallpaperID;
            emit lastWallpaperIDChanged();
        }
    }
    const Phase current = phaseOf(activity);
    if (previous == Phase::inProgress && current == Phase::inProgress) return;

    // Goes first, so that a second failure in a row replaces the timer instead of adding another.
    stopTimer();
    // Must be set before refreshImage(), which measures the elapsed time from it.
    startedAt_ = uptime_();
    refreshImage();
    if (current == Phase::finished) return;
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kTickInterval);
    connect(timer_, &QTimer::timeout, this, &WallpaperActivity::refreshImage);
    timer_->start();
}

void WallpaperActivity::refreshImage()
{
    const double elapsed = uptime_() - startedAt_;
    switch (phaseOf(state_)) {
    case Phase::inProgress: {
        int index = 0;
        // The index must not be negative: fmod keeps the sign of its first argument. With 24
        // frames, 1.6 s gives 25.6, cut to 25, so frame 1 of the second round.
        if (!Platform::DesktopAccessibility::displayShouldReduceMotion() && elapsed > 0)
            index = int(std::fmod(std::trunc(elapsed * kFramesPerSecond), progressFrames().size()));
        setImage(progressFrames().at(index));
        break;
    }
    case Phase::failed:
        // At exactly one second the resting icon is back. state_ stays failed, so a later palette
        // change lands in the else branch again, where stopTimer() finds no timer and returns.
        if (elapsed < kFailureSeconds) {
            setImage(failureIcon());
        } else {
            setImage(restIcon());
            stopTimer();
        }
        break;
    case Phase::finished:
        setImage(restIcon());
        break;
    }
}

void WallpaperActivity::stopTimer()
{
    if (!timer_) return;
    timer_->stop();
    timer_->deleteLater();  // this may run inside the timer's own signal
    timer_ = nullptr;
}

void WallpaperActivity::setImage(const QIcon& image)
{
    // QIcon has no equality operator, but copies of one icon share a cache key. Ticks that pick
    // the same frame thus announce nothing.
    if (image_.cacheKey() == image.cacheKey()) return;
    image_ = image;
    emit imageChanged();
}

}  // namespace Zarn

#include "moc_WallpaperActivity.cpp"
