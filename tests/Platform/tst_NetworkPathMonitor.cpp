// The network path monitor over the real QNetworkInformation backends (none
// loadable, then the ones installed), and over a reachability source that
// the test changes, since the test session's network cannot be switched.
#include "Platform/NetworkPathMonitor.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/SwitchableReachability.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Platform::NetworkPath;
using Reachability = QNetworkInformation::Reachability;

Q_DECLARE_METATYPE(NetworkPath::Status)

namespace {

using ZarnTest::SwitchableReachability;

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
    // Runs first: once a backend has loaded, it stays loaded for the process.
    void reportsOneSatisfiedPathWhenNoBackendLoads()
    {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        QTemporaryDir noPlugins;
        QCoreApplication::setLibraryPaths({noPlugins.path()});

        Platform::NetworkPathMonitor monitor;
        QSignalSpy updates(&monitor, &Platform::NetworkPathMonitor::pathUpdated);
        QVERIFY(!monitor.currentPath());
        monitor.start();
        QCoreApplication::setLibraryPaths(libraryPaths);
        QVERIFY2(!QNetworkInformation::instance(), "a backend loaded from an empty plugin folder");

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
