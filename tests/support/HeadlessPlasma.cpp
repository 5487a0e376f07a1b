/*
 * Runs a real plasmashell on a private X display and a private session bus, and lets a test script
 * it and read its window titles. startSession() fills environment_ in steps that build on each
 * other: the display, then the shell's version, then the bus address. startShell() needs all
 * three. Queries share one named bus connection, and stop() finds the session's helpers by the bus
 * address in their environment.
 */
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

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace ZarnTest {

namespace {

// connectToBus() opens a connection under this name once and hands the same one back on later
// calls, until stop() disconnects it.
const QString kConnection = QStringLiteral("headless-plasma");
// The test's own look at the shell: a shell drawing in software on a busy
// machine (two cores, the suite beside it) can take seconds to answer.
constexpr int kCallTimeoutMs = 25000;
// Debian's plasmashell is up within seconds; a first start also builds
// KDE's service cache.
constexpr int kShellStartTimeoutMs = 40000;
// How long the session's processes have to end after SIGTERM before SIGKILL follows.
constexpr int kHelpersStopTimeoutMs = 5000;
constexpr int kVersionTimeoutMs = 30000;

// What a program of the session takes from its environment, besides the folders.
const char* const kSessionVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                         "DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "KDE_FULL_SESSION",
                                         "KDE_SESSION_VERSION", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"};

// Gone, or a zombie that only waits for its parent.
bool hasEnded(qint64 pid)
{
    // A process that is gone has no stat file, so a failed open counts as ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // "pid (name) state ...": the name may hold anything but its last ')'.
    const qsizetype end = text.lastIndexOf(')');
    // The state letter stands two places after the last ')'. In "42 (a) b) Z" that bracket is at
    // index 8 and the state at 10. Text without a bracket, such as an empty read from a process
    // that has just gone, counts as ended too.
    return end < 0 || text.mid(end + 2, 1) == "Z";
}

QByteArray lastLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    // Cuts by bytes, not lines: the last 2000, which may begin in the middle of a line, or the
    // whole of a shorter file.
    return text.right(2000);
}

}  // namespace

HeadlessPlasma::HeadlessPlasma(QProcessEnvironment environment, QString root)
    : environment_(std::move(environment)), root_(std::move(root))
{
}

HeadlessPlasma::~HeadlessPlasma() { stop(); }

bool HeadlessPlasma::startSession(int width, int height) { return startSession(std::make_unique<PrivateXServer>(QSize(width, height))); }

bool HeadlessPlasma::startSession(PrivateXServer::DummyMonitors monitors)
{
    return startSession(std::make_unique<PrivateXServer>(monitors));
}

// Both public overloads end here. The server is kept even when a later step fails, so that stop()
// can still release it.
bool HeadlessPlasma::startSession(std::unique_ptr<PrivateXServer> server)
{
    xServer_ = std::move(server);
    if (!xServer_->isRunning()) {
        failure_ = xServer_->failure();
        return false;
    }
    display_ = xServer_->display();

    // Looks into the root from outside, before anything is run in it. With no root, a missing
    // plasmashell shows up when its version is asked for.
    if (!root_.isEmpty() && !QFile::exists(root_ + QStringLiteral("/usr/bin/plasmashell"))) {
        failure_ = QStringLiteral("%1 has no plasmashell").arg(root_);
        return false;
    }
    // What a Plasma session's processes find in their environment.
    environment_.insert(QStringLiteral("DISPLAY"), display_);
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment_.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment_.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    environment_.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Inherited values would lead the session's programs to the desktop or bus that the test
    // itself was started from.
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE"})
        environment_.remove(QString::fromLatin1(name));
    // The shell makes its application, so needs the display, before it tells its version.
    if (!learnShellVersion()) return false;
    // Version 6.3.6 gives "6". It is set before the bus starts, so that the bus and what it
    // activates are given it too.
    environment_.insert(QStringLiteral("KDE_SESSION_VERSION"), QString::number(shellVersion_.majorVersion()));

    // The standard session configuration activates the services that
    // Debian installs, the root's inside the root; there the bus listens on
    // a socket in the runtime folder, which this process sees at the same path.
    QStringList arguments{QStringLiteral("--session")};
    if (!root_.isEmpty()) arguments << QStringLiteral("--address=unix:path=") + runtime_.filePath(QStringLiteral("bus"));
    bus_.setProcessEnvironment(launcherEnvironment());
    // inRoot({}) yields the launcher's words alone, ending in "--" with no command after them.
    busAddress_ = startBusDaemon(bus_, arguments, failure_, root_.isEmpty() ? QStringList() : inRoot({}));
    if (busAddress_.isEmpty()) return false;
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);

    // The helpers the bus starts find it as their session bus.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The address is learnt from the running daemon, whose own environment was fixed before that.
    // sessionProcesses() looks for exactly this variable and value.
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
    shell_.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier shells when a test stops the shell and starts it
    // again.
    shell_.setStandardOutputFile(log, QIODevice::Append);
    endWithTest(shell_);
    // With --no-respawn a crash ends the shell instead of starting another copy.
    startInSession(shell_, QStringLiteral("plasmashell"), {QStringLiteral("--no-respawn")});
    if (!shell_.waitForStarted()) {
        failure_ = QStringLiteral("plasmashell did not start: ") + shell_.errorString();
        return false;
    }
    // The name comes before the desktops: wait for the first screen's, or
    // for the shell's own refusal of scripts.
    const QDeadlineTimer deadline(kShellStartTimeoutMs);
    QString error;
    // The deadline is checked only between calls, and a call may itself take 25 seconds: one begun
    // at second 39 can hold the loop until second 64.
    while (shell_.state() == QProcess::Running && !deadline.hasExpired()) {
        // Until the shell owns its name, this call gets an error reply. The loop then tries again
        // and keeps the latest text for failure_.
        const QDBusMessage reply = evaluateCall(QStringLiteral("print(desktops().some(function (d) { return d.screen === 0; }))"));
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toString() == QLatin1String("true")) return true;
        // Only this error means that the shell answered and refused. Others, such as a name
        // without an owner or a time-out, lead to another try.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Failed")) return true;
        error = reply.errorMessage();
        QThread::msleep(200);
    }
    failure_ = QStringLiteral("plasmashell showed no desktop (%1); its output ends:\n%2")
                   .arg(shell_.state() == QProcess::Running ? error : QStringLiteral("it ended"), QString::fromUtf8(lastLines(log)));
    return false;
}

void HeadlessPlasma::stopShell() { stopProcess(shell_); }

// The order matters: the shell goes first, then the helpers, then this process's connection, the
// bus, and last the X server they drew on. The destructor calls it too, even when no session
// began; without a bus address no helpers are looked for.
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
        // Asks after the pids found at the start rather than searching /proc again, because a
        // process that is ending would already be missing from a new search.
        left.removeIf([](qint64 pid) { return hasEnded(pid); });
    }
    for (const qint64 pid : left) ::kill(pid_t(pid), SIGKILL);
    // Without this, a later session in the same process would be handed the old connection, to a
    // bus that has stopped, since the name is the same.
    if (!busAddress_.isEmpty()) QDBusConnection::disconnectFromBus(kConnection);
    stopProcess(bus_);
    xServer_.reset();
}

void HeadlessPlasma::startInSession(QProcess& process, const QString& program, const QStringList& arguments) const
{
    process.setProcessEnvironment(launcherEnvironment());
    QStringList command = root_.isEmpty() ? QStringList{program} + arguments : inRoot(QStringList{program} + arguments);
    // start() takes the list by reference, so takeFirst() has already removed the program from it
    // when the arguments are read, whichever of the two is evaluated first.
    process.start(command.takeFirst(), command);
}

QProcessEnvironment HeadlessPlasma::launcherEnvironment() const
{
    // The root's launcher runs outside the root and needs this process's own environment. The
    // session's values reach the program as words on the command line, put there by inRoot().
    return root_.isEmpty() ? environment_ : QProcessEnvironment::systemEnvironment();
}

QStringList HeadlessPlasma::inRoot(const QStringList& command) const
{
    // Builds nested commands: env runs the script with its --bind folders, the script is given a
    // second env with the session's variables, that one runs setpriv, and setpriv runs `command`.
    QStringList wrapped{QStringLiteral("env"), QStringLiteral("ZARN_DEBIAN13_ROOT=") + root_, QStringLiteral("bash"),
                        QStringLiteral(ZARN_DEBIAN13_SCRIPT)};
    // HOME has to be set in the environment given to the constructor, or its --bind gets an empty
    // folder.
    for (const QString& folder : {environment_.value(QStringLiteral("HOME")), runtime_.path()})
        wrapped << QStringLiteral("--bind") << folder;
    // The root's own environment is a clean one: the session's goes in by name.
    wrapped << QStringLiteral("env");
    // Variables not set yet are left out. While the version is being learnt, for instance, there
    // is no bus address to pass on.
    for (const char* name : kSessionVariables) {
        const QString variable = QString::fromLatin1(name);
        if (environment_.contains(variable)) wrapped << variable + QLatin1Char('=') + environment_.value(variable);
    }
    // As this process's user, whom the bus then lets in.
    wrapped << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(::getuid())
            << QStringLiteral("--regid=%1").arg(::getgid()) << QStringLiteral("--clear-groups") << QStringLiteral("--");
    return wrapped + command;
}

bool HeadlessPlasma::learnShellVersion()
{
    QProcess version;
    version.setProcessChannelMode(QProcess::MergedChannels);
    endWithTest(version);
    startInSession(version, QStringLiteral("plasmashell"), {QStringLiteral("--version")});
    version.waitForFinished(kVersionTimeoutMs);
    // "plasmashell 6.3.6"
    const QString output = QString::fromUtf8(version.readAll()).trimmed();
    // Takes what follows the last space, so warnings printed ahead of the version do no harm. A
    // last word that does not begin with a number gives a null version, and with it a failure.
    shellVersion_ = QVersionNumber::fromString(output.section(QLatin1Char(' '), -1));
    if (version.exitStatus() == QProcess::NormalExit && version.exitCode() == 0 && !shellVersion_.isNull()) return true;
    // Also reached when the program is still running after the wait, so it is ended here.
    stopProcess(version);
    failure_ = QStringLiteral("plasmashell --version did not tell its version: ") + output;
    return false;
}

// Opens a connection of its own for each call. An empty list can mean that no window is shown or
// that the X server could not be asked.
QStringList HeadlessPlasma::shownWindowTitles() const
{
    QStringList titles;
    if (display_.isEmpty()) return titles;
    // xcb_connect() returns an object even when it fails, and that object has to be released with
    // xcb_disconnect() as well.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(display_.toLocal8Bit().constData(), nullptr), xcb_disconnect);
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c)) return titles;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const auto atom = [c](const char* name) {
        // Replies come from malloc() and belong to the caller, hence std::free here and below.
        const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr), std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr), std::free);
    if (!tree) return titles;
    // The array lies inside the reply, so `tree` has to outlive `children`.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The X server lists children from the bottom of the stack to the top, and the titles keep
    // that order.
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), std::free);
        // A window may be destroyed between the tree query and this one; it then has no attributes
        // and is skipped.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        // The length counts units of four bytes, so a title is cut after 4096 bytes. A window
        // without the property still gets a reply, of length zero, and adds an empty title.
        const std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> name(
            xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr),
            std::free);
        if (!name) continue;
        titles << QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                    xcb_get_property_value_length(name.get()));
    }
    return titles;
}

QDBusMessage HeadlessPlasma::evaluateCall(const QString& script) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                                       QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << script;
    // Otherwise the bus could activate a shell by itself, one that startShell() did not start.
    call.setAutoStartService(false);
    return QDBusConnection::connectToBus(busAddress_, kConnection).call(call, QDBus::Block, kCallTimeoutMs);
}

qint64 HeadlessPlasma::shellProcessId() const
{
    if (busAddress_.isEmpty()) return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("GetConnectionUnixProcessID"));
    call << QStringLiteral("org.kde.plasmashell");
    const QDBusMessage reply = QDBusConnection::connectToBus(busAddress_, kConnection).call(call, QDBus::Block, kCallTimeoutMs);
    // When nobody owns the name the bus replies with an error, which becomes 0.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toLongLong() : 0;
}

QString HeadlessPlasma::evaluate(const QString& script, QString* error) const
{
    const QDBusMessage reply = evaluateCall(script);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error) *error = reply.errorMessage();
        return {};
    }
    // Cleared so that a string used for several calls does not keep an old error. An empty answer
    // alone does not tell a refusal from a script that printed nothing.
    if (error) error->clear();
    return reply.arguments().value(0).toString();
}

QList<qint64> HeadlessPlasma::sessionProcesses() const
{
    QList<qint64> found;
    if (busAddress_.isEmpty()) return found;
    // The entry is compared whole, so the address has to match character for character.
    const QByteArray entry = "DBUS_SESSION_BUS_ADDRESS=" + busAddress_.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        // /proc also holds folders that are not processes. This process is left out because stop()
        // signals every pid in the list.
        if (!isPid || pid == qint64(::getpid())) continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Processes of other users, and those that have just ended, cannot be read and are passed
        // over.
        if (!environ.open(QIODevice::ReadOnly)) continue;
        // Entries are separated by NUL bytes. The kernel shows the environment a program was
        // started with, so the bus daemon, started before its address was known, is not found
        // here; stop() ends it through bus_.
        if (environ.readAll().split('\0').contains(entry)) found.append(pid);
    }
    return found;
}

}  // namespace ZarnTest
