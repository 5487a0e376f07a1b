/*
 * Replaces the running program with a fresh copy: gives up the single-instance name, starts the
 * new process, then quits. If the start fails, the name is taken back and this process carries on.
 */
#include "ApplicationRelauncher.h"

#include "ZarnKit/Logging.h"

#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>

#include <utility>

namespace Zarn {

bool ApplicationRelauncher::startDetached(const QString& program, const QStringList& arguments, QString& error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    error = process.errorString();
    return false;
}

// An empty quit or program falls back to the application's own; start has no fallback and must be
// callable.
ApplicationRelauncher::ApplicationRelauncher(Platform::SingleInstance& instance, ProcessStarter start,
                                             std::function<void()> quit, QString program)
    : instance_(instance),
      start_(std::move(start)),
      quit_(quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::quit(); })),
      program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

bool ApplicationRelauncher::relaunch(QString& error)
{
    // Released before the start, or the new process could find the name still taken.
    const bool released = instance_.releaseName();
    // The argument list is empty, so this process's own arguments are not passed on.
    if (start_(program_, {}, error)) {
        ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Relaunching"));
        quit_();
        return true;
    }
    ZarnKit::clog(ZarnKit::LogLevel::error, [&] { return QStringLiteral("Cannot relaunch: ") + error; });
    // Reclaims just what was released above; a failure here is logged, and error keeps the reason
    // for the failed start.
    if (released && !instance_.reclaimName()) {
        ZarnKit::clog(ZarnKit::LogLevel::error,
                      QStringLiteral("Cannot take the bus name back after a failed relaunch: ") + instance_.failure());
    }
    return false;
}

}  // namespace Zarn
