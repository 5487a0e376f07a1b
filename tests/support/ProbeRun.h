#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace ZarnTest {

// One finished run of a helper program the tests start as a separate process.
struct ProbeRun {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray standardOutput;
    QByteArray standardError;
    // The last line of the standard output, read as a JSON object.
    QJsonObject report;
};

// Starts the program and waits for it to end (at most a minute).
ProbeRun runProbe(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

// Reads what a process started elsewhere left, once it has ended.
ProbeRun collectProbe(QProcess& process);

// Starts the process with RLIMIT_FSIZE at `bytes` and SIGXFSZ ignored, so
// that its writes beyond the limit fail with EFBIG.
void limitFileSize(QProcess& process, qint64 bytes);

// The write probe under a file-size limit: a data table with the columns
// `size` (bytes to write) and `dieAtLimit`, and the probe's options for a row.
void addCutShortWriteRows();
QStringList fileSizeLimitOptions(bool dieAtLimit);

}  // namespace ZarnTest
