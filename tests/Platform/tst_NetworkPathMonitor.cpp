// The network path monitor over the real QNetworkInformation backends (none
// loadable, in a process of its own, then the ones installed), and over a
// reachability source that the test changes, since the test session's
// network cannot be switched.
#include "Platform/NetworkPathMonitor.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/SwitchableReachability.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Platform::NetworkPath;
using Reachability = QNetworkInformation::Reachability;

Q_DECLARE_METATYPE(NetworkPath::Status)

namespace {

using ZarnTest::SwitchableReachability;

// Set in the process that runs one test function alone.
constexpr char kAloneVariable[] = "ZARN_TEST_NETWORK_PATH_ALONE";

// A monitor over a switchable source, with a spy on its updates.
struct SwitchableMonitor {
    explicit SwitchableMonitor(bool loads)
        : source(new SwitchableReachability(loads, Reachability::Disconnected)),
          monitor(std::unique_ptr<Platform::ReachabilitySource>(source)),
          updates(&monitor, &Platform::NetworkPathMonitor::pathUpdated)
    {
    }
    SwitchableReachability* source;  // owned by the monitor
    Platform::NetworkPathMonitor monitor;
    QSignalSpy updates;
};

NetworkPath pathAt(const QSignalSpy& spy, qsizetype index) { return spy.at(index).at(0).value<NetworkPath>(); }

}  // namespace

class NetworkPathMonitorTest : public QObject {
    Q_OBJECT

private slots:
    // Qt keeps the first backend it loads for the rest of the process, and
    // from Qt 6.7 on a load that finds no plugin keeps Qt's own "dummy"
    // backend, which has no features: so this case runs in a process of its
    // own (this program started again for this function alone), and the
    // installed backends stay loadable here.
    void reportsOneSatisfiedPathWhenNoBackendLoads()
    {
        if (!qEnvironmentVariableIsSet(kAloneVariable)) {
            const QByteArray function = QTest::currentTestFunction();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(kAloneVariable), QStringLiteral("1"));
            const ZarnTest::ProbeRun alone =
                ZarnTest::runProbe(QCoreApplication::applicationFilePath(), {QString::fromLatin1(function)}, environment);
            const QByteArray output = alone.standardOutput + alone.standardError;
            QVERIFY2(alone.finished && alone.exitStatus == QProcess::NormalExit && alone.exitCode == 0, output.constData());
            QVERIFY2(output.contains("PASS   : NetworkPathMonitorTest::" + function + "()"), output.constData());
            return;
        }
        QTemporaryDir noPlugins;
        QCoreApplication::setLibraryPaths({noPlugins.path()});

        Platform::NetworkPathMonitor monitor;
        QSignalSpy updates(&monitor, &Platform::NetworkPathMonitor::pathUpdated);
        QVERIFY(!monitor.currentPath());
        monitor.start();
        const QNetworkInformation* information = QNetworkInformation::instance();
        QVERIFY2(!information || information->supportedFeatures() == QNetworkInformation::Features(),
                 "a backend with features loaded from an empty plugin folder");

        QCOMPARE(monitor.currentPath(), NetworkPath{});
        QVERIFY(monitor.currentPath()->isSatisfied());
        QCOMPARE(updates.count(), 0);  // reported from the event loop, not inside start()
        QVERIFY(updates.wait());
        QCOMPARE(pathAt(updates, 0), NetworkPath{});

        monitor.start();
        QCoreApplication::processEvents();
        QCOMPARE(updates.count(), 1);
    }

    void reportsTheInstalledBackendsPath()
    {
        Platform::NetworkPathMonitor monitor;
        QSignalSpy updates(&monitor, &Platform::NetworkPathMonitor::pathUpdated);
        monitor.start();
        // GLib's monitor loads without NetworkManager, so some backend always answers here.
        QNetworkInformation* information = QNetworkInformation::instance();
        QVERIFY(information);
        QVERIFY2(information->supports(QNetworkInformation::Feature::Reachability), qPrintable(information->backendName()));
        QVERIFY(updates.wait());
        QCOMPARE(pathAt(updates, 0), NetworkPath::fromReachability(information->reachability()));
    }

    void statusOfReachability_data()
    {
        QTest::addColumn<Reachability>("reachability");
        QTest::addColumn<NetworkPath::Status>("status");
        QTest::newRow("unknown") << Reachability::Unknown << NetworkPath::Status::satisfied;
        QTest::newRow("disconnected") << Reachability::Disconnected << NetworkPath::Status::unsatisfied;
        QTest::newRow("local") << Reachability::Local << NetworkPath::Status::satisfied;
        QTest::newRow("site") << Reachability::Site << NetworkPath::Status::satisfied;
        QTest::newRow("online") << Reachability::Online << NetworkPath::Status::satisfied;
    }

    void statusOfReachability()
    {
        QFETCH(Reachability, reachability);
        QFETCH(NetworkPath::Status, status);
        QCOMPARE(NetworkPath::fromReachability(reachability).status, status);
    }

    void reportsEachChangeOnce()
    {
        SwitchableMonitor switchable(true);
        auto& [source, monitor, updates] = switchable;

        source->change(Reachability::Online);  // not started yet
        source->change(Reachability::Disconnected);
        monitor.start();
        QVERIFY(updates.wait());
        QCOMPARE(pathAt(updates, 0).status, NetworkPath::Status::unsatisfied);

        source->change(Reachability::Online);
        source->change(Reachability::Online);
        source->change(Reachability::Site);
        source->change(Reachability::Disconnected);
        QCOMPARE(updates.count(), 4);
        QCOMPARE(pathAt(updates, 1), NetworkPath::fromReachability(Reachability::Online));
        QCOMPARE(pathAt(updates, 2), NetworkPath::fromReachability(Reachability::Site));
        QCOMPARE(pathAt(updates, 3).status, NetworkPath::Status::unsatisfied);
        QCOMPARE(monitor.currentPath(), pathAt(updates, 3));
    }

    // A change between start() and the first report is not reported twice:
    // the first report carries it.
    void firstReportCarriesAnEarlyChange()
    {
        SwitchableMonitor switchable(true);
        auto& [source, monitor, updates] = switchable;
        monitor.start();
        source->change(Reachability::Online);
        QVERIFY(updates.wait());
        QCoreApplication::processEvents();
        QCOMPARE(updates.count(), 1);
        QCOMPARE(pathAt(updates, 0), NetworkPath::fromReachability(Reachability::Online));
    }

    // A source that cannot load is never listened to.
    void ignoresASourceThatDidNotLoad()
    {
        SwitchableMonitor switchable(false);
        auto& [source, monitor, updates] = switchable;
        monitor.start();
        QVERIFY(updates.wait());
        source->change(Reachability::Disconnected);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(pathAt(updates, 0), NetworkPath{});
    }
};

ZARN_TEST_GUILESS_MAIN(NetworkPathMonitorTest)
#include "tst_NetworkPathMonitor.moc"
