#include "UnixSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {
// The pipe that carries each caught signal's number from the handler to the event loop.
int gReadFd = -1;
int gWriteFd = -1;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(gWriteFd, &byte, 1);
    errno = savedErrno;
}
}  // namespace

bool TerminationSignals::catchSignals()
{
    if (gWriteFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gReadFd = fds[0];
    gWriteFd = fds[1];

    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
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
