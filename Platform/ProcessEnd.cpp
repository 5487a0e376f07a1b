#include "ProcessEnd.h"

#include "DecodingPool.h"
#include "Keychain.h"
#include "UnixSignals.h"
#include "UserDefaults.h"
#include "Log/LogRegistry.h"

#include <QDeadlineTimer>
#include <QThreadPool>

#include <cstdlib>

namespace Platform {

int endProcess(int status, const ProcessEndPatience& patience)
{
    const QDeadlineTimer backgroundDeadline(patience.backgroundTasks);
    const bool decodesEnded = DecodingPool::shared().finish(int(patience.backgroundTasks.count()));
    const bool backgroundEnded =
        QThreadPool::globalInstance()->waitForDone(int(backgroundDeadline.remainingTime())) && decodesEnded;
    if (!backgroundEnded) {
        logPlatformInfo(QStringLiteral("ProcessEnd"), QStringLiteral("endProcess"),
                        QStringLiteral("Quitting without waiting for %1 background task(s)")
                            .arg(QThreadPool::globalInstance()->activeThreadCount()));
    }
    // A rotated refresh token the keychain has not taken yet would end the
    // sign-in with this process: the keychain gets a few seconds more, and
    // what it still has not taken is kept for the next start.
    Keychain::finishChanges(patience.keychainChanges);
    // The settings' writer threads have written every change, what the
    // background work changed so far too, before the process ends, whichever
    // way it ends below.
    UserDefaults::flushAll();
    LogRegistry::shared().flush();
    if (!backgroundEnded) {
        TerminationSignals::quitEnded();
        std::_Exit(status);
    }
    return status;
}

}  // namespace Platform
