#pragma once

#include "WallClockTimer.h"

#include <QFileSystemWatcher>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace Platform {

class RealtimeTimerFd;

struct SystemClockMonitorOptions {
    // Where the C library reads the local time zone from.
    QString timeZoneFile = QStringLiteral("/etc/localtime");
    // CLOCK_REALTIME minus CLOCK_BOOTTIME in nanoseconds; empty: those clocks.
    std::function<qint64()> wallClockOffset;
};

// Whether the wall clock was set between two readings of realtime minus
// boottime. A suspend moves both clocks alike, so the kernel's cancellation
// at every resume leaves the offset unchanged; steps under a second are not
// worth re-planning for.
bool wallClockWasSet(qint64 offsetBeforeNSecs, qint64 offsetAfterNSecs);

// The SystemClockEvents of this system.
//
// clockChanged: a CLOCK_REALTIME timerfd armed for the end of time with
// TFD_TIMER_CANCEL_ON_SET. It never expires, so it costs no wake-ups; when
// the wall clock jumps the kernel cancels it, and the monitor re-arms it and
// reports the change unless the jump was only a resume (see wallClockWasSet).
//
// timeZoneChanged: a watch on the time-zone file and its folder. The file is
// usually a link that tools replace by renaming a new link over it, which only
// the folder's watch sees; the file's own watch (re-added after each
// replacement) sees a zone file rewritten in place. The file's identity (link
// target, inode, size, times) decides whether the zone changed, so churn in
// the folder (/etc) reports nothing. timedated changes the zone through the
// same file, so its D-Bus signals would tell nothing more.
class SystemClockMonitor final : public SystemClockEvents {
    Q_OBJECT

public:
    explicit SystemClockMonitor(QObject* parent = nullptr);
    explicit SystemClockMonitor(SystemClockMonitorOptions options, QObject* parent = nullptr);
    ~SystemClockMonitor() override;

private:
    struct ZoneFileState {
        bool exists = false;
        QString linkTarget;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 changeTimeNSecs = 0;  // of the link itself
        dev_t targetDevice = 0;
        ino_t targetInode = 0;
        qint64 targetSize = 0;
        qint64 targetModificationNSecs = 0;

        friend bool operator==(const ZoneFileState&, const ZoneFileState&) = default;
    };
    static ZoneFileState readZoneFileState(const QString& path);

    void startClockWatch();
    void armClockWatch();
    void clockWatchCancelled();
    void startZoneWatch();
    void checkZoneFile();
    void watchZoneFile();

    SystemClockMonitorOptions options_;
    RealtimeTimerFd* clockWatch_ = nullptr;
    qint64 reportedOffsetNSecs_ = 0;
    QFileSystemWatcher zoneWatcher_;
    ZoneFileState zoneState_;
};

}  // namespace Platform
