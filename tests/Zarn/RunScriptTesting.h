#pragma once

// The README's run command, scripts/run.sh, run by a test as a user runs it,
// and the processes it starts. Needs ZARN_SOURCE_DIR, ZARN_BUILD_DIR and
// ZARN_BUILD_TYPE.
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>

#include <sys/prctl.h>

namespace ZarnTest {

inline QByteArray procFile(qint64 pid, const QString& name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool processExists(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// Exists and has not ended: a process whose parent went away may stay
// unreaped for a while.
inline bool processRuns(qint64 pid)
{
    const QByteArray stat = procFile(pid, QStringLiteral("stat"));
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd > 0 && stat.size() > nameEnd + 2 && stat.at(nameEnd + 2) != 'Z';
}

inline bool runs(qint64 pid, const QString& executable)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == QFileInfo(executable).canonicalFilePath();
}

// The child of `parent` that runs `executable`; 0 when there is none.
inline qint64 childRunning(qint64 parent, const QString& executable)
{
    const QByteArray children = procFile(parent, QStringLiteral("task/%1/children").arg(parent));
    for (const QByteArray& child : children.simplified().split(' ')) {
        const qint64 pid = child.toLongLong();
        if (pid > 0 && runs(pid, executable)) return pid;
    }
    return 0;
}

// run.sh with this test's build folder, as built, and no host, secret or
// identity endpoint from outside but those given.
// `added` are further variables for it.
inline void startRunScript(QProcess& script, const TestEnvironment& environment, const QString& host,
                           const QString& identityEndpoint = {}, const QMap<QString, QString>& added = {})
{
    QProcessEnvironment variables = environment.processEnvironment();
    variables.remove(QStringLiteral("ZARN_PUBLIC_API_HOST"));
    variables.remove(QStringLiteral("ZARN_PUBLIC_API_SECRET"));
    for (const char* name : {"ZARN_IDENTITY_ENDPOINT", "ZARN_IDENTITY_CLIENT_ID", "ZARN_IDENTITY_RESOURCE",
                             "ZARN_UPDATE_FEED_URL", "ZARN_UPDATE_PUBLIC_KEY", "ZARN_OFFER_UPDATE", "ZARN_OFFER_UPDATE_VERSION",
                             "ZARN_OFFER_UPDATE_TAMPERED", "ZARN_RUN_PROGRAM", "ZARN_RUN_BUILT"})
        variables.remove(QString::fromLatin1(name));
    for (auto it = added.begin(); it != added.end(); ++it) variables.insert(it.key(), it.value());
    if (!host.isEmpty()) variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), host);
    if (!identityEndpoint.isEmpty()) variables.insert(QStringLiteral("ZARN_IDENTITY_ENDPOINT"), identityEndpoint);
    variables.insert(QStringLiteral("ZARN_BUILD_DIR"), QStringLiteral(ZARN_BUILD_DIR));
    variables.insert(QStringLiteral("ZARN_BUILD_TYPE"), QStringLiteral(ZARN_BUILD_TYPE));
    // The test's own build, as ctest found it: a rebuild here would compile
    // sources changed since, one at a time, inside the test's waits.
    variables.insert(QStringLiteral("ZARN_RUN_BUILT"), QStringLiteral("1"));
    script.setProcessEnvironment(variables);
    // A test that ends early, even killed, stops the run: the command's own
    // traps then stop zarn and the services, which would hold up the next test.
    script.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    script.start(QStringLiteral("bash"), {QStringLiteral(ZARN_SOURCE_DIR "/scripts/run.sh")});
}

// What zarn logs once it has its remote configuration: it is up.
inline const QString kConfigReceived = QStringLiteral("]: Received user config: RemoteConfig(");

// The processes a run started, as its script announces them.
struct RunProcesses {
    qint64 catalogue = 0;
    qint64 identity = 0;
    qint64 zarn = 0;
    QUrl catalogueURL;
    QString errors;  // what the script said until then
};

// Waits until the run has started its services and zarn is up.
inline RunProcesses waitForRun(QProcess& script, const ZarnTest::TestEnvironment& environment, int configsBefore)
{
    RunProcesses run;
    const QRegularExpression catalogue(QStringLiteral("Local catalogue: \\S+ \\(process (\\d+)\\)"));
    const QRegularExpression identity(QStringLiteral("Local identity service: \\S+ \\(process (\\d+)\\)"));
    QString errors;
    QDeadlineTimer deadline(300000);
    if (!script.waitForStarted()) return run;
    while (!deadline.hasExpired() && script.state() == QProcess::Running &&
           environment.zarnLog().count(kConfigReceived) <= configsBefore) {
        script.waitForReadyRead(100);
        errors += QString::fromUtf8(script.readAllStandardError());
    }
    errors += QString::fromUtf8(script.readAllStandardError());
    if (environment.zarnLog().count(kConfigReceived) <= configsBefore) {
        qWarning().noquote() << errors;
        return run;
    }
    run.errors = errors;
    run.catalogue = catalogue.match(errors).captured(1).toLongLong();
    run.catalogueURL = QUrl(QRegularExpression(QStringLiteral("Local catalogue: (\\S+) ")).match(errors).captured(1));
    run.identity = identity.match(errors).captured(1).toLongLong();
    run.zarn = childRunning(script.processId(), QStringLiteral(ZARN_EXECUTABLE));
    return run;
}

}  // namespace ZarnTest
