#include "UpdateFinisher.h"

#include "Platform/Log/LogRegistry.h"
#include "Platform/Log/SystemLogSink.h"
#include "Platform/Updates/AbandonedUpdateSwitch.h"
#include "Platform/Updates/FailedUpdateRecord.h"
#include "Platform/Updates/InstallationFolders.h"
#include "Platform/Updates/UpdateInstallation.h"
#include "Platform/Updates/UpdateSwitchMarker.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kFinisherLogFile = QStringLiteral("UpdateFinisher");
// The descriptor a started program finds its report socket on, and the
// finisher the switch's marker.
constexpr int kStartedFd = 3;
// How long the previous process may take to quit, and a stopped one to end.
constexpr auto kQuitPatience = 120s;
constexpr auto kStopPatience = 5s;
constexpr auto kPollInterval = 50ms;

void info(const QString& function, const QString& message) { logPlatformInfo(kFinisherLogFile, function, message); }
void error(const QString& function, const QString& message) { logPlatformError(kFinisherLogFile, function, message); }

QString errnoText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

// A logout ends the session's processes with SIGHUP or SIGTERM: the finisher
// then goes back to the previous version at once, before a SIGKILL follows.
volatile std::sig_atomic_t endingSignal = 0;

void noteEndingSignal(int number) { endingSignal = number; }

void handleEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = noteEndingSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

QString endingSignalText() { return QStringLiteral("the finisher got signal %1 (%2)").arg(int(endingSignal)).arg(QString::fromLocal8Bit(::strsignal(endingSignal))); }

// The finisher runs before the application sets up its log: its lines go to
// the standard error and to the system log.
class FinisherLogFormatter : public LogFormatter {
public:
    QString format(const LogRecord& record) const override
    {
        return QStringLiteral("[%1 %2] %3").arg(record.file, record.function, record.message);
    }
};

class StandardErrorSink : public LogSink {
public:
    void write(const LogRecord& record) override
    {
        const QByteArray line = "zarn update finisher: " + FinisherLogFormatter().format(record).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
};

void setUpFinisherLog()
{
    auto& registry = LogRegistry::shared();
    registry.add(std::make_shared<StandardErrorSink>(), kLogMaskErrorWarningInfo);
    auto systemLog = SystemLogSink::shared();
    systemLog->setFormatter(std::make_unique<FinisherLogFormatter>());
    registry.add(systemLog, kLogMaskErrorWarningInfo);
}

// The environment of a started program: ours, with the report socket's
// variable only when it has one.
QList<QByteArray> programEnvironment(bool reports)
{
    QList<QByteArray> entries;
    const QByteArray own = QByteArray(kUpdateStartedFdVariable) + '=';
    for (char** entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith(own)) entries.append(QByteArray(*entry));
    }
    if (reports) entries.append(own + QByteArray::number(kStartedFd));
    return entries;
}

// Starts `program` with `arguments` in a session of its own, with default
// signal handling, the standard input from /dev/null, and `passedFd` (when
// not -1) as descriptor 3; no other descriptor of ours. Answers its pid, or
// the errno.
struct Spawned {
    pid_t pid = -1;
    int error = 0;
};
Spawned spawnInOwnSession(const QString& program, const QStringList& arguments, int passedFd, bool reports)
{
    QList<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString& argument : arguments) argumentBytes.append(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
    argv.push_back(nullptr);
    QList<QByteArray> environmentBytes = programEnvironment(reports);
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (passedFd >= 0) posix_spawn_file_actions_adddup2(&actions, passedFd, kStartedFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, passedFd >= 0 ? kStartedFd + 1 : kStartedFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    Spawned spawned;
    spawned.error = ::posix_spawn(&spawned.pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned.error != 0) spawned.pid = -1;
    return spawned;
}

QString programOf(const QString& installation) { return installation + QStringLiteral("/bin/zarn"); }

QString describeStatus(int status)
{
    if (WIFEXITED(status)) return QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return QStringLiteral("was killed by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("ended");
}

struct FinisherOptions {
    pid_t waitPid = -1;
    QString root;
    QString previous;
    std::chrono::milliseconds startPatience{60s};
};

std::optional<FinisherOptions> parseOptions(int argc, char** argv)
{
    FinisherOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const QByteArray name(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        bool ok = true;
        if (name == "--wait-pid") options.waitPid = pid_t(value.toInt(&ok));
        else if (name == "--root") options.root = value;
        else if (name == "--previous") options.previous = value;
        else if (name == "--patience-ms") options.startPatience = std::chrono::milliseconds(value.toLongLong(&ok));
        else ok = false;
        if (!ok) return std::nullopt;
    }
    if (options.waitPid <= 0 || options.root.isEmpty() || options.previous.isEmpty()) return std::nullopt;
    return options;
}

// The finisher is the previous process's child: that process has ended once
// the finisher has another parent. False when it did not in time, or an
// ending signal came.
bool waitForPreviousProcess(pid_t pid)
{
    const auto deadline = Clock::now() + kQuitPatience;
    while (::getppid() == pid) {
        if (Clock::now() >= deadline || endingSignal) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// Why the finisher goes back.
struct NoReport {
    FailedUpdateRecord::Cause cause;
    QString detail;
};

// Nothing when the started version reports on `socket` before it ends, within
// the patience and before an ending signal; otherwise why not.
std::optional<NoReport> awaitStartReport(int socket, pid_t child, std::chrono::milliseconds patience)
{
    const QString function = QStringLiteral("awaitStartReport()");
    const auto deadline = Clock::now() + patience;
    bool socketOpen = true;
    while (Clock::now() < deadline) {
        char pending[64];
        if (endingSignal && socketOpen && ::recv(socket, pending, sizeof pending, MSG_DONTWAIT) > 0) return std::nullopt;
        if (endingSignal) {
            NoReport interrupted{FailedUpdateRecord::Cause::interrupted, endingSignalText()};
            error(function, QStringLiteral("The new version had not reported when ") + interrupted.detail);
            return interrupted;
        }
        if (socketOpen) {
            pollfd watched{socket, POLLIN, 0};
            if (::poll(&watched, 1, int(kPollInterval.count())) > 0) {
                char buffer[64];
                const ssize_t read = ::recv(socket, buffer, sizeof buffer, 0);
                if (read > 0) return std::nullopt;
                if (read == 0) socketOpen = false;
            }
        } else {
            std::this_thread::sleep_for(kPollInterval);
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            NoReport ended{FailedUpdateRecord::Cause::exited,
                           QStringLiteral("The new version %1 before it reported that it started").arg(describeStatus(status))};
            error(function, ended.detail);
            return ended;
        }
    }
    NoReport late{FailedUpdateRecord::Cause::notReported,
                  QStringLiteral("The new version did not report within %1 ms that it started").arg(patience.count())};
    error(function, late.detail);
    return late;
}

// Ends the started version and what it started (its session's process group).
void stop(pid_t child)
{
    ::kill(-child, SIGTERM);
    const auto deadline = Clock::now() + kStopPatience;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    ::kill(-child, SIGKILL);
    if (ended == 0) ::waitpid(child, &status, 0);
}

// Puts the previous version back in place of the new one, tells it why (the
// record it reads when it starts), removes the new one and starts the
// previous one. When the way back fails, nothing is removed and the marker
// stays for the next start.
int rollBack(const FinisherOptions& options, bool startPrevious, const NoReport& why)
{
    const QString function = QStringLiteral("rollBack()");
    const auto marker = UpdateSwitchMarker::read(options.root);
    if (const QString failure = exchangeFolders(options.previous, options.root); !failure.isEmpty()) {
        error(function, failure);
        if (startPrevious) spawnInOwnSession(programOf(options.previous), {}, -1, false);
        return 1;
    }
    info(function, QStringLiteral("Went back to the previous version in %1").arg(options.root));
    const FailedUpdateRecord record{.version = marker ? marker->version : QString(),
                                    .displayVersion = marker ? marker->displayVersion : QString(),
                                    .cause = why.cause,
                                    .detail = why.detail};
    if (!record.write(options.root)) error(function, QStringLiteral("Cannot write ") + FailedUpdateRecord::pathFor(options.root));
    UpdateSwitchMarker::remove(options.root);
    if (!removeFolderTree(options.previous))
        error(function, QStringLiteral("Cannot remove all of the new version in ") + options.previous);
    if (startPrevious) {
        const Spawned previous = spawnInOwnSession(programOf(options.root), {}, -1, false);
        if (previous.pid < 0)
            error(function, QStringLiteral("Cannot start the previous version: ") + errnoText(previous.error));
        else
            info(function, QStringLiteral("Started the previous version (%1)").arg(previous.pid));
    }
    return 1;
}

int finish(const FinisherOptions& options)
{
    const QString function = QStringLiteral("finish()");
    info(function, QStringLiteral("Waiting for the previous process %1 to quit").arg(options.waitPid));
    if (!waitForPreviousProcess(options.waitPid)) {
        const bool interrupted = endingSignal != 0;
        const NoReport why{interrupted ? FailedUpdateRecord::Cause::interrupted : FailedUpdateRecord::Cause::notStarted,
                           interrupted ? endingSignalText()
                                       : QStringLiteral("The previous process %1 did not quit").arg(options.waitPid)};
        error(function, why.detail + QStringLiteral("; keeping the previous version"));
        return rollBack(options, false, why);
    }

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        const NoReport why{FailedUpdateRecord::Cause::notStarted, QStringLiteral("Cannot make the report socket: ") + errnoText(errno)};
        error(function, why.detail);
        return rollBack(options, true, why);
    }
    const Spawned started = spawnInOwnSession(programOf(options.root), {}, sockets[1], true);
    ::close(sockets[1]);
    if (started.pid < 0) {
        const NoReport why{FailedUpdateRecord::Cause::notStarted,
                           QStringLiteral("Cannot start the new version %1: %2").arg(programOf(options.root), errnoText(started.error))};
        error(function, why.detail);
        ::close(sockets[0]);
        return rollBack(options, true, why);
    }
    info(function, QStringLiteral("Started the new version %1 (%2); waiting up to %3 ms for it to report")
                       .arg(programOf(options.root))
                       .arg(started.pid)
                       .arg(options.startPatience.count()));
    const std::optional<NoReport> notReported = awaitStartReport(sockets[0], started.pid, options.startPatience);
    ::close(sockets[0]);
    if (notReported) {
        stop(started.pid);
        // A logout ends the session: the previous version starts at the next login.
        return rollBack(options, notReported->cause != FailedUpdateRecord::Cause::interrupted, *notReported);
    }
    UpdateSwitchMarker::remove(options.root);
    info(function, QStringLiteral("The new version has started; removing the previous version in ") + options.previous);
    if (!removeFolderTree(options.previous))
        error(function, QStringLiteral("Cannot remove all of ") + options.previous);
    return 0;
}

}  // namespace

void startUpdateFinisher(const UpdateFinisherPlan& plan)
{
    const QString program = programOf(plan.previous);
    const QStringList arguments{QLatin1String(kUpdateFinisherArgument),
                                QStringLiteral("--wait-pid"),
                                QString::number(::getpid()),
                                QStringLiteral("--root"),
                                plan.root,
                                QStringLiteral("--previous"),
                                plan.previous,
                                QStringLiteral("--patience-ms"),
                                QString::number(plan.startPatience.count())};
    const Spawned finisher = spawnInOwnSession(program, arguments, plan.markerDescriptor, false);
    if (finisher.pid < 0)
        throw UpdateInstallError(UpdateInstallError::Kind::switchFailed,
                                 QStringLiteral("cannot start the finisher %1: %2").arg(program, errnoText(finisher.error)));
    info(QStringLiteral("startUpdateFinisher()"), QStringLiteral("Started the update finisher %1 from %2").arg(finisher.pid).arg(program));
}

std::optional<int> runUpdateFinisherIfAsked(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], kUpdateFinisherArgument) != 0) return std::nullopt;
    handleEndingSignals();
    setUpFinisherLog();
    const auto options = parseOptions(argc, argv);
    if (!options) {
        error(QStringLiteral("runUpdateFinisherIfAsked()"), QStringLiteral("Bad arguments for the update finisher"));
        return 2;
    }
    const int status = finish(*options);
    LogRegistry::shared().flush();
    return status;
}

void reportUpdatedVersionStarted()
{
    const QByteArray value = qgetenv(kUpdateStartedFdVariable);
    if (value.isEmpty()) return;
    qunsetenv(kUpdateStartedFdVariable);
    bool ok = false;
    const int fd = value.toInt(&ok);
    struct stat status;
    if (!ok || fd < 0 || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
    const bool sent = ::send(fd, "started\n", 8, MSG_NOSIGNAL) == 8;
    ::close(fd);
    const QString root = installationRootOfProgram(QCoreApplication::applicationFilePath());
    if (!sent) {
        // Killed before it could hear of this start: a later launch would
        // take the switch for abandoned and go back under this process.
        confirmAbandonedUpdateSwitch(root);
        return;
    }
    // Confirmed: from now on no start goes back, whatever becomes of the finisher.
    UpdateSwitchMarker::remove(root);
    info(QStringLiteral("reportUpdatedVersionStarted()"), QStringLiteral("Told the update finisher that this version has started"));
}

}  // namespace Platform
