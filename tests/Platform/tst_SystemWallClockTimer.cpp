// The wall-clock timer over a real CLOCK_REALTIME timerfd and the event loop's
// socket notifier. A set clock cannot be caused here (it needs CAP_SYS_TIME
// and would change the machine's time), so its read result is fed to the
// timer's descriptor object; running out of descriptors is real.
#include "Platform/RealtimeTimerFd.h"
#include "Platform/SystemWallClockTimer.h"
#include "Platform/UtcZone.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/resource.h>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

using Platform::SystemWallClockTimer;
using Platform::TimerFdReadOutcome;
using Platform::WallClockArming;
using namespace std::chrono_literals;

// Lets the enum be a test data column and be fetched with QFETCH in readResults(). The macro has
// to stand outside any namespace and before those uses.
Q_DECLARE_METATYPE(TimerFdReadOutcome)

namespace {

// Only a limit for waits that would otherwise hang. A wait ends with its signal, so passing tests
// do not take this long.
constexpr int kHangGuardMSecs = 10000;

// A negative value gives a deadline that has already passed.
QDateTime inMSecs(qint64 msecs) { return QDateTime::currentDateTimeUtc().addMSecs(msecs); }

// Returns once a timer started after the ones under test, for a later
// deadline, has fired, and the readiness of everything due by then has been
// handled: a timer that should not fire would have fired by now.
void passLaterDeadline(qint64 msecs = 60)
{
    SystemWallClockTimer later;
    QSignalSpy fired(&later, &Platform::WallClockTimer::timeout);
    later.start(inMSecs(msecs));
    QVERIFY(fired.wait(kHangGuardMSecs));
    // The wait may end before other descriptors that became ready in the same round are handled;
    // this lets them deliver their signals too.
    QCoreApplication::processEvents();
}

// Waits for the one timeout of `spy`'s timer and checks it did not come early.
void verifyFiresOnceNotBefore(SystemWallClockTimer& timer, QSignalSpy& spy, const QDateTime& deadline)
{
    // The spy has to exist before the timer can fire, and the signal must not have come yet:
    // wait() only sees emissions made while it runs.
    QVERIFY(spy.wait(kHangGuardMSecs));
    QVERIFY2(QDateTime::currentMSecsSinceEpoch() >= deadline.toMSecsSinceEpoch(), "fired before its deadline");
    QVERIFY(!timer.isActive());
    // Gives a wrong second timeout the time to arrive before the count is compared.
    passLaterDeadline();
    QCOMPARE(spy.count(), 1);
}

}  // namespace

class SystemWallClockTimerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { log_ = ZarnTest::LogCapture::install(); }
    void init() { log_->clear(); }

    void firesOnceAtItsDeadline_data()
    {
        QTest::addColumn<qint64>("aheadMSecs");
        QTest::addColumn<qint64>("maxSpanMSecs");
        QTest::newRow("armed once") << qint64(40) << qint64(SystemWallClockTimer::defaultMaxArmingSpan.count());
        // With steps of at most 7 ms, 80 ms takes at least 12 armings: 11 of them cover 77 ms and
        // one more reaches the deadline. Those in between must not emit timeout.
        QTest::newRow("reached in clamped steps") << qint64(80) << qint64(7);
    }
    void firesOnceAtItsDeadline()
    {
        QFETCH(qint64, aheadMSecs);
        QFETCH(qint64, maxSpanMSecs);
        SystemWallClockTimer timer{std::chrono::milliseconds(maxSpanMSecs)};
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        const QDateTime deadline = inMSecs(aheadMSecs);
        timer.start(deadline);
        QVERIFY(timer.isActive());
        verifyFiresOnceNotBefore(timer, fired, deadline);
        // Also covers the clamped row: arming again on the way to the deadline is normal work and
        // must not be logged.
        QVERIFY(log_->records().isEmpty());
    }

    void passedDeadlineFiresOnceFromTheEventLoop_data()
    {
        QTest::addColumn<QDateTime>("deadline");
        QTest::newRow("an hour ago") << QDateTime::currentDateTimeUtc().addSecs(-3600);
        QTest::newRow("1970") << QDateTime::fromMSecsSinceEpoch(0, Platform::utc());
        QTest::newRow("before 1970") << QDateTime(QDate(1900, 1, 1), QTime(0, 0), Platform::utc());
    }
    void passedDeadlineFiresOnceFromTheEventLoop()
    {
        QFETCH(QDateTime, deadline);
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        timer.start(deadline);
        // start() must not emit by itself, even for a passed deadline; otherwise the caller's slot
        // would run in the middle of the call. The timer counts as active until the event loop
        // delivers the timeout.
        QCOMPARE(fired.count(), 0);
        QVERIFY(timer.isActive());
        verifyFiresOnceNotBefore(timer, fired, deadline);
    }

    void stopPreventsFiring_data()
    {
        QTest::addColumn<qint64>("aheadMSecs");
        QTest::newRow("deadline ahead") << qint64(20);
        // The descriptor is already readable when stop() comes.
        QTest::newRow("deadline passed") << qint64(-1000);
    }
    void stopPreventsFiring()
    {
        QFETCH(qint64, aheadMSecs);
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        timer.start(inMSecs(aheadMSecs));
        // No events are processed between start() and stop(), so an expiry that is already pending
        // is still undelivered here and must be discarded.
        timer.stop();
        QVERIFY(!timer.isActive());
        passLaterDeadline();
        QCOMPARE(fired.count(), 0);
    }

    void startReplacesTheDeadline_data()
    {
        QTest::addColumn<qint64>("firstAheadMSecs");
        QTest::newRow("an earlier deadline ahead") << qint64(20);
        QTest::newRow("a passed deadline") << qint64(-1000);
    }
    void startReplacesTheDeadline()
    {
        QFETCH(qint64, firstAheadMSecs);
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        timer.start(inMSecs(firstAheadMSecs));
        // Well after the first row's 20 ms, so a timeout left over from the first start() comes
        // too early and fails the deadline check.
        const QDateTime later = inMSecs(80);
        timer.start(later);
        verifyFiresOnceNotBefore(timer, fired, later);
    }

    void startFromItsOwnTimeoutArmsAgain()
    {
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        QDateTime second;
        connect(&timer, &Platform::WallClockTimer::timeout, this, [&] {
            // Only the first timeout starts the timer again. At the second the count is 2, so the
            // timer is left to end inactive.
            if (fired.count() == 1) {  // the spy was connected first
                second = inMSecs(30);
                timer.start(second);
            }
        });
        timer.start(inMSecs(10));
        QVERIFY(fired.wait(kHangGuardMSecs));
        // Holds only if the timer settles its own state before it emits timeout. Clearing it
        // afterwards would wipe out the start() made in the slot.
        QVERIFY(timer.isActive());
        QVERIFY(fired.wait(kHangGuardMSecs));
        QVERIFY(QDateTime::currentMSecsSinceEpoch() >= second.toMSecsSinceEpoch());
        QVERIFY(!timer.isActive());
    }

    void farFutureDeadlineArmsAndStaysQuiet_data()
    {
        QTest::addColumn<QDateTime>("deadline");
        QTest::newRow("year 3000") << QDateTime(QDate(3000, 1, 1), QTime(0, 0), Platform::utc());
        // This many milliseconds cannot be turned into nanoseconds within 64 bits, so the deadline
        // has to be approached in limited steps.
        QTest::newRow("the last millisecond") << QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max(), Platform::utc());
    }
    void farFutureDeadlineArmsAndStaysQuiet()
    {
        QFETCH(QDateTime, deadline);
        // An invalid deadline would stop the timer instead, and the silence would then prove
        // nothing about far deadlines.
        QVERIFY(deadline.isValid());
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        timer.start(deadline);
        passLaterDeadline();
        QCOMPARE(fired.count(), 0);
        QVERIFY(timer.isActive());
        QVERIFY(log_->records().isEmpty());
    }

    void invalidDeadlineStopsTheTimer()
    {
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        timer.start(inMSecs(20));
        // An invalid deadline does not leave the earlier one running: the timer due in 20 ms is
        // stopped as well, and one warning is logged.
        timer.start(QDateTime());
        QVERIFY(!timer.isActive());
        QCOMPARE(log_->messages(Platform::LogFlag::warning, QStringLiteral("SystemWallClockTimer")).size(), 1);
        passLaterDeadline();
        QCOMPARE(fired.count(), 0);
    }

    void armingSteps_data()
    {
        QTest::addColumn<qint64>("deadline");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("maxSpan");
        QTest::addColumn<qint64>("expectedAt");
        QTest::addColumn<bool>("expectedReaches");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("passed") << qint64(500) << qint64(1000) << qint64(100) << qint64(500) << true;
        // Subtracting now from this deadline would overflow, so a passed deadline has to be
        // recognised by comparison. It is returned unchanged and counts as reached.
        QTest::newRow("long passed") << min << qint64(1000) << qint64(100) << min << true;
        QTest::newRow("now") << qint64(1000) << qint64(1000) << qint64(100) << qint64(1000) << true;
        QTest::newRow("within the span") << qint64(1050) << qint64(1000) << qint64(100) << qint64(1050) << true;
        QTest::newRow("at the span's end") << qint64(1100) << qint64(1000) << qint64(100) << qint64(1100) << true;
        // The deadline is 101 away with a span of 100, so the step ends at 1000 + 100 = 1100 and
        // does not reach it. The row before, exactly 100 away, does.
        QTest::newRow("just beyond") << qint64(1101) << qint64(1000) << qint64(100) << qint64(1100) << false;
        QTest::newRow("the last millisecond") << max << qint64(1000) << qint64(100) << qint64(1100) << false;
        // Here now + maxSpan would overflow, although the deadline is only 50 away. The result has
        // to be the deadline itself.
        QTest::newRow("now near the end") << max << max - 50 << qint64(100) << max << true;
        // The same rule with a negative clock: 0 is 1000 away, so the step ends at -1000 + 100 =
        // -900.
        QTest::newRow("clock before 1970") << qint64(0) << qint64(-1000) << qint64(100) << qint64(-900) << false;
    }
    void armingSteps()
    {
        QFETCH(qint64, deadline);
        QFETCH(qint64, now);
        QFETCH(qint64, maxSpan);
        QFETCH(qint64, expectedAt);
        QFETCH(bool, expectedReaches);
        // The parentheses keep the comma inside the braces from being taken as another macro
        // argument.
        QCOMPARE(Platform::nextWallClockArming(deadline, now, maxSpan), (WallClockArming{expectedAt, expectedReaches}));
    }

    void readResults_data()
    {
        QTest::addColumn<qint64>("bytesRead");
        QTest::addColumn<int>("error");
        QTest::addColumn<TimerFdReadOutcome>("expected");
        // A timerfd read delivers its expiry count as one 8-byte integer, so 8 is the only length
        // that counts as an expiry; 4 and 0 are failures.
        QTest::newRow("expiry count") << qint64(8) << 0 << TimerFdReadOutcome::expired;
        QTest::newRow("clock set") << qint64(-1) << ECANCELED << TimerFdReadOutcome::clockSet;
        // An empty non-blocking descriptor and an interrupted call are no errors of the timer.
        // Treating them as failures would give up a working descriptor.
        QTest::newRow("not ready") << qint64(-1) << EAGAIN << TimerFdReadOutcome::nothing;
        QTest::newRow("interrupted") << qint64(-1) << EINTR << TimerFdReadOutcome::nothing;
        QTest::newRow("short read") << qint64(4) << 0 << TimerFdReadOutcome::failed;
        QTest::newRow("end of file") << qint64(0) << 0 << TimerFdReadOutcome::failed;
        QTest::newRow("bad descriptor") << qint64(-1) << EBADF << TimerFdReadOutcome::failed;
    }
    void readResults()
    {
        QFETCH(qint64, bytesRead);
        QFETCH(int, error);
        QFETCH(TimerFdReadOutcome, expected);
        QCOMPARE(Platform::classifyTimerFdRead(ssize_t(bytesRead), error), expected);
    }

    // After a set clock the timer is armed again for the same deadline: it
    // fires once, also when the kernel's arming is gone (then only the new
    // arming can fire it). A stopped timer stays quiet.
    void clockSetKeepsTheDeadline_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("armingGone");
        QTest::newRow("running") << true << false;
        QTest::newRow("running, the kernel's arming gone") << true << true;
        QTest::newRow("stopped") << false << false;
    }
    void clockSetKeepsTheDeadline()
    {
        QFETCH(bool, running);
        QFETCH(bool, armingGone);
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        const QDateTime deadline = inMSecs(40);
        timer.start(deadline);
        if (!running) timer.stop();
        // The timer owns its descriptor object as a QObject child, which gives the test a way in
        // without a special interface.
        auto* descriptor = timer.findChild<Platform::RealtimeTimerFd*>();
        QVERIFY(descriptor);
        // Removes the kernel's arming behind the timer's back. The timeout can then come only if
        // handling the cancellation arms the descriptor anew.
        if (armingGone) descriptor->disarm();
        // Sent to a stopped timer as well, which must not come to life through it: stop() has to
        // outlast a set clock.
        descriptor->handleRead(-1, ECANCELED);
        QCOMPARE(timer.isActive(), running);
        if (running) {
            verifyFiresOnceNotBefore(timer, fired, deadline);
        } else {
            passLaterDeadline();
            QCOMPARE(fired.count(), 0);
        }
        QVERIFY(log_->records().isEmpty());
    }

    void failedReadFallsBackToAMonotonicTimer()
    {
        SystemWallClockTimer timer;
        QSignalSpy fired(&timer, &Platform::WallClockTimer::timeout);
        const QDateTime deadline = inMSecs(40);
        timer.start(deadline);
        // EBADF is classified as a failed read, unlike ECANCELED above. The timer has to stay
        // active and still keep the same deadline, now without the descriptor.
        timer.findChild<Platform::RealtimeTimerFd*>()->handleRead(-1, EBADF);
        QVERIFY(timer.isActive());
        const QStringList warnings = log_->messages(Platform::LogFlag::warning, QStringLiteral("SystemWallClockTimer"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QStringLiteral("Couldn't read the wall-clock timer")), qPrintable(warnings.first()));
        verifyFiresOnceNotBefore(timer, fired, deadline);
    }

    // Out of descriptors: the limit is lowered to the lowest free one for the
    // creation only.
    void withoutDescriptorsCountsWithAMonotonicTimer()
    {
        rlimit original{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
        // open() returns the lowest unused number, which is what the limit needs. The descriptor
        // is closed again at once, so that number is free when the timer is created.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        rlimit lowered = original;
        // The limit is one above the highest number allowed. If 12 is the lowest free one, a limit
        // of 12 permits 0 to 11, which are all taken, so the next creation fails with EMFILE.
        // Descriptors already open keep working, and the unchanged hard limit lets the soft one be
        // raised again.
        lowered.rlim_cur = rlim_t(lowestFree);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto timer = Platform::makeSystemWallClockTimer();
        // Restored before anything else is checked: a failing check returns from the test and
        // would leave the lowered limit to the tests that follow.
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &original), 0);

        const QStringList warnings = log_->messages(Platform::LogFlag::warning, QStringLiteral("SystemWallClockTimer"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(QStringLiteral("Couldn't create a wall-clock timer (Too many open files)")),
                 qPrintable(warnings.first()));

        // The factory returns the interface type, while the helper below takes the concrete class.
        auto& fallback = static_cast<SystemWallClockTimer&>(*timer);
        QSignalSpy fired(timer.get(), &Platform::WallClockTimer::timeout);
        timer->start(QDateTime::currentDateTimeUtc().addSecs(-10));
        // The fallback follows the same rule as the descriptor: a passed deadline is reported from
        // the event loop and not from within start().
        QCOMPARE(fired.count(), 0);
        QVERIFY(fired.wait(kHangGuardMSecs));
        // Drops the first timeout, as the helper expects a count of exactly one for the second
        // start.
        fired.clear();
        const QDateTime deadline = inMSecs(40);
        timer->start(deadline);
        verifyFiresOnceNotBefore(fallback, fired, deadline);
    }

private:
    std::shared_ptr<ZarnTest::LogCapture> log_;
};

// The test class is defined in a .cpp file, so the generated moc code has to be included after it;
// without that the Q_OBJECT members would be missing at link time.
ZARN_TEST_GUILESS_MAIN(SystemWallClockTimerTest)
#include "tst_SystemWallClockTimer.moc"
