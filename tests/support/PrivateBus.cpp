/*
 * Starts a message bus from a configuration written to a temporary folder, and runs dbusmock
 * processes on it. A bus that fails to start keeps an empty address and a reason. A mock takes its
 * address and connection from the bus when it is made, so the bus has to be up before and must
 * outlast it.
 */
#include "PrivateBus.h"

#include "BusDaemon.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace ZarnTest {

namespace {

// Like the session configuration, without service folders.
const char kConfiguration[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateBus::PrivateBus()
{
    const QString configuration = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(configuration);
    // The array's closing null byte is not part of the text, hence one less than its size.
    if (!file.open(QIODevice::WriteOnly) || file.write(kConfiguration) != qint64(sizeof kConfiguration - 1)) {
        failure_ = QStringLiteral("could not write ") + configuration;
        return;
    }
    file.close();

    const QString address = startBusDaemon(daemon_, {QStringLiteral("--config-file=") + configuration}, failure_);
    if (address.isEmpty()) return;
    // Qt keeps connections by name for the whole process, so a fresh name lets several buses exist
    // side by side.
    connectionName_ = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDBusConnection::connectToBus(address, connectionName_).isConnected()) {
        failure_ = QStringLiteral("could not connect to ") + address;
        return;
    }
    // Set last, because isRunning() goes by it: a bus that started but could not be connected to
    // does not count as running.
    address_ = address;
}

PrivateBus::~PrivateBus()
{
    // The name is empty when the daemon never gave an address, and then there is no connection to
    // drop.
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    stopProcess(daemon_);
}

QDBusConnection PrivateBus::connection() const { return QDBusConnection(connectionName_); }

BusMock::BusMock(const PrivateBus& bus, const QStringList& arguments) : bus_(bus.connection())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    process_.setProcessEnvironment(environment);
    // Puts the mock's error output where waitForName() can add it to the failure text.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(process_);
    // Debian's interpreter, where the package puts the module (a python3
    // earlier on PATH may not have it).
    process_.start(QStringLiteral(ZARN_DEBIAN_PYTHON3), QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
}

BusMock::~BusMock() { stopProcess(process_); }

bool BusMock::waitForName(const QString& name)
{
    QDBusServiceWatcher watcher(name, bus_, QDBusServiceWatcher::WatchForRegistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // The watcher is set up before this check, so a name claimed in between is not missed. If the
    // name is already owned, no signal would come and the loop is skipped.
    if (!bus_.interface()->isServiceRegistered(name) && process_.state() != QProcess::NotRunning) loop.exec();
    // The loop ends alike for the claimed name, the ended process and the timeout, so the bus is
    // asked which it was.
    if (bus_.interface()->isServiceRegistered(name)) return true;
    failure_ = QStringLiteral("dbusmock did not claim ") + name + QStringLiteral(": ")
               + QString::fromUtf8(process_.readAll());
    return false;
}

bool BusMock::emitSignal(const QString& name, const QString& path, const QString& interface, const QString& signal,
                         const QString& signature, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("EmitSignal"));
    // The arguments travel as one list of variants; `signature` tells the mock which D-Bus types
    // to send them as.
    call << interface << signal << signature << QVariant::fromValue(arguments);
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        failure_ = reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace ZarnTest
