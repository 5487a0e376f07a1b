// Runs the README's run command, scripts/run.sh, as a user would: without an
// API host and identity endpoint it brings the local catalogue server and
// identity service up for zarn and takes them down again whichever is stopped;
// a second run meanwhile finds their folder in use; with a host it starts zarn
// alone.
#include "RunScriptTesting.h"

#include "tests/support/DeadlineWait.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <csignal>

using ZarnTest::childRunning;
using ZarnTest::kConfigReceived;
using ZarnTest::RunProcesses;
using ZarnTest::waitForRun;
using ZarnTest::procFile;
using ZarnTest::processExists;
using ZarnTest::processRuns;
using ZarnTest::runs;

namespace {

bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(10000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

}  // namespace

class RunScriptTest : public QObject {
    Q_OBJECT

private slots:
    void runsZarnAgainstTheLocalCatalogueAndStopsIt_data()
    {
        QTest::addColumn<bool>("signalScript");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("zarn terminated") << false << int(SIGTERM);
        QTest::newRow("script interrupted") << true << int(SIGINT);
        QTest::newRow("script terminated") << true << int(SIGTERM);
    }

    void runsZarnAgainstTheLocalCatalogueAndStopsIt()
    {
        QFETCH(bool, signalScript);
        QFETCH(int, signalNumber);
        ZarnTest::TestEnvironment environment;
        // Folders an earlier version made readable by others.
        const QString folder = environment.dataHome() + QStringLiteral("/zarn-local-services");
        const QString identityFolder = folder + QStringLiteral("/identity");
        QVERIFY(QDir().mkpath(identityFolder));
        const auto readableByOthers = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                      QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        for (const QString& made : {folder, identityFolder}) QVERIFY(QFile::setPermissions(made, readableByOthers));
        QProcess script;
        ZarnTest::startRunScript(script, environment, {});
        QVERIFY(script.waitForStarted());

        const QRegularExpression started(QStringLiteral("Local catalogue: (\\S+) \\(process (\\d+)\\)"));
        QString errors;
        QRegularExpressionMatch match;
        ZARN_TRY_VERIFY2_WITHIN(
            (errors += QString::fromUtf8(script.readAllStandardError()), (match = started.match(errors)).hasMatch()),
            qPrintable(errors), 300000);
        const QUrl origin(match.captured(1));
        const qint64 serverPid = match.captured(2).toLongLong();
        QCOMPARE(origin.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(origin.port() > 0);
        // The identity service comes first: the catalogue checks its tokens.
        const QRegularExpressionMatch identity =
            QRegularExpression(QStringLiteral("Local identity service: (\\S+) \\(process (\\d+)\\)")).match(errors);
        QVERIFY2(identity.hasMatch(), qPrintable(errors));
        const QUrl identityOrigin(identity.captured(1));
        const qint64 identityPid = identity.captured(2).toLongLong();
        QCOMPARE(identityOrigin.host(), QStringLiteral("127.0.0.1"));
        // The service's library finds the Node.js it runs on supported.
        QVERIFY2(!errors.contains(QStringLiteral("Unsupported runtime")), qPrintable(errors));
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QCOMPARE(QFileInfo(folder).permissions(), ownerOnly);
        QCOMPARE(QFileInfo(identityFolder).permissions(), ownerOnly);

        ZARN_TRY_VERIFY2_WITHIN(environment.zarnLog().contains(kConfigReceived), qPrintable(environment.zarnLog()), 60000);
        const qint64 zarnPid = childRunning(script.processId(), QStringLiteral(ZARN_EXECUTABLE));
        QVERIFY(zarnPid > 0);

        // One secret for both, made for this run, in their environments and
        // on neither command line.
        const QByteArray name = QByteArrayLiteral("ZARN_PUBLIC_API_SECRET=");
        QByteArray secret;
        for (const QByteArray& entry : procFile(serverPid, QStringLiteral("environ")).split('\0'))
            if (entry.startsWith(name)) secret = entry.mid(name.size());
        QVERIFY(secret.size() >= 32);
        QVERIFY(procFile(zarnPid, QStringLiteral("environ")).split('\0').contains(name + secret));
        QVERIFY(procFile(zarnPid, QStringLiteral("environ"))
                    .split('\0')
                    .contains("ZARN_IDENTITY_ENDPOINT=" + identityOrigin.toString().toUtf8()));
        QVERIFY(!procFile(serverPid, QStringLiteral("cmdline")).contains(secret));
        QVERIFY(!procFile(zarnPid, QStringLiteral("cmdline")).contains(secret));

        ::kill(static_cast<pid_t>(signalScript ? script.processId() : zarnPid), signalNumber);
        QVERIFY(script.waitForFinished(60000));
        // zarn's own status, whichever of the two got the signal.
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
        QVERIFY(!processExists(zarnPid));
        QVERIFY(!processExists(serverPid));
        QVERIFY(portRefuses(static_cast<quint16>(origin.port())));
        QVERIFY(!processExists(identityPid));
        QVERIFY(portRefuses(static_cast<quint16>(identityOrigin.port())));
        // zarn was asked to quit, whichever of the two got the signal.
        QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)),
                 qPrintable(environment.zarnLog()));
    }

    // A run asked to end (twice, impatiently) while its zarn is slow to quit
    // (held here) waits for that zarn: the services stay up until it has
    // ended, and the run ends with zarn's status.
    void aSignalledRunWaitsForItsZarnToEnd()
    {
        ZarnTest::TestEnvironment environment;
        QProcess script;
        ZarnTest::startRunScript(script, environment, {});
        const RunProcesses run = waitForRun(script, environment, 0);
        QVERIFY(run.catalogue > 0 && run.identity > 0 && run.zarn > 0);
        const auto endLeftovers = qScopeGuard([run] {
            ::kill(static_cast<pid_t>(run.zarn), SIGCONT);
        });

        QCOMPARE(::kill(static_cast<pid_t>(run.zarn), SIGSTOP), 0);
        // Stopped before the script is signalled: what it passes on then
        // waits, as one request, until zarn goes on.
        const auto stopped = [&] {
            const QByteArray stat = procFile(run.zarn, QStringLiteral("stat"));
            const qsizetype nameEnd = stat.lastIndexOf(')');
            return nameEnd > 0 && stat.size() > nameEnd + 2 && stat.at(nameEnd + 2) == 'T';
        };
        QTRY_VERIFY(stopped());
        ::kill(static_cast<pid_t>(script.processId()), SIGTERM);
        QTest::qWait(500);
        ::kill(static_cast<pid_t>(script.processId()), SIGINT);
        QVERIFY(!script.waitForFinished(2000));
        QVERIFY(processRuns(run.catalogue) && processRuns(run.identity));

        QCOMPARE(::kill(static_cast<pid_t>(run.zarn), SIGCONT), 0);
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QVERIFY2(script.exitCode() == 0, qPrintable(QStringLiteral("status %1\n%2").arg(script.exitCode()).arg(environment.zarnLog())));
        QVERIFY(!processExists(run.zarn) && !processExists(run.catalogue) && !processExists(run.identity));
        QCOMPARE(environment.zarnLog().count(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)), 1);
    }

    // The same folders: the second run says so and leaves the first alone.
    void aSecondRunFindsTheFolderInUse()
    {
        ZarnTest::TestEnvironment environment;
        QProcess first;
        ZarnTest::startRunScript(first, environment, {});
        ZARN_TRY_VERIFY2_WITHIN(environment.zarnLog().contains(kConfigReceived), qPrintable(environment.zarnLog()), 300000);

        QProcess second;
        ZarnTest::startRunScript(second, environment, {});
        QVERIFY(second.waitForFinished(300000));
        QCOMPARE(second.exitCode(), 1);
        const QString errors = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Another run of zarn uses the local services in ") + environment.dataHome() +
                                 QStringLiteral("/zarn-local-services; quit that one first.")),
                 qPrintable(errors));
        QVERIFY(!errors.contains(QStringLiteral("Local catalogue")));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(60000));
    }

    // A run command killed outright (kill -9) takes zarn and both services
    // with it, and the next run starts.
    void aKilledRunEndsItsProcessesAndTheNextRunStarts()
    {
        ZarnTest::TestEnvironment environment;
        QProcess killed;
        ZarnTest::startRunScript(killed, environment, {});
        const RunProcesses first = waitForRun(killed, environment, 0);
        QVERIFY(first.catalogue > 0 && first.identity > 0 && first.zarn > 0);
        // Whatever outlives a failure here is ended with the test.
        const auto endLeftovers = qScopeGuard([first] {
            for (const qint64 pid : {first.catalogue, first.identity, first.zarn})
                if (processRuns(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
        });

        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        ZARN_TRY_VERIFY_WITHIN(!processRuns(first.zarn), 60000);
        ZARN_TRY_VERIFY_WITHIN(!processRuns(first.catalogue) && !processRuns(first.identity), 60000);
        QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)),
                 qPrintable(environment.zarnLog()));

        QProcess next;
        ZarnTest::startRunScript(next, environment, {});
        const RunProcesses second = waitForRun(next, environment, 1);
        QVERIFY(second.catalogue > 0 && second.identity > 0 && second.zarn > 0);
        next.terminate();
        QVERIFY(next.waitForFinished(60000));
        QVERIFY(!processExists(second.zarn) && !processExists(second.catalogue) && !processExists(second.identity));
    }

    void startsZarnAloneWithAConfiguredHostAndIdentityEndpoint()
    {
        ZarnTest::TestEnvironment environment;
        QProcess script;
        ZarnTest::startRunScript(script, environment, ZarnTest::closedLoopbackOrigin(), ZarnTest::closedLoopbackOrigin());
        QVERIFY(script.waitForStarted());

        ZARN_TRY_VERIFY2_WITHIN(environment.zarnLog().contains(QStringLiteral("]: Fetch config failed: ")),
                                  qPrintable(environment.zarnLog()), 300000);
        // The script has become zarn.
        QVERIFY(runs(script.processId(), QStringLiteral(ZARN_EXECUTABLE)));
        const QString errors = QString::fromUtf8(script.readAllStandardError());
        QVERIFY(!errors.contains(QStringLiteral("Local catalogue")));
        QVERIFY(!errors.contains(QStringLiteral("Local identity service")));

        script.terminate();
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
    }
};

ZARN_TEST_GUILESS_MAIN(RunScriptTest)
#include "tst_RunScript.moc"
