#pragma once

#include "ZarnKit/Mac/WallpaperApplyActivity.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include "Platform/Timestamp.h"

#include <QIcon>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

namespace Zarn {

// The apply activity behind the menu-bar icon: the apply coordinator's last
// report, the wallpaper and source of the last change (what "Try Again"
// reuses) and the icon to show: the resting icon, 24 progress frames cycling
// every 1.5 s while a change runs, or the failure glyph for one second after
// a change failed. Its frame timer runs only while a change runs or during
// the failure second. While the desktop asks for reduced motion
// (Platform::DesktopAccessibility) the progress stays on its first frame.
// Main thread only.
class WallpaperActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<qint64> lastWallpaperID READ lastWallpaperID NOTIFY lastWallpaperIDChanged)
    Q_PROPERTY(std::optional<ZarnKit::WallpaperSource> lastSource READ lastSource NOTIFY lastSourceChanged)
    Q_PROPERTY(ZarnKit::WallpaperApplyActivity state READ state NOTIFY stateChanged)
    Q_PROPERTY(QIcon image READ image NOTIFY imageChanged)
public:
    // Seconds on a clock that only moves forwards (the system's uptime).
    using UptimeClock = std::function<double()>;

    explicit WallpaperActivity(QObject* parent = nullptr);
    explicit WallpaperActivity(UptimeClock uptime, QObject* parent = nullptr);

    const std::optional<qint64>& lastWallpaperID() const { return lastWallpaperID_; }
    const std::optional<ZarnKit::WallpaperSource>& lastSource() const { return lastSource_; }
    const ZarnKit::WallpaperApplyActivity& state() const { return state_; }
    const QIcon& image() const { return image_; }

    // Takes one report of the apply coordinator. Every report restarts the
    // display phase (its clock and timer), except one that moves from one
    // in-progress case to another, which keeps the running animation.
    void update(const ZarnKit::WallpaperApplyActivity& activity);
    // One tick: picks the icon for the state and the time since the phase
    // began; stops the timer once the failure second is over.
    void refreshImage();

    // Whether the frame timer runs.
    bool isTimerActive() const { return timer_ && timer_->isActive(); }

    // The shared icons (see WallpaperActivityImages).
    static QIcon restIcon();
    static QIcon failureIcon();
    static QList<QIcon> progressFrames();

    // The short text of the menu's schedule line for the next automatic
    // change at `next`, seen at `now`: "Now", a duration rounded up to whole
    // minutes on the same day, "Tomorrow <time>", else month, day and time.
    // Days and months are those of the locale's calendar in `timeZone`.
    static QString nextChangeText(Platform::Timestamp next, Platform::Timestamp now,
                                  const QTimeZone& timeZone = QTimeZone::systemTimeZone(),
                                  const QLocale& locale = QLocale());

    static double systemUptime();

signals:
    void lastWallpaperIDChanged();
    void lastSourceChanged();
    void stateChanged();
    void imageChanged();

private:
    void setImage(const QIcon& image);
    void stopTimer();

    std::optional<qint64> lastWallpaperID_;
    std::optional<ZarnKit::WallpaperSource> lastSource_;
    ZarnKit::WallpaperApplyActivity state_;
    QIcon image_;
    QPointer<QTimer> timer_;
    double startedAt_ = 0;
    UptimeClock uptime_;
};

}  // namespace Zarn
