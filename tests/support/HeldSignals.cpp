/*
 * Blocks SIGINT and SIGTERM in the child between fork and exec; exec keeps the signal mask, so the
 * started program inherits it.
 */
#include "HeldSignals.h"

#include <QProcess>

#include <csignal>

namespace ZarnTest {

void holdTerminationSignals(QProcess& process)
{
    process.setChildProcessModifier([] {
        sigset_t terminationSignals;
        sigemptyset(&terminationSignals);
        sigaddset(&terminationSignals, SIGINT);
        sigaddset(&terminationSignals, SIGTERM);
        sigprocmask(SIG_BLOCK, &terminationSignals, nullptr);
    });
}

}  // namespace ZarnTest
