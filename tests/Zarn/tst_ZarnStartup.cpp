// Starts the real program, as a user would, and stops it with a signal.
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>

class ZarnStartupTest : public QObject {
    Q_OBJECT

private slots:
    void startsLogsAndStopsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void startsLogsAndStopsCleanlyOnSignal()
    {
        QFETCH(int, signalNumber);
        ZarnTest::TestEnvironment environment;
        QProcess zarn;
        zarn.setProcessEnvironment(environment.processEnvironment());
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());

        const QString logs = environment.dataHome() + QStringLiteral("/zarn/logs");
        // The settings suite is written during set-up, before the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(environment.configHome() + QStringLiteral("/zarn/group.com.tavelorn.zarn.json")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(logs).exists(), 20000);
        QTest::qWait(200);
        QCOMPARE(zarn.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(zarn.processId()), signalNumber);
        QVERIFY(zarn.waitForFinished(20000));
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zarn.exitCode(), 0);

        const QStringList files = QDir(logs).entryList({QStringLiteral("zarn-*.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString log = ZarnTest::readTextFile(logs + QLatin1Char('/') + files.front());
        QVERIFY2(log.contains(QStringLiteral("]: Quitting on signal %1\n").arg(signalNumber)), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(ZarnStartupTest)
#include "tst_ZarnStartup.moc"
