/*
 * Runs helper programs to their end, gathers exit state, output and JSON report into a ProbeRun,
 * and sets up runs whose writes hit a file-size limit.
 */
#include "ProbeRun.h"

#include <QJsonDocument>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace ZarnTest {

ProbeRun collectProbe(QProcess& process)
{
    ProbeRun run;
    if (process.state() != QProcess::NotRunning) process.waitForFinished(60000);
    // A process that never started or still runs after the minute leaves ProbeRun's defaults in
    // place, so callers check `finished` first.
    run.finished = process.state() == QProcess::NotRunning && process.error() != QProcess::FailedToStart;
    if (!run.finished) return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    // Other output may come before the report; a last line that is no JSON object gives an empty
    // one.
    const QList<QByteArray> lines = run.standardOutput.trimmed().split('\n');
    run.report = QJsonDocument::fromJson(lines.last()).object();
    return run;
}

ProbeRun runProbe(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return collectProbe(process);
}

void limitFileSize(QProcess& process, qint64 bytes)
{
    // Runs in the child before the program is executed; both the limit and an ignored signal
    // outlast exec.
    process.setChildProcessModifier([bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(bytes), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
}

void addCutShortWriteRows()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("dieAtLimit");
    // Below the file buffer's size every byte reaches the disk only when the file is closed.
    QTest::newRow("write fails at the close") << 8000 << false;
    QTest::newRow("write fails at once") << 100000 << false;
    QTest::newRow("process killed mid-write") << 8000 << true;
}

QStringList fileSizeLimitOptions(bool dieAtLimit)
{
    // 4096 is below both sizes in addCutShortWriteRows(), so each row reaches the limit.
    QStringList options{QStringLiteral("--fsize-limit"), QStringLiteral("4096")};
    if (dieAtLimit) options << QStringLiteral("--die-at-limit");
    return options;
}

}  // namespace ZarnTest
