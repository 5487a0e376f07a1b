// The clock and time-zone monitor. Time-zone files are real files in a
// temporary folder, changed the way tools change /etc/localtime. A set clock
// cannot be caused here (it needs CAP_SYS_TIME and would change the machine's
// time): the cancellation is fed to the monitor's descriptor object and the
// clock offset it reads is the test's.
#include "Platform/RealtimeTimerFd.h"
#include "Platform/SystemClockMonitor.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <memory>

using Platform::SystemClockMonitor;
using Platform::SystemClockMonitorOptions;

namespace {

// Offsets are counted in nanoseconds. The base used below, 1700000000 * kSecond, is 1.7e18 and
// still fits a qint64, whose limit is about 9.2e18.
constexpr qint64 kSecond = 1000000000;
constexpr int kHangGuardMSecs = 10000;

// A folder with a time-zone file and zone files for it to name.
class ZoneFolder {
public:
    ZoneFolder()
    {
        QDir(dir_.path()).mkdir(QStringLiteral("zoneinfo"));
        for (const char* zone : {"a", "b", "c"}) write(zonePath(QString::fromLatin1(zone)), QByteArray("TZif ") + zone);
    }

    // The tests declare their ZoneFolder before the monitor, so the monitor is destroyed first and
    // never outlives the folder it watches.
    QString path() const { return dir_.path(); }
    QString localtime() const { return dir_.filePath(QStringLiteral("localtime")); }
    QString zonePath(const QString& zone) const { return dir_.filePath(QStringLiteral("zoneinfo/") + zone); }

    // One step of a change, as the tools make it. False when it failed.
    bool apply(const QString& step)
    {
        // "link:b" splits into the verb "link" and the zone "b". A step without a colon, such as
        // "rewrite", leaves the zone empty. An unknown verb ends in false, which fails the test
        // that asked for it.
        const QString verb = step.section(u':', 0, 0);
        const QString zone = step.section(u':', 1);
        if (verb == QLatin1String("link")) return replaceAtomically(localtime(), [&](const QString& temporary) {
            return QFile::link(zonePath(zone), temporary);
        });
        // The rename replaces the directory entry itself: if localtime was a link, it becomes a
        // regular file and the zone file it named stays untouched.
        if (verb == QLatin1String("file")) return replaceAtomically(localtime(), [&](const QString& temporary) {
            return write(temporary, nextContent());
        });
        // A package upgrade renames new zone data over the old.
        if (verb == QLatin1String("update")) return replaceAtomically(zonePath(zone), [&](const QString& temporary) {
            return write(temporary, nextContent());
        });
        // Opening the path follows a link, so after "link:a" this changes the content of
        // zoneinfo/a while the localtime entry stays as it was. After "file" it changes localtime
        // itself.
        if (verb == QLatin1String("rewrite")) return write(localtime(), nextContent());
        // Removes the link and not the zone file it names, so a later "link:a" can restore it.
        if (verb == QLatin1String("remove")) return QFile::remove(localtime());
        if (verb == QLatin1String("other")) return write(dir_.filePath(QStringLiteral("other-%1").arg(++counter_)), "x");
        return false;
    }

private:
    template <typename Make>
    bool replaceAtomically(const QString& target, Make make)
    {
        // The temporary name lies beside the target, so the rename stays within one file system
        // and swaps the entry in one step. The counter keeps names apart: a first change gives
        // "localtime.tmp-1". std::rename() is used because it replaces an existing target, which
        // QFile::rename() refuses to do.
        const QString temporary = QStringLiteral("%1.tmp-%2").arg(target).arg(++counter_);
        return make(temporary) && std::rename(QFile::encodeName(temporary), QFile::encodeName(target)) == 0;
    }

    static bool write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // Truncating keeps an existing file in place instead of making a new one; that is what
        // separates "rewrite" from the steps that rename.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    // Shares the counter with the temporary names, so no two calls give the same content and each
    // write is a real change.
    QByteArray nextContent() { return QByteArray("TZif changed ").append(QByteArray::number(++counter_)); }

    QTemporaryDir dir_;
    int counter_ = 0;
};

}  // namespace

class SystemClockMonitorTest : public QObject {
    Q_OBJECT

private slots:
    // The capture is installed once for the whole run. init() empties it before each test function
    // and data row, so message counts belong to that row alone.
    void initTestCase() { log_ = ZarnTest::LogCapture::install(); }
    void init() { log_->clear(); }

    void clockSetOrResume_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("expected");
        const qint64 base = 1700000000 * kSecond;
        QTest::newRow("resumed from suspend") << base << base << false;
        QTest::newRow("read a little apart") << base << base + 5000 << false;
        // Together with the next row this places the limit above half a second and at no more than
        // a full second; the rows after it show that the direction does not matter.
        QTest::newRow("half a second") << base << base + kSecond / 2 << false;
        QTest::newRow("a second ahead") << base << base + kSecond << true;
        QTest::newRow("a second back") << base << base - kSecond << true;
        QTest::newRow("a day back") << base << base - 86400 * kSecond << true;
    }
    void clockSetOrResume()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(bool, expected);
        QCOMPARE(Platform::wallClockWasSet(before, after), expected);
    }

    // Each step moves the offset between wall clock and boot time by the
    // given amount, then the kernel's cancellation arrives.
    void clockChangesAreReported_data()
    {
        QTest::addColumn<QList<qint64>>("steps");
        QTest::addColumn<int>("expected");
        QTest::newRow("resumes") << QList<qint64>{0, 0} << 0;
        QTest::newRow("set ahead an hour") << QList<qint64>{3600 * kSecond} << 1;
        QTest::newRow("set back a minute") << QList<qint64>{-60 * kSecond} << 1;
        QTest::newRow("a small correction") << QList<qint64>{kSecond / 5} << 0;
        // Neither 0.6 s step is large enough alone, but together they make 1.2 s. One report is
        // expected, so an unreported step must not move the offset that later ones are compared
        // with.
        QTest::newRow("small corrections add up") << QList<qint64>{kSecond * 6 / 10, kSecond * 6 / 10} << 1;
        // A report does move the reference: after +10 s the next comparison starts from there, so
        // -10 s counts again. Compared with the first offset, the second step would look like no
        // change.
        QTest::newRow("set and set back") << QList<qint64>{10 * kSecond, -10 * kSecond} << 2;
    }
    void clockChangesAreReported()
    {
        QFETCH(QList<qint64>, steps);
        QFETCH(int, expected);
        ZoneFolder zones;
        // Shared with the callback below, so adding to it here changes what the monitor reads
        // next, and the value lives as long as any copy of the callback.
        auto offset = std::make_shared<qint64>(1700000000 * kSecond);
        SystemClockMonitorOptions options;
        options.timeZoneFile = zones.localtime();
        options.wallClockOffset = [offset] { return *offset; };
        SystemClockMonitor monitor(options);
        QSignalSpy clockChanged(&monitor, &Platform::SystemClockEvents::clockChanged);
        QSignalSpy zoneChanged(&monitor, &Platform::SystemClockEvents::timeZoneChanged);
        // The monitor's descriptor object is found as its QObject child. It has to be valid, as
        // the results are meant for a monitor that is really watching.
        auto* watch = monitor.findChild<Platform::RealtimeTimerFd*>();
        QVERIFY(watch && watch->isValid());
        for (const qint64 step : steps) {
            *offset += step;
            // What a read of a cancelled timerfd gives: -1 with errno ECANCELED. The object is
            // called directly and no event loop runs before the counts are compared, so reports
            // have to be emitted within this call.
            watch->handleRead(-1, ECANCELED);
        }
        QCOMPARE(clockChanged.count(), expected);
        QCOMPARE(zoneChanged.count(), 0);
        QCOMPARE(log_->messages(Platform::LogFlag::warning).size(), 0);
    }

    // Every step but "other" changes the zone and is reported once; a final
    // replacement shows that nothing more was on its way.
    void timeZoneChangesAreReportedOnce_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("link replaced") << "link:a" << QStringList{"link:b"};
        QTest::newRow("link replaced and back") << "link:a" << QStringList{"link:b", "link:a"};
        QTest::newRow("other files in the folder") << "link:a" << QStringList{"other", "other", "link:b"};
        QTest::newRow("file rewritten in place") << "file" << QStringList{"rewrite"};
        // The changed file lies in zoneinfo, not in the folder that holds localtime, so watching
        // the link's own folder is not enough to see this.
        QTest::newRow("zone rewritten through the link") << "link:a" << QStringList{"rewrite"};
        // The second step writes to zone b. A monitor still watching the zone the link named at
        // construction would miss it.
        QTest::newRow("new link's zone rewritten") << "link:a" << QStringList{"link:b", "rewrite"};
        QTest::newRow("link replaced by a file, rewritten") << "link:a" << QStringList{"file", "rewrite"};
        // The first update puts a new file in place of the old one; the second shows that the
        // monitor also notices the replacement of that new file.
        QTest::newRow("zone data upgraded, then again") << "link:a" << QStringList{"update:a", "update:a"};
        QTest::newRow("removed and restored") << "link:a" << QStringList{"remove", "link:a"};
        // An empty initial state applies no step, so the monitor is built while localtime does not
        // exist yet.
        QTest::newRow("appears") << "" << QStringList{"link:a"};
    }
    void timeZoneChangesAreReportedOnce()
    {
        QFETCH(QString, initial);
        QFETCH(QStringList, steps);
        ZoneFolder zones;
        if (!initial.isEmpty()) QVERIFY(zones.apply(initial));
        SystemClockMonitorOptions options;
        options.timeZoneFile = zones.localtime();
        SystemClockMonitor monitor(options);
        QSignalSpy zoneChanged(&monitor, &Platform::SystemClockEvents::timeZoneChanged);
        QSignalSpy clockChanged(&monitor, &Platform::SystemClockEvents::clockChanged);

        int expected = 0;
        // For "other", "other", "link:b" the loop runs four steps with "link:c" added, and expects
        // two reports.
        for (const QString& step : steps + QStringList{QStringLiteral("link:c")}) {
            QVERIFY2(zones.apply(step), qPrintable(step));
            // Nothing to wait for. A wrong report for this file would show up as a surplus at the
            // next counted step.
            if (step == QLatin1String("other")) continue;
            ++expected;
            // Waiting for "at least" ends as soon as a report arrives, even if several come
            // together. The exact check after it then fails at once on a surplus and names the
            // step, instead of running into the timeout.
            QTRY_VERIFY_WITH_TIMEOUT(zoneChanged.count() >= expected, kHangGuardMSecs);
            QVERIFY2(zoneChanged.count() == expected, qPrintable(QStringLiteral("after %1: %2 reports").arg(step).arg(zoneChanged.count())));
        }
        QCOMPARE(clockChanged.count(), 0);
        QCOMPARE(log_->messages(Platform::LogFlag::warning).size(), 0);
    }

    void missingZoneFileOrFolderIsOneInfoLine_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("expectedStart");
        QTest::newRow("file") << "localtime" << "Time zone file";
        // Here the folder that should hold the file is absent too, which has its own message.
        QTest::newRow("folder") << "absent/localtime" << "Time zone folder";
    }
    void missingZoneFileOrFolderIsOneInfoLine()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, expectedStart);
        ZoneFolder zones;
        SystemClockMonitorOptions options;
        options.timeZoneFile = zones.path() + u'/' + relativePath;
        SystemClockMonitor monitor(options);
        // No event loop has run since the monitor was built, so the line has to be logged by the
        // constructor.
        const QStringList infos = log_->messages(Platform::LogFlag::info, QStringLiteral("SystemClockMonitor"));
        QCOMPARE(infos.size(), 1);
        QVERIFY2(infos.first().startsWith(expectedStart), qPrintable(infos.first()));
        // Counts records of every level, so the info line must not come with a warning as well.
        QCOMPARE(log_->records().size(), 1);
    }

private:
    std::shared_ptr<ZarnTest::LogCapture> log_;
};

ZARN_TEST_GUILESS_MAIN(SystemClockMonitorTest)
#include "tst_SystemClockMonitor.moc"
