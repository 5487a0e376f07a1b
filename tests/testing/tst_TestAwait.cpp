// The test helpers that await tasks: a helper that throws, or a task that
// does not finish within the wait's bound, fails its own test function, and
// the executable goes on with the next ones; under the guarded main, so does
// an exception that leaves a test function, in its own row.
#include "tests/support/GuardedTestMain.h"

#include <QProcess>
#include <QtTest>

class TestAwaitTest : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::NormalExit;
        QString output;
    };

    static Run run(const QStringList& arguments, bool unguarded = false)
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (unguarded) environment.insert(QStringLiteral("ZARN_UNGUARDED"), QStringLiteral("1"));
        // QtTest's crash handler would attach a debugger to print a stack.
        environment.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral(ZARN_THROWING_TEST_PROBE), arguments);
        if (!probe.waitForFinished(60000)) probe.kill();
        return {probe.exitCode(), probe.exitStatus(), QString::fromUtf8(probe.readAll())};
    }

private slots:
    void aThrowFailsItsOwnTestFunction_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("awaited task") << "awaitedTaskThrows()" << "failing() threw: boom in a task";
        QTest::newRow("awaited void task") << "awaitedVoidTaskThrows()" << "failingWithoutValue() threw: boom in a void task";
        QTest::newRow("helper") << "helperThrows()" << "throwingHelper() threw: boom in a helper";
        QTest::newRow("task that never finishes") << "awaitedTaskNeverFinishes()"
                                                  << "neverFinishing() did not finish within 0.2 s";
        QTest::newRow("exception leaving the function") << "throwsOutOfTheFunction()" << "threw: boom in a task";
        QTest::newRow("exception in one row") << "throwsInOneRow(throwing)" << "threw: boom in a helper";
    }

    void aThrowFailsItsOwnTestFunction()
    {
        QFETCH(QString, function);
        QFETCH(QString, message);
        const Run all = run({});
        QCOMPARE(all.status, QProcess::NormalExit);
        // One failure for each failing function or row; the others pass.
        QCOMPARE(all.exitCode, 6);
        QVERIFY2(all.output.contains(QStringLiteral("FAIL!  : ThrowingTestProbe::%1 %2").arg(function, message)),
                 qPrintable(all.output));
        QVERIFY2(all.output.contains(QLatin1String("PASS   : ThrowingTestProbe::throwsInOneRow(after it)")),
                 qPrintable(all.output));
        QVERIFY2(all.output.contains(QLatin1String("PASS   : ThrowingTestProbe::runsAfterwards()")), qPrintable(all.output));
        QVERIFY2(all.output.contains(QLatin1String("PASS   : ThrowingTestProbe::cleanupTestCase()")), qPrintable(all.output));
    }

    // Qt 6.4 itself: an exception that leaves a test function ends the run.
    void withoutTheHelpersTheRunEnds()
    {
        const Run alone = run({QStringLiteral("throwsOutOfTheFunction"), QStringLiteral("runsAfterwards")}, true);
        QVERIFY2(alone.status == QProcess::CrashExit || alone.exitCode == 134, qPrintable(alone.output));
        QVERIFY2(alone.output.contains(QLatin1String("Caught unhandled exception")), qPrintable(alone.output));
        QVERIFY2(!alone.output.contains(QLatin1String("PASS   : ThrowingTestProbe::runsAfterwards()")),
                 qPrintable(alone.output));
    }
};

ZARN_TEST_GUILESS_MAIN(TestAwaitTest)
#include "tst_TestAwait.moc"
