// The screen power monitor over the desktop's real sources, on private system
// and session buses of the test's own where python3-dbusmock stands in for
// logind and the screen savers. The X server of the test session (Xvfb) has
// no DPMS, so a display that sleeps is a probe the test switches.
#include "ZarnKit/Mac/ScreenPowerMonitor.h"

#include "Platform/Power/DesktopPowerEvents.h"
#include "Platform/Power/DisplayPowerLevel.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateBus.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using Platform::DesktopPowerEvents;
using ZarnKit::ScreenPowerMonitor;
using ZarnTest::BusMock;
using ZarnTest::PrivateBus;

namespace {

// A service that reports sleep with `true` and wake with `false`.
struct PowerService {
    bool onSystemBus;
    QStringList mockArguments;
    QString name;
    QString path;
    QString interface;
    QString signal;
};

const PowerService kLogind{true,
                           {QStringLiteral("--template"), QStringLiteral("logind")},
                           QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep")};
const PowerService kFreedesktopScreenSaver{
    false,
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    QStringLiteral("org.freedesktop.ScreenSaver"),
    QStringLiteral("/org/freedesktop/ScreenSaver"),
    QStringLiteral("org.freedesktop.ScreenSaver"),
    QStringLiteral("ActiveChanged")};
const PowerService kGnomeScreenSaver{false,
                                     {QStringLiteral("--template"), QStringLiteral("gnome_screensaver")},
                                     QStringLiteral("org.gnome.ScreenSaver"),
                                     QStringLiteral("/org/gnome/ScreenSaver"),
                                     QStringLiteral("org.gnome.ScreenSaver"),
                                     QStringLiteral("ActiveChanged")};

enum class Bus { running, absent };

const QString kSleep = QStringLiteral("sleep");
const QString kWake = QStringLiteral("wake");

// Two private buses, the services the test runs on them, and a monitor over
// the desktop source on both.
struct PowerSession {
    explicit PowerSession(Bus systemBus = Bus::running, Bus sessionBus = Bus::running,
                          DesktopPowerEvents::AwakeProbe probe = {})
        : source(std::make_shared<DesktopPowerEvents>(connection(system, systemBus), connection(session, sessionBus),
                                                      std::move(probe)))
    {
        watch();
    }

    // The application's own source, on the private buses.
    struct ApplicationSource {};
    explicit PowerSession(ApplicationSource)
        : source(Platform::makePowerEventSource(
              [this] {
                  ++busesReached;
                  return system.connection();
              },
              [this] {
                  ++busesReached;
                  return session.connection();
              }))
    {
        watch();
    }

    void watch()
    {
        monitor = std::make_unique<ScreenPowerMonitor>(source);
        monitor->setOnScreenSleep([events = events] { events->append(kSleep); });
        monitor->setOnScreenWake([events = events] { events->append(kWake); });
    }

    ~PowerSession()
    {
        monitor.reset();
        source.reset();
    }

    static QDBusConnection connection(const PrivateBus& bus, Bus kind)
    {
        return kind == Bus::running ? bus.connection() : QDBusConnection(QStringLiteral("no-such-bus"));
    }

    // Starts the service's stand-in and waits until it owns its name.
    bool run(const PowerService& service)
    {
        PrivateBus& bus = service.onSystemBus ? system : session;
        if (!bus.isRunning()) {
            failure = bus.failure();
            return false;
        }
        mocks[service.name] = std::make_unique<BusMock>(bus, service.mockArguments);
        if (mocks[service.name]->waitForName(service.name)) return true;
        failure = mocks[service.name]->failure();
        return false;
    }

    bool report(const PowerService& service, bool asleep)
    {
        BusMock& mock = *mocks.at(service.name);
        if (mock.emitSignal(service.name, service.path, service.interface, service.signal, QStringLiteral("b"),
                            {asleep}))
            return true;
        failure = mock.failure();
        return false;
    }

    bool reportSleepThenWake(const PowerService& service) { return report(service, true) && report(service, false); }

    PrivateBus system;
    PrivateBus session;
    std::map<QString, std::unique_ptr<BusMock>> mocks;
    QString failure;
    std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
    int busesReached = 0;
    std::shared_ptr<Platform::PowerEventSource> source;
    std::unique_ptr<ScreenPowerMonitor> monitor;
};

}  // namespace

Q_DECLARE_METATYPE(PowerService)
Q_DECLARE_METATYPE(Bus)

class ScreenPowerMonitorTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ZarnTest::LogCapture> log_ = ZarnTest::LogCapture::install();

private slots:
    void init() { log_->clear(); }

    void reportsSleepThenWake_data()
    {
        QTest::addColumn<PowerService>("service");
        QTest::newRow("logind: machine sleep and resume") << kLogind;
        QTest::newRow("freedesktop screen saver: screens sleep and wake") << kFreedesktopScreenSaver;
        QTest::newRow("GNOME screen saver: screens sleep and wake") << kGnomeScreenSaver;
    }

    // Started twice, one report each way reaches each callback once. The
    // display is read through the real probe: Xvfb has no DPMS, so it is awake.
    void reportsSleepThenWake()
    {
        QFETCH(PowerService, service);
        PowerSession session;
        QVERIFY2(session.run(service), qPrintable(session.failure));
        session.monitor->start();
        session.monitor->start();

        QVERIFY2(session.reportSleepThenWake(service), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake}));
        // Nothing is left over.
        QCoreApplication::processEvents();
        QCOMPARE(*session.events, (QStringList{kSleep, kWake}));
    }

    // The application's source reaches its buses only once the event loop
    // runs, so starting it costs the program's start no round trip.
    void applicationSourceConnectsOnceTheLoopRuns()
    {
        PowerSession session{PowerSession::ApplicationSource{}};
        QVERIFY2(session.run(kLogind), qPrintable(session.failure));
        QVERIFY2(session.run(kGnomeScreenSaver), qPrintable(session.failure));
        session.monitor->start();
        session.monitor->start();
        QCOMPARE(session.busesReached, 0);
        QVERIFY(session.monitor->isScreenAwake());

        QTRY_COMPARE(session.busesReached, 2);
        QVERIFY2(session.reportSleepThenWake(kLogind), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake}));
        QVERIFY2(session.reportSleepThenWake(kGnomeScreenSaver), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake, kSleep, kWake}));
        QCOMPARE(session.busesReached, 2);
    }

    void missingServiceLeavesTheOtherWorking_data()
    {
        QTest::addColumn<Bus>("systemBus");
        QTest::addColumn<Bus>("sessionBus");
        QTest::addColumn<PowerService>("running");
        QTest::addColumn<QString>("expectedLine");
        QTest::newRow("no logind on the system bus")
            << Bus::running << Bus::running << kFreedesktopScreenSaver
            << QStringLiteral("No logind (org.freedesktop.login1) is on the system bus; machine sleep and wake are "
                              "not reported");
        QTest::newRow("no system bus")
            << Bus::absent << Bus::running << kGnomeScreenSaver
            << QStringLiteral("The system bus is not available; machine sleep and wake are not reported");
        QTest::newRow("no screen saver on the session bus")
            << Bus::running << Bus::running << kLogind
            << QStringLiteral("No screen saver (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) is on the "
                              "session bus; screen sleep and wake are not reported");
        QTest::newRow("no session bus")
            << Bus::running << Bus::absent << kLogind
            << QStringLiteral("The session bus is not available; screen sleep and wake are not reported");
    }

    void missingServiceLeavesTheOtherWorking()
    {
        QFETCH(Bus, systemBus);
        QFETCH(Bus, sessionBus);
        QFETCH(PowerService, running);
        QFETCH(QString, expectedLine);
        PowerSession session(systemBus, sessionBus);
        QVERIFY2(session.run(running), qPrintable(session.failure));
        session.monitor->start();

        QVERIFY2(session.reportSleepThenWake(running), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake}));
        QTRY_COMPARE(log_->messages(Platform::LogFlag::info), QStringList{expectedLine});
        QVERIFY(log_->messages(Platform::LogFlag::error).isEmpty());
        QVERIFY(log_->messages(Platform::LogFlag::warning).isEmpty());
    }

    // A screen saver that starts after the monitor (autostart order) is heard.
    void screenSaverStartedLaterIsHeard()
    {
        PowerSession session;
        session.monitor->start();
        QTRY_COMPARE(log_->messages(Platform::LogFlag::info, QStringLiteral("ScreenSaverWatcher")).size(), 1);

        QVERIFY2(session.run(kFreedesktopScreenSaver), qPrintable(session.failure));
        QVERIFY2(session.report(kFreedesktopScreenSaver, true), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, QStringList{kSleep});
    }

    // Where both screen savers run and both report, each change counts once.
    void twoScreenSaversReportOnce()
    {
        PowerSession session;
        QVERIFY2(session.run(kFreedesktopScreenSaver), qPrintable(session.failure));
        QVERIFY2(session.run(kGnomeScreenSaver), qPrintable(session.failure));
        session.monitor->start();

        for (const bool asleep : {true, false}) {
            QVERIFY2(session.report(kFreedesktopScreenSaver, asleep), qPrintable(session.failure));
            QVERIFY2(session.report(kGnomeScreenSaver, asleep), qPrintable(session.failure));
        }
        // A last report of the other kind marks the end of the earlier ones.
        QVERIFY2(session.report(kGnomeScreenSaver, true), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake, kSleep}));
    }

    // A resume while the display still sleeps calls nothing; the screens'
    // wake that follows, with the display on, does.
    void wakeWhileDisplaySleepsCallsNothing()
    {
        bool displayOn = false;
        int probes = 0;
        PowerSession session(Bus::running, Bus::running, [&] {
            ++probes;
            return displayOn;
        });
        QVERIFY2(session.run(kLogind), qPrintable(session.failure));
        QVERIFY2(session.run(kFreedesktopScreenSaver), qPrintable(session.failure));
        session.monitor->start();

        QVERIFY2(session.reportSleepThenWake(kLogind), qPrintable(session.failure));
        QTRY_COMPARE(probes, 1);
        QCOMPARE(*session.events, QStringList{kSleep});
        QVERIFY(!session.monitor->isScreenAwake());

        displayOn = true;
        QVERIFY2(session.report(kFreedesktopScreenSaver, false), qPrintable(session.failure));
        QTRY_COMPARE(*session.events, (QStringList{kSleep, kWake}));
        QVERIFY(session.monitor->isScreenAwake());
    }

    void noCallbackOnceTheMonitorIsGone_data()
    {
        QTest::addColumn<bool>("reportedBeforeDestruction");
        QTest::newRow("reports after the monitor is gone") << false;
        QTest::newRow("reports whose callbacks were pending") << true;
    }

    void noCallbackOnceTheMonitorIsGone()
    {
        QFETCH(bool, reportedBeforeDestruction);
        PowerSession session;
        QVERIFY2(session.run(kLogind), qPrintable(session.failure));
        session.monitor->start();
        QSignalSpy wakes(session.source.get(), &Platform::PowerEventSource::machineDidWake);

        if (reportedBeforeDestruction) {
            emit session.source->machineWillSleep();
            emit session.source->screensDidWake();
            session.monitor.reset();
        } else {
            session.monitor.reset();
            QVERIFY2(session.reportSleepThenWake(kLogind), qPrintable(session.failure));
            QVERIFY(wakes.wait());
            // The source outlives the monitor and keeps reporting.
            QCOMPARE(wakes.size(), 1);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(session.events->isEmpty());
    }

    // Xvfb has no DPMS extension: where the level cannot be read the display
    // counts as awake.
    void displayWithoutDpmsCountsAsAwake()
    {
        if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            QSKIP("needs the test session's X server (scripts/with-test-session.sh)");
        QVERIFY(Platform::mainDisplayIsOn());
    }
};

ZARN_TEST_MAIN(ScreenPowerMonitorTest)
#include "tst_ScreenPowerMonitor.moc"
