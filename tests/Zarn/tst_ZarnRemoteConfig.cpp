// Starts the real program against the local catalogue server, and with no
// server at all: either way it reports the configuration fetch and runs on.
#include "CatalogueServer.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QtTest>

namespace {
// Both the local server and the program get these same bytes, so a token made by one can be
// verified by the other.
const QByteArray kSecret = QByteArrayLiteral("Vb3nM8qW1eR6tY4uI9oP2aS7dF0gH5jK");
}  // namespace

class ZarnRemoteConfigTest : public QObject {
    Q_OBJECT

private slots:
    void fetchesTheConfigurationOnceAndRunsOn_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("line");
        // Each expected text is matched as a substring, so it stops before the part that varies,
        // the config's fields or the error's wording.
        QTest::newRow("server up") << true << QStringLiteral("]: Received user config: RemoteConfig(");
        QTest::newRow("server down") << false << QStringLiteral("]: Fetch config failed: ");
    }

    void fetchesTheConfigurationOnceAndRunsOn()
    {
        QFETCH(bool, serverUp);
        QFETCH(QString, line);
        ZarnTest::TestEnvironment environment;
        ZarnTesting::CatalogueServer server(kSecret);
        // The server object exists in both rows but is started only for the first.
        const QString origin = serverUp ? server.start().toString() : ZarnTest::closedLoopbackOrigin();

        QProcessEnvironment variables = environment.processEnvironment();
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), origin);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        // Declared after the environment and the server, so it is destroyed first: when a check
        // fails and returns early, QProcess's destructor kills the program while both still exist.
        QProcess zarn;
        zarn.setProcessEnvironment(variables);
        zarn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());

        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(line), qPrintable(environment.zarnLog()), 30000);
        const QString log = environment.zarnLog();
        // Counted once the outcome is logged, so a second fetch begun by then would make this 2.
        QCOMPARE(log.count(QStringLiteral("]: Fetching user config...\n")), 1);
        QCOMPARE(zarn.state(), QProcess::Running);
        if (serverUp) {
            const auto requests = server.requests(QStringLiteral("/v3/users/config"));
            // A mismatch returns here, which keeps front() from being called on an empty list.
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.front().status, 200);  // the token was verified
        }

        zarn.terminate();
        QVERIFY(zarn.waitForFinished(20000));
        // NormalExit means the program handled the termination request and exited rather than
        // being killed by the signal.
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnRemoteConfigTest)
#include "tst_ZarnRemoteConfig.moc"
