#include "CommandRunner.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <memory>

namespace Platform {

namespace {

// Tells when a process has left the Starting state, started or not. QCoro's
// waitForStarted() sees no failed start (a program that does not exist) and
// would wait out the whole time-out.
class StartWatch final : public QObject {
    Q_OBJECT
public:
    explicit StartWatch(QProcess* process)
    {
        connect(process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
            if (state != QProcess::Starting) emit settled();
        });
    }

signals:
    void settled();
};

}  // namespace

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList arguments, std::chrono::milliseconds timeout,
                                              QProcessEnvironment environment)
{
    // Owned here, so the process dies with the coroutine frame whatever happens.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());

    const auto describe = [&](const QString& what) {
        return QStringLiteral("%1 %2: %3").arg(program, arguments.join(QLatin1Char(' ')), what);
    };

    StartWatch startWatch(process.get());
    process->start();
    if (process->state() == QProcess::Starting) co_await qCoro(&startWatch, &StartWatch::settled, timeout);
    if (process->state() == QProcess::Starting) {
        process->kill();
        process->waitForFinished(1000);
        throw CommandError(describe(QStringLiteral("did not start within %1 ms").arg(timeout.count())));
    }
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart)
        throw CommandError(describe(QStringLiteral("could not start (%1)").arg(process->errorString())));
    if (!co_await qCoro(process.get()).waitForFinished(timeout)) {
        process->kill();
        process->waitForFinished(1000);
        throw CommandError(describe(QStringLiteral("gave no answer within %1 ms").arg(timeout.count())), true);
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw CommandError(describe(QStringLiteral("crashed")));
    co_return CommandResult{process->exitCode(), process->readAllStandardOutput(), process->readAllStandardError()};
}

}  // namespace Platform

#include "CommandRunner.moc"
