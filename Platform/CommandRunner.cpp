#include "CommandRunner.h"

#include <QCoroProcess>
#include <QProcess>

#include <memory>

namespace Platform {

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    // Owned here, so the process dies with the coroutine frame whatever happens.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    const auto describe = [&](const QString& what) {
        return QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')), what);
    };

    process->start();
    if (!co_await qCoro(process.get()).waitForStarted(timeout))
        throw CommandError(describe(QStringLiteral("could not start (%1)").arg(process->errorString())));
    if (!co_await qCoro(process.get()).waitForFinished(timeout)) {
        process->kill();
        process->waitForFinished(1000);
        throw CommandError(describe(QStringLiteral("gave no answer within %1 ms").arg(timeout.count())));
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw CommandError(describe(QStringLiteral("crashed")));
    co_return CommandResult{process->exitCode(), process->readAllStandardOutput(), process->readAllStandardError()};
}

}  // namespace Platform
