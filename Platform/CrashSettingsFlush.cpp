#include "CrashSettingsFlush.h"

#include "UserDefaults.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace Platform {

namespace {

constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// What handled each crash signal before: the sanitizers' reports, or the default.
struct sigaction gPrevious[std::size(kCrashSignals)];

int slotOf(int signalNumber)
{
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        if (kCrashSignals[i] == signalNumber) return int(i);
    return -1;
}

// Only async-signal-safe calls: the other threads run on meanwhile and do the writing.
void waitForSettingsWriters()
{
    constexpr int kPollMs = 5;
    constexpr int kPatienceMs = 1000;
    const timespec pause{0, kPollMs * 1'000'000};
    for (int waited = 0; waited < kPatienceMs && UserDefaults::writesUnderWay(); waited += kPollMs) nanosleep(&pause, nullptr);
}

void onCrash(int signalNumber, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    waitForSettingsWriters();
    const int slot = slotOf(signalNumber);
    sigaction(signalNumber, &gPrevious[slot], nullptr);
    // A fault the processor raised comes again when this returns and reaches
    // the previous handler with its own details; a signal that was sent is
    // sent again.
    const bool isFault = info && info->si_code > 0 && signalNumber != SIGABRT;
    if (!isFault) raise(signalNumber);
    errno = savedErrno;
}

// A thread whose stack overflowed has no room left to run a handler on.
void giveThisThreadASignalStack()
{
    static char signalStack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack_t own{};
    own.ss_sp = signalStack;
    own.ss_size = sizeof signalStack;
    sigaltstack(&own, nullptr);
}

}  // namespace

void flushSettingsWhenCrashing()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    giveThisThreadASignalStack();
    struct sigaction action{};
    action.sa_sigaction = onCrash;
    sigemptyset(&action.sa_mask);
    // A second crash while this one waits ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &action, &gPrevious[i]);
}

}  // namespace Platform
