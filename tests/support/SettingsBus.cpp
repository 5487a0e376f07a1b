#include "SettingsBus.h"

#include <QDir>
#include <QFile>

#include <sys/prctl.h>

#include <csignal>

namespace ZarnTest {

SettingsBus::SettingsBus(const TestEnvironment& environment)
{
    const QString runtimeDir = environment.root() + QStringLiteral("/runtime");
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment daemonEnvironment = environment.processEnvironment();
    daemonEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    daemonEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    daemon_.setProcessEnvironment(daemonEnvironment);
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    // Ends with the test even when the test ends without running destructors.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted()) {
        failure_ = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
        return;
    }
    // The daemon prints its address once it listens.
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(60000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        failure_ = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.toUtf8());
}

SettingsBus::~SettingsBus()
{
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(10000)) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

}  // namespace ZarnTest
