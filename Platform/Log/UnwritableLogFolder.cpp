/*
 * Keeps the first log-folder failure of the process in a function-local static behind a mutex and
 * prints it once; readers get a copy.
 */
#include "UnwritableLogFolder.h"

#include <cstdio>
#include <mutex>

namespace Platform {

namespace {
std::mutex& reportMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<UnwritableLogFolder>& kept()
{
    static std::optional<UnwritableLogFolder> problem;
    return problem;
}
}  // namespace

void reportUnwritableLogFolder(const QString& folder, const QString& reason)
{
    {
        std::lock_guard lock(reportMutex());
        if (kept()) return;
        kept() = UnwritableLogFolder{folder, reason};
    }
    // Printed after the lock is released, so a slow standard error holds up no reader; only the
    // first caller gets here.
    std::fprintf(stderr, "zarn: Cannot write the log in %s (%s); log lines are lost\n", qPrintable(folder),
                 qPrintable(reason));
    std::fflush(stderr);
}

std::optional<UnwritableLogFolder> unwritableLogFolder()
{
    std::lock_guard lock(reportMutex());
    return kept();
}

}  // namespace Platform
