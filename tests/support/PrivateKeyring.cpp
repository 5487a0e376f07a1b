/*
 * Runs gnome-keyring's secret service on a private bus, with its files in a temporary folder, and
 * lets a test lock, unlock, freeze and query it. The constructor returns once the service has its
 * bus name or a failure is noted. A separate dbus-monitor process records Unlock calls for
 * counting, and secret-tool reads and writes entries as a program apart from the test. The
 * password given at the start is the one that unlocks the login collection later.
 */
#include "PrivateKeyring.h"

#include "Platform/Keychain.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>

namespace ZarnTest {

namespace {
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray kPassword = "pw";
}  // namespace

// Queues one more request and waits up to a minute for its callback, whatever the result it
// brings. False means that no callback came in that time.
bool keychainHasRunWhatWasAsked()
{
    // Shared with the callback, so that one arriving after the wait has timed out still has a
    // valid flag to set.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Platform::Keychain(QStringLiteral("zarn-tests"), QString())
        .getStringWhenAnswering(QStringLiteral("unused"), [answered](auto, auto) { *answered = true; });
    return QTest::qWaitFor([&] { return answered->load(); }, 60000);
}

PrivateKeyring::PrivateKeyring()
{
    if (!bus_.isRunning()) {
        failure_ = bus_.failure();
        return;
    }
    QProcessEnvironment environment = onThisBus(QProcessEnvironment::systemEnvironment());
    // With these three the daemon keeps its keyrings and sockets in the temporary folder, away
    // from those of the user who runs the tests.
    environment.insert(QStringLiteral("HOME"), folder_.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
    daemon_.setProcessEnvironment(environment);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!daemon_.waitForStarted()) {
        failure_ = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon_.errorString();
        return;
    }
    daemon_.write(kPassword);
    daemon_.waitForBytesWritten(5000);
    // The daemon reads the password from its standard input up to the end, so the channel has to
    // be closed before it can go on.
    daemon_.closeWriteChannel();
    const QDeadlineTimer deadline(60000);
    // A started process is not yet a usable service: calls can reach it only once it owns this
    // name.
    while (!bus_.connection().interface()->isServiceRegistered(kSecrets)) {
        if (deadline.hasExpired() || daemon_.state() != QProcess::Running) {
            failure_ = QStringLiteral("gnome-keyring-daemon did not take %1 (%2, exit code %3)")
                           .arg(kSecrets, daemon_.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended"))
                           .arg(daemon_.exitCode());
            return;
        }
        QThread::msleep(20);
    }
}

PrivateKeyring::~PrivateKeyring()
{
    if (monitor_.state() != QProcess::NotRunning) {
        monitor_.kill();
        monitor_.waitForFinished(5000);
    }
    stop();
}

// Does nothing when the daemon is not running, so the destructor can call it after a test already
// has.
void PrivateKeyring::stop()
{
    if (daemon_.state() == QProcess::NotRunning) return;
    // A process halted by pause() would not act on the request to terminate until it is continued.
    resume();
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
}

// Returns only when the monitor is watching, so that calls made afterwards are seen. The Ping rule
// is there for unlockCalls(), which uses a ping as its end mark.
bool PrivateKeyring::countUnlockCalls()
{
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    monitor_.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), bus_.address(),
                    QStringLiteral("type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'"),
                    QStringLiteral("type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'")});
    if (!monitor_.waitForStarted()) return false;
    // The monitor loses its own name once it watches the bus.
    const QDeadlineTimer deadline(30000);
    while (!monitored_.contains("NameLost")) {
        // A second without output is no failure as long as the monitor still runs; only its end or
        // the deadline is.
        if (deadline.hasExpired() || (!monitor_.waitForReadyRead(1000) && monitor_.state() != QProcess::Running))
            return false;
        monitored_ += monitor_.readAll();
    }
    // Drops what was printed during the start, so that counting begins with an empty record.
    monitored_.clear();
    return true;
}

// Counts the Unlock calls since the previous count, or since countUnlockCalls() for the first one.
// Two calls, a count and one more call give 2 and then 1.
int PrivateKeyring::unlockCalls()
{
    // The bus hands the monitor its messages in order: once it shows this
    // ping, it has shown every call made before.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    bus_.connection().call(ping);
    const QDeadlineTimer deadline(30000);
    while (!monitored_.contains("member=Ping") && !deadline.hasExpired() && monitor_.state() == QProcess::Running) {
        monitor_.waitForReadyRead(1000);
        monitored_ += monitor_.readAll();
    }
    // unlock() does not add to this: it uses another interface, which the monitor's rules leave
    // out.
    const int count = static_cast<int>(monitored_.count("member=Unlock"));
    monitored_.clear();
    return count;
}

QProcessEnvironment PrivateKeyring::onThisBus(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    return environment;
}

// Affects connections opened from now on. A session bus connection that Qt already holds stays on
// its old bus, so this belongs before its first use.
void PrivateKeyring::serveThisProcess() const { qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8()); }

// The halted daemon keeps its bus name, so calls to it are delivered but stay unanswered until
// resume().
void PrivateKeyring::pause() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGSTOP); }

void PrivateKeyring::resume() { ::kill(static_cast<pid_t>(daemon_.processId()), SIGCONT); }

bool PrivateKeyring::lock()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLoginCollection)});
    const QDBusMessage answer = bus_.connection().call(call);
    // Tells only that the service replied; the contents of the reply are not looked at.
    return answer.type() == QDBusMessage::ReplyMessage;
}

bool PrivateKeyring::unlock()
{
    // gnome-keyring's own way to unlock with the password, as its tools do: a
    // plain session carries the password.
    QDBusMessage opening =
        QDBusMessage::createMethodCall(kSecrets, kServicePath, kServiceInterface, QStringLiteral("OpenSession"));
    opening << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus_.connection().call(opening);
    // The reply holds the output of the key negotiation, which a plain session does not need, and
    // then the session's path.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
    const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().at(1));
    QDBusArgument secret;
    secret.beginStructure();
    // The order is that of the Secret Service's secret structure: session, parameters, value,
    // content type. The parameters stay empty because a plain session encrypts nothing.
    secret << session << QByteArray() << kPassword << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, kServicePath,
                                                       QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                                       QStringLiteral("UnlockWithMasterPassword"));
    call << QVariant::fromValue(QDBusObjectPath(kLoginCollection)) << QVariant::fromValue(secret);
    return bus_.connection().call(call).type() == QDBusMessage::ReplyMessage;
}

// Finds an entry by the same two attributes that store() sets, `service` and `key`. A lookup that
// exits with an error, as it does for an entry that is not there, gives none.
std::optional<QString> PrivateKeyring::lookup(const QString& service, const QString& key) const
{
    QProcess tool;
    tool.setProcessEnvironment(onThisBus(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("key"), key});
    tool.waitForFinished(30000);
    if (tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool PrivateKeyring::store(const QString& service, const QString& key, const QString& value) const
{
    QProcess tool;
    tool.setProcessEnvironment(onThisBus(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label"), service + ' ' + key,
                                               QStringLiteral("service"), service, QStringLiteral("key"), key});
    if (!tool.waitForStarted()) return false;
    // secret-tool takes the value from its standard input, and the closed channel marks its end.
    tool.write(value.toUtf8());
    tool.closeWriteChannel();
    // The wait is checked first, so a tool still running after 30 seconds counts as failed and its
    // exit code is not consulted.
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

}  // namespace ZarnTest
