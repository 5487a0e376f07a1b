/*
 * Reports when the wall clock is set and when the local time zone changes. The constructor sets up
 * two independent watches, a kernel timer for the clock and file watches for the zone, and either
 * can be missing while the other works. A notification from a watch is only a hint: its handler
 * reads the present state, compares it with the state kept from before, and emits a signal only
 * when the two differ. The kept state is replaced before the signal goes out.
 */
#include "SystemClockMonitor.h"

#include "FileSystemError.h"
#include "Log/LogRegistry.h"
#include "RealtimeTimerFd.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <time.h>

#include <limits>

namespace Platform {

namespace {

constexpr qint64 kNSecsPerSec = 1000000000;

void logMonitor(LogFlag flag, const QString& function, const QString& message)
{
    logPlatformRecord(flag, QStringLiteral("SystemClockMonitor"), function, message);
}

// The clocks are read one after the other, so the result is off by the time between the two reads;
// wallClockWasSet() leaves a whole second of room for that.
qint64 realtimeMinusBoottime()
{
    timespec boot{};
    timespec real{};
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    ::clock_gettime(CLOCK_REALTIME, &real);
    // The nanosecond parts may differ either way without a borrow: 100.2 s real against 40.7 s
    // boot gives 60 s minus 0.5 s, which is 59.5 s.
    return (qint64(real.tv_sec) - qint64(boot.tv_sec)) * kNSecsPerSec + (qint64(real.tv_nsec) - qint64(boot.tv_nsec));
}

qint64 nanoseconds(const timespec& time) { return qint64(time.tv_sec) * kNSecsPerSec + time.tv_nsec; }

}  // namespace

bool wallClockWasSet(qint64 offsetBeforeNSecs, qint64 offsetAfterNSecs)
{
    // A step of exactly one second counts, forwards or back: offsets of 5000000000 and then
    // 4000000000 give -1000000000 and true, while a step of -999999999 gives false.
    const qint64 step = offsetAfterNSecs - offsetBeforeNSecs;
    return step >= kNSecsPerSec || step <= -kNSecsPerSec;
}

SystemClockMonitor::SystemClockMonitor(QObject* parent) : SystemClockMonitor(SystemClockMonitorOptions{}, parent) {}

SystemClockMonitor::SystemClockMonitor(SystemClockMonitorOptions options, QObject* parent)
    : SystemClockEvents(parent), options_(std::move(options))
{
    // Must be filled in before startClockWatch(), which calls it; calling an empty std::function
    // throws.
    if (!options_.wallClockOffset) options_.wallClockOffset = realtimeMinusBoottime;
    startClockWatch();
    startZoneWatch();
}

SystemClockMonitor::~SystemClockMonitor() = default;

void SystemClockMonitor::startClockWatch()
{
    clockWatch_ = new RealtimeTimerFd(this);
    if (!clockWatch_->isValid()) {
        logMonitor(LogFlag::warning, QStringLiteral("SystemClockMonitor"),
                   QStringLiteral("Couldn't create the clock-change watch (%1); changes of the system clock go unnoticed")
                       .arg(systemErrorText(clockWatch_->creationError())));
        // Nothing is connected yet, so the clock handlers never run; the constructor still goes on
        // to the zone watch.
        return;
    }
    connect(clockWatch_, &RealtimeTimerFd::clockSet, this, &SystemClockMonitor::clockWatchCancelled);
    // Only a clock set beyond 2262 would get here.
    connect(clockWatch_, &RealtimeTimerFd::expired, this, &SystemClockMonitor::armClockWatch);
    connect(clockWatch_, &RealtimeTimerFd::failed, this, [](int error) {
        logMonitor(LogFlag::warning, QStringLiteral("clockWatchCancelled()"),
                   QStringLiteral("Couldn't read the clock-change watch (%1); changes of the system clock go unnoticed")
                       .arg(systemErrorText(error)));
    });
    // Read before arming. The other way round, a jump between the two steps would already be part
    // of this offset, and its cancellation would report nothing.
    reportedOffsetNSecs_ = options_.wallClockOffset();
    armClockWatch();
}

void SystemClockMonitor::armClockWatch()
{
    const int error = clockWatch_->arm(std::numeric_limits<qint64>::max());
    if (error != 0) {
        logMonitor(LogFlag::warning, QStringLiteral("armClockWatch()"),
                   QStringLiteral("Couldn't arm the clock-change watch (%1)").arg(systemErrorText(error)));
    }
}

void SystemClockMonitor::clockWatchCancelled()
{
    // Re-armed before the offset is read, so a jump during the rest of this method cancels the new
    // arming and brings another call. It also has to happen when the change turns out not to be
    // worth reporting.
    armClockWatch();
    const qint64 offset = options_.wallClockOffset();
    // The kept offset stays as it was on this return, so small steps add up: after two steps of
    // 0.6 s the same way, the second is measured as 1.2 s and reported.
    if (!wallClockWasSet(reportedOffsetNSecs_, offset)) return;
    reportedOffsetNSecs_ = offset;
    emit clockChanged();
}

void SystemClockMonitor::startZoneWatch()
{
    const QFileInfo file(options_.timeZoneFile);
    const QString folder = file.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        logMonitor(LogFlag::info, QStringLiteral("SystemClockMonitor"),
                   QStringLiteral("Time zone folder %1 doesn't exist; time zone changes go unnoticed").arg(folder));
        return;
    }
    // The folder is watched even when the file is missing, which is how its later creation is
    // noticed.
    zoneWatcher_.addPath(folder);
    connect(&zoneWatcher_, &QFileSystemWatcher::directoryChanged, this, &SystemClockMonitor::checkZoneFile);
    connect(&zoneWatcher_, &QFileSystemWatcher::fileChanged, this, &SystemClockMonitor::checkZoneFile);
    // Read after the folder is watched, so that a replacement later than this reading brings a
    // notification to compare with it.
    zoneState_ = readZoneFileState(options_.timeZoneFile);
    if (!zoneState_.exists) {
        logMonitor(LogFlag::info, QStringLiteral("SystemClockMonitor"),
                   QStringLiteral("Time zone file %1 doesn't exist; watching for it").arg(options_.timeZoneFile));
    }
    watchZoneFile();
}

void SystemClockMonitor::watchZoneFile()
{
    // The watch follows a link to the zone file it names, so once the link or
    // that file is replaced it watches a file no longer in use.
    zoneWatcher_.removePath(options_.timeZoneFile);
    // A missing file gets no watch of its own; when it appears, the folder's watch leads to
    // checkZoneFile(), which calls this again.
    if (QFileInfo::exists(options_.timeZoneFile)) zoneWatcher_.addPath(options_.timeZoneFile);
}

void SystemClockMonitor::checkZoneFile()
{
    const ZoneFileState state = readZoneFileState(options_.timeZoneFile);
    if (state == zoneState_) return;
    zoneState_ = state;
    watchZoneFile();
    // localtime_r() keeps the zone it read until tzset() is called. Qt 6.4
    // needs no help: it calls tzset() before each local-time conversion, and
    // QTimeZone::systemTimeZone() reads TZ every time and keeps the name it
    // read from /etc/localtime only while that file's device and inode stay
    // the same, which a replaced link does not.
    ::tzset();
    // Emitted after tzset(), so a directly connected slot that calls localtime_r() already gets
    // the new zone.
    emit timeZoneChanged();
}

// Describes the path on two levels: lstat() looks at the link itself, stat() at the file it leads
// to. A path that cannot be read gives the default state with exists false. A link whose target is
// missing gives exists true and zero target fields, so the state differs once the target is there.
SystemClockMonitor::ZoneFileState SystemClockMonitor::readZoneFileState(const QString& path)
{
    ZoneFileState state;
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0) return state;
    state.exists = true;
    state.device = link.st_dev;
    state.inode = link.st_ino;
    state.changeTimeNSecs = nanoseconds(link.st_ctim);
    if (S_ISLNK(link.st_mode)) state.linkTarget = QFileInfo(path).symLinkTarget();
    struct stat target {};
    if (::stat(native.constData(), &target) == 0) {
        state.targetDevice = target.st_dev;
        state.targetInode = target.st_ino;
        state.targetSize = target.st_size;
        state.targetModificationNSecs = nanoseconds(target.st_mtim);
    }
    return state;
}

}  // namespace Platform

#include "moc_SystemClockMonitor.cpp"
