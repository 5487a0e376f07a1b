/*
 * Runs a D-Bus daemon as a child process tied to the test's life, and blocks until its first
 * output line gives the address; stopping it is left to the caller.
 */
#include "BusDaemon.h"

#include <sys/prctl.h>

#include <csignal>

namespace ZarnTest {

void endWithTest(QProcess& process)
{
    // Runs in the child before exec, which keeps the setting. The signal comes when the thread
    // that started the child ends, so start it from one that lasts.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

QString startBusDaemon(QProcess& daemon, const QStringList& arguments, QString& failure, const QStringList& launcher)
{
    // Keeps error output out of the address line and leaves it readable for the failure text.
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    endWithTest(daemon);
    QStringList command = launcher;
    command << QStringLiteral("dbus-daemon") << arguments << QStringLiteral("--nofork") << QStringLiteral("--print-address=1");
    daemon.start(command.takeFirst(), command);
    if (!daemon.waitForStarted()) {
        failure = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString();
        return {};
    }
    // The daemon prints its address once it listens.
    while (!daemon.canReadLine() && daemon.state() == QProcess::Running) daemon.waitForReadyRead(60000);
    // Empty when the daemon ended without printing a line.
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    if (address.isEmpty())
        failure = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon.readAllStandardError());
    return address;
}

}  // namespace ZarnTest
