#include "UnixSignals.h"

#include "Log/LogRegistry.h"
#include "UserDefaults.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <memory>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {
// The pipe that carries each caught signal's number from the handler to the event loop.
int gReadFd = -1;
int gWriteFd = -1;
// The first signal's number; 0 until one is caught.
volatile sig_atomic_t gFirstSignal = 0;
// Posted by the first signal and by quitEnded(): wakes the quit's watch.
sem_t gWake;
// Posted by the watch when it is done with the log.
sem_t gWatchDone;
std::atomic<bool> gQuitEnded = false;
std::atomic<bool> gWatching = false;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (gFirstSignal != 0) {
        // Asked again: the default action (the end of the process) follows
        // as soon as this handler returns.
        struct sigaction fallback{};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signalNumber, &fallback, nullptr);
        raise(signalNumber);
        errno = savedErrno;
        return;
    }
    gFirstSignal = signalNumber;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(gWriteFd, &byte, 1);
    sem_post(&gWake);
    errno = savedErrno;
}

void waitForWake()
{
    while (sem_wait(&gWake) != 0 && errno == EINTR) {
    }
}

// True when woken before `deadline` (monotonic).
bool waitForWakeUntil(const timespec& deadline)
{
    for (;;) {
        if (sem_clockwait(&gWake, CLOCK_MONOTONIC, &deadline) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void waitForWatchDone()
{
    while (sem_wait(&gWatchDone) != 0 && errno == EINTR) {
    }
}

void watchQuit(std::chrono::milliseconds bound)
{
    waitForWake();
    if (gQuitEnded) {
        sem_post(&gWatchDone);
        return;
    }
    const int signalNumber = gFirstSignal;
    logPlatformInfo(QStringLiteral("UnixSignals"), QStringLiteral("watchQuit()"),
                    QStringLiteral("Quitting on signal %1").arg(signalNumber));
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
    deadline.tv_sec += seconds.count();
    deadline.tv_nsec += std::chrono::duration_cast<std::chrono::nanoseconds>(bound - seconds).count();
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (waitForWakeUntil(deadline)) {
        if (gQuitEnded) {
            sem_post(&gWatchDone);
            return;
        }
    }
    logPlatformError(QStringLiteral("UnixSignals"), QStringLiteral("watchQuit()"),
                     QStringLiteral("Quitting took longer than %1 ms; ending without waiting for the rest")
                         .arg(bound.count()));
    // Settings changed before the signal still reach their files, unless the
    // disk itself (or a suite held by the stuck main thread) is what holds the
    // quit: the flush gets a thread of its own and a bound.
    constexpr std::chrono::milliseconds kSettingsPatience{1000};
    auto flushed = std::make_shared<std::promise<void>>();
    std::future<void> done = flushed->get_future();
    std::thread([flushed] {
        UserDefaults::flushAll();
        flushed->set_value();
    }).detach();
    done.wait_for(kSettingsPatience);
    LogRegistry::shared().flush();
    ::_exit(128 + signalNumber);
}
}  // namespace

bool TerminationSignals::catchSignals()
{
    if (gWriteFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (sem_init(&gWake, 0, 0) != 0 || sem_init(&gWatchDone, 0, 0) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    gReadFd = fds[0];
    gWriteFd = fds[1];

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal sees the first one's mark.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // A launcher may pass them on blocked; then they would never reach us.
    sigset_t terminationSignals;
    sigemptyset(&terminationSignals);
    sigaddset(&terminationSignals, SIGINT);
    sigaddset(&terminationSignals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &terminationSignals, nullptr);
    return true;
}

void TerminationSignals::boundQuit(std::chrono::milliseconds bound)
{
    if (!catchSignals() || gWatching.exchange(true)) return;
    // A detached thread of its own, not a pool's: it must run while the main
    // thread is stuck quitting. Made before the program's other threads, so
    // that it inherits the signals unblocked; it never handles them itself.
    std::thread([bound] { watchQuit(bound); }).detach();
}

void TerminationSignals::quitEnded()
{
    if (!gWatching || gQuitEnded.exchange(true)) return;
    sem_post(&gWake);
    // The watch may be writing the quit's line: the log must outlive it.
    waitForWatchDone();
}

TerminationSignals* TerminationSignals::install()
{
    static TerminationSignals* installed = nullptr;
    if (installed) return installed;
    if (!catchSignals()) return nullptr;
    installed = new TerminationSignals(gReadFd);
    return installed;
}

TerminationSignals::TerminationSignals(int readFd) : readFd_(readFd)
{
    auto* notifier = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(readFd_, &byte, 1) == 1) emit terminationRequested(byte);
}

}  // namespace Platform

#include "moc_UnixSignals.cpp"
