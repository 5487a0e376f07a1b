// The runner of external programs, with real programs: arguments reach the
// program as they are (no shell), a program past its time-out is killed, a
// program that does not exist is reported.
#include "Platform/Await.h"
#include "Platform/CommandRunner.h"

#include "tests/support/GuardedTestMain.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <cerrno>

using namespace std::chrono_literals;
using Platform::CommandError;
using Platform::CommandRunner;

class CommandRunnerTest : public QObject {
    Q_OBJECT

private slots:
    void passesArgumentsAsTheyAre()
    {
        QTemporaryDir folder;
        QVERIFY(QDir::setCurrent(folder.path()));
        const QStringList arguments{QStringLiteral("$(touch made-by-a-shell)"), QStringLiteral("`touch made-too`"),
                                    QStringLiteral("it's \"quoted\"  ; and spaced"), QString()};
        const auto result = Platform::waitFor(CommandRunner::run(
            QStringLiteral("printf"), QStringList{QStringLiteral("[%s]")} + arguments));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QString::fromUtf8(result.standardOutput),
                 QStringLiteral("[$(touch made-by-a-shell)][`touch made-too`][it's \"quoted\"  ; and spaced][]"));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("made-by-a-shell"))));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("made-too"))));
    }

    void runsInTheGivenEnvironment()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZARN_PROBE"), QStringLiteral("given"));
        const auto result = Platform::waitFor(
            CommandRunner::run(QStringLiteral("/usr/bin/env"), {}, CommandRunner::kDefaultTimeout, environment));
        QCOMPARE(QString::fromUtf8(result.standardOutput), QStringLiteral("ZARN_PROBE=given\n"));
    }

    void killsAProgramPastItsTimeout()
    {
        // The shell here is the program under test, started directly: it
        // leaves its process id, then becomes a long sleep.
        QTemporaryDir folder;
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        try {
            Platform::waitFor(CommandRunner::run(
                QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 60"), pidFile},
                1000ms));
            QFAIL("a program past its time-out was not reported");
        } catch (const CommandError& error) {
            QVERIFY2(error.describe().contains(QStringLiteral("gave no answer within 1000 ms")), qPrintable(error.describe()));
            QVERIFY(error.timedOut());
        }
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), -1);  // gone, and reaped
        QCOMPARE(errno, ESRCH);
    }

    void reportsAMissingProgram()
    {
        // At once: a runner that waited for the time-out here would outlast the test's own limit.
        try {
            Platform::waitFor(
                CommandRunner::run(QStringLiteral("zarn-no-such-program"), {QStringLiteral("x")}, std::chrono::hours(1)));
            QFAIL("a missing program was not reported");
        } catch (const CommandError& error) {
            QVERIFY2(error.describe().startsWith(QStringLiteral("zarn-no-such-program x: could not start")),
                     qPrintable(error.describe()));
            QVERIFY(!error.timedOut());
        }
    }
};

ZARN_TEST_GUILESS_MAIN(CommandRunnerTest)
#include "tst_CommandRunner.moc"
