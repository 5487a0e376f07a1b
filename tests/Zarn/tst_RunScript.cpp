// Runs the README's run command, scripts/run.sh, as a user would: without an
// API host it brings the local catalogue server up for zarn and takes it down
// again whichever of the two is stopped; with a host it starts zarn alone.
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <csignal>

namespace {

QByteArray procFile(qint64 pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool processExists(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

bool runs(qint64 pid, const QString& executable)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == QFileInfo(executable).canonicalFilePath();
}

// The child of `parent` that runs `executable`; 0 when there is none.
qint64 childRunning(qint64 parent, const QString& executable)
{
    const QByteArray children = procFile(parent, QStringLiteral("task/%1/children").arg(parent));
    for (const QByteArray& child : children.simplified().split(' ')) {
        const qint64 pid = child.toLongLong();
        if (pid > 0 && runs(pid, executable)) return pid;
    }
    return 0;
}

bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(10000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// run.sh with this test's build folder and no host or secret from outside.
void startRunScript(QProcess& script, const ZarnTest::TestEnvironment& environment, const QString& host)
{
    QProcessEnvironment variables = environment.processEnvironment();
    variables.remove(QStringLiteral("ZARN_PUBLIC_API_HOST"));
    variables.remove(QStringLiteral("ZARN_PUBLIC_API_SECRET"));
    if (!host.isEmpty()) variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), host);
    variables.insert(QStringLiteral("ZARN_BUILD_DIR"), QStringLiteral(ZARN_BUILD_DIR));
    variables.insert(QStringLiteral("ZARN_BUILD_TYPE"), QStringLiteral(ZARN_BUILD_TYPE));
    variables.insert(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"), QStringLiteral("1"));
    script.setProcessEnvironment(variables);
    script.start(QStringLiteral("bash"), {QStringLiteral(ZARN_SOURCE_DIR "/scripts/run.sh")});
}

const QString kConfigReceived = QStringLiteral("]: Received user config: RemoteConfig(");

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
        QProcess script;
        startRunScript(script, environment, {});
        QVERIFY(script.waitForStarted());

        const QRegularExpression started(QStringLiteral("Local catalogue: (\\S+) \\(process (\\d+)\\)"));
        QString errors;
        QRegularExpressionMatch match;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (errors += QString::fromUtf8(script.readAllStandardError()), (match = started.match(errors)).hasMatch()),
            qPrintable(errors), 300000);
        const QUrl origin(match.captured(1));
        const qint64 serverPid = match.captured(2).toLongLong();
        QCOMPARE(origin.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(origin.port() > 0);

        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(kConfigReceived), qPrintable(environment.zarnLog()), 60000);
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
        QVERIFY(!procFile(serverPid, QStringLiteral("cmdline")).contains(secret));
        QVERIFY(!procFile(zarnPid, QStringLiteral("cmdline")).contains(secret));

        ::kill(static_cast<pid_t>(signalScript ? script.processId() : zarnPid), signalNumber);
        QVERIFY(script.waitForFinished(60000));
        if (!signalScript) {
            QCOMPARE(script.exitStatus(), QProcess::NormalExit);
            QCOMPARE(script.exitCode(), 0);
        }
        QVERIFY(!processExists(zarnPid));
        QVERIFY(!processExists(serverPid));
        QVERIFY(portRefuses(static_cast<quint16>(origin.port())));
        // zarn was asked to quit, whichever of the two got the signal.
        QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)),
                 qPrintable(environment.zarnLog()));
    }

    void startsZarnAloneWithAConfiguredHost()
    {
        ZarnTest::TestEnvironment environment;
        QProcess script;
        startRunScript(script, environment, ZarnTest::closedLoopbackOrigin());
        QVERIFY(script.waitForStarted());

        QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(QStringLiteral("]: Fetch config failed: ")),
                                  qPrintable(environment.zarnLog()), 300000);
        // The script has become zarn.
        QVERIFY(runs(script.processId(), QStringLiteral(ZARN_EXECUTABLE)));
        QVERIFY(!QString::fromUtf8(script.readAllStandardError()).contains(QStringLiteral("Local catalogue")));

        script.terminate();
        QVERIFY(script.waitForFinished(60000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(RunScriptTest)
#include "tst_RunScript.moc"
