// Starts the real program, as a user would, and stops it with a signal.
#include "tests/support/GuardedTestMain.h"
#include "tests/support/HeldSignals.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

QString logsFolder(const ZarnTest::TestEnvironment& environment)
{
    return environment.dataHome() + QStringLiteral("/zarn/logs");
}

QStringList logFiles(const ZarnTest::TestEnvironment& environment)
{
    return QDir(logsFolder(environment)).entryList({QStringLiteral("zarn-*.log")}, QDir::Files);
}

// The whole log of a run that wrote one file; empty until that file exists.
QString onlyLog(const ZarnTest::TestEnvironment& environment)
{
    const QStringList files = logFiles(environment);
    if (files.size() != 1) return {};
    return ZarnTest::readTextFile(logsFolder(environment) + QLatin1Char('/') + files.front());
}

QString quitLine(int signalNumber) { return QStringLiteral("]: Quitting on signal %1\n").arg(signalNumber); }

}  // namespace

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

        // The program logs "Started" once set-up is done and its event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(onlyLog(environment).contains(QStringLiteral("]: Started\n")), 20000);
        QVERIFY(QFile::exists(environment.configHome() + QStringLiteral("/zarn/group.com.tavelorn.zarn.json")));
        // Signed out with nothing to import, the first favourites sync reads
        // nothing, so the favourites store is not opened.
        QTRY_VERIFY_WITH_TIMEOUT(
            onlyLog(environment).contains(QStringLiteral("Legacy iCloud favorites recovery completed")), 20000);
        QVERIFY(!QFile::exists(environment.dataHome() + QStringLiteral("/zarn/default.store")));
        QCOMPARE(zarn.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(zarn.processId()), signalNumber);
        QVERIFY(zarn.waitForFinished(20000));
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zarn.exitCode(), 0);

        QCOMPARE(logFiles(environment).size(), 1);
        const QString log = onlyLog(environment);
        QVERIFY2(log.contains(quitLine(signalNumber)), qPrintable(log));
    }

    // A signal at any point of the start-up, also before set-up has begun,
    // quits cleanly once set-up is done.
    void stopsCleanlyOnSignalDuringStartUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("delayMs");
        for (const auto& [name, number] : {std::pair("SIGTERM", int(SIGTERM)), std::pair("SIGINT", int(SIGINT))}) {
            for (const int delayMs : {0, 30, 60, 90})
                QTest::addRow("%s at %d ms", name, delayMs) << number << delayMs;
        }
    }

    void stopsCleanlyOnSignalDuringStartUp()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, delayMs);
        ZarnTest::TestEnvironment environment;
        QProcess zarn;
        zarn.setProcessEnvironment(environment.processEnvironment());
        ZarnTest::holdTerminationSignals(zarn);
        zarn.start(QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarn.waitForStarted());

        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(static_cast<pid_t>(zarn.processId()), signalNumber);
        QVERIFY2(zarn.waitForFinished(20000), "zarn did not act on the signal");
        QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zarn.exitCode(), 0);

        const QString log = onlyLog(environment);
        QVERIFY2(log.contains(quitLine(signalNumber)), qPrintable(log));
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnStartupTest)
#include "tst_ZarnStartup.moc"
