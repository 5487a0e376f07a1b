#include "UnixSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {
int gWriteFd = -1;

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t ignored = ::write(gWriteFd, &byte, 1);
}
}  // namespace

TerminationSignals* TerminationSignals::install()
{
    static TerminationSignals* installed = nullptr;
    if (installed) return installed;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    gWriteFd = fds[1];
    installed = new TerminationSignals(fds[0]);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
