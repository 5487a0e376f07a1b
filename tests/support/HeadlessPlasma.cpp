#include "HeadlessPlasma.h"

#include "BusDaemon.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace ZarnTest {

namespace {

const QString kConnection = QStringLiteral("headless-plasma");
constexpr int kCallTimeoutMs = 5000;
// Debian's plasmashell is up within seconds; a first start also builds
// KDE's service cache.
constexpr int kShellStartTimeoutMs = 40000;
constexpr int kHelpersStopTimeoutMs = 5000;

// Gone, or a zombie that only waits for its parent.
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // "pid (name) state ...": the name may hold anything but its last ')'.
    const qsizetype end = text.lastIndexOf(')');
    return end < 0 || text.mid(end + 2, 1) == "Z";
}

QByteArray lastLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    return text.right(2000);
}

}  // namespace

HeadlessPlasma::HeadlessPlasma(QProcessEnvironment environment) : environment_(std::move(environment)) {}

HeadlessPlasma::~HeadlessPlasma() { stop(); }

bool HeadlessPlasma::startSession(int width, int height)
{
    xServer_ = std::make_unique<PrivateXServer>(QSize(width, height));
    if (!xServer_->isRunning()) {
        failure_ = xServer_->failure();
        return false;
    }
    display_ = xServer_->display();

    // What a Plasma session's processes find in their environment.
    environment_.insert(QStringLiteral("DISPLAY"), display_);
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment_.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    environment_.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    environment_.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"})
        environment_.remove(QString::fromLatin1(name));

    // The standard session configuration activates the services Debian installs.
    bus_.setProcessEnvironment(environment_);
    busAddress_ = startBusDaemon(bus_, {QStringLiteral("--session")}, failure_);
    if (busAddress_.isEmpty()) return false;
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);

    // The helpers the bus starts find it as their session bus.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage update = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("UpdateActivationEnvironment"));
    update << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_}});
    const QDBusMessage reply = QDBusConnection::connectToBus(busAddress_, kConnection).call(update, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        failure_ = QStringLiteral("The session bus took no activation environment: ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool HeadlessPlasma::startShell()
{
    const QString log = runtime_.filePath(QStringLiteral("plasmashell.log"));
    shell_.setProcessEnvironment(environment_);
    shell_.setProcessChannelMode(QProcess::MergedChannels);
    shell_.setStandardOutputFile(log, QIODevice::Append);
    endWithTest(shell_);
    shell_.start(QStringLiteral("plasmashell"), {QStringLiteral("--no-respawn")});
    if (!shell_.waitForStarted()) {
        failure_ = QStringLiteral("plasmashell did not start: ") + shell_.errorString();
        return false;
    }
    // The name comes before the desktops: wait for the first screen's, or
    // for the shell's own refusal of scripts.
    const QDeadlineTimer deadline(kShellStartTimeoutMs);
    QString error;
    while (shell_.state() == QProcess::Running && !deadline.hasExpired()) {
        const QDBusMessage reply = evaluateCall(QStringLiteral("print(desktops().some(function (d) { return d.screen === 0; }))"));
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toString() == QLatin1String("true")) return true;
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Failed")) return true;
        error = reply.errorMessage();
        QThread::msleep(200);
    }
    failure_ = QStringLiteral("plasmashell showed no desktop (%1); its output ends:\n%2")
                   .arg(shell_.state() == QProcess::Running ? error : QStringLiteral("it ended"), QString::fromUtf8(lastLines(log)));
    return false;
}

void HeadlessPlasma::stopShell() { stopProcess(shell_); }

void HeadlessPlasma::stop()
{
    stopShell();
    // An ending process loses its environment before it has gone: wait for
    // each one found.
    const QList<qint64> found = sessionProcesses();
    for (const qint64 pid : found) ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer deadline(kHelpersStopTimeoutMs);
    QList<qint64> left = found;
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
        left.removeIf([](qint64 pid) { return hasEnded(pid); });
    }
    for (const qint64 pid : left) ::kill(pid_t(pid), SIGKILL);
    if (!busAddress_.isEmpty()) QDBusConnection::disconnectFromBus(kConnection);
    stopProcess(bus_);
    xServer_.reset();
}

QDBusMessage HeadlessPlasma::evaluateCall(const QString& script) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                                       QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << script;
    call.setAutoStartService(false);
    return QDBusConnection::connectToBus(busAddress_, kConnection).call(call, QDBus::Block, kCallTimeoutMs);
}

QString HeadlessPlasma::evaluate(const QString& script, QString* error) const
{
    const QDBusMessage reply = evaluateCall(script);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error) *error = reply.errorMessage();
        return {};
    }
    if (error) error->clear();
    return reply.arguments().value(0).toString();
}

QList<qint64> HeadlessPlasma::sessionProcesses() const
{
    QList<qint64> found;
    if (busAddress_.isEmpty()) return found;
    const QByteArray entry = "DBUS_SESSION_BUS_ADDRESS=" + busAddress_.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid == qint64(::getpid())) continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly)) continue;
        if (environ.readAll().split('\0').contains(entry)) found.append(pid);
    }
    return found;
}

}  // namespace ZarnTest
