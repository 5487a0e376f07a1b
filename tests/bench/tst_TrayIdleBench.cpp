// The tray benchmark script with short windows, the bare tray program in the
// slot of zarn, and a program that never shows a tray icon: it reports each
// measure for both, and leaves nothing running.
#include "tests/support/GuardedTestMain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Runs the tray benchmark script as a child process, then checks the table on its standard output
// and the process ids named on its standard error. The data row decides whether the second slot
// holds the bare tray or a program without an icon. Table lines are cut into cells and matched
// against patterns, and the ids are probed last, once the script has ended. The window lengths
// passed as arguments return in the expected labels and texts, so both must change together.
const QString kBareTray = QStringLiteral(ZARN_BARE_TRAY);
// Passed as --runs and counted again in the number of processes expected at the end.
constexpr int kRuns = 2;

// The row of the report that starts with `label`, split at its columns (two
// spaces or more).
QStringList reportRow(const QString& report, const QString& label)
{
    // Trimming first keeps the padding after the label from making an empty first cell. Single
    // spaces stay inside a cell, so "<= 1.5" is one column.
    for (const QString& line : report.split(QLatin1Char('\n')))
        if (line.startsWith(label)) return line.mid(label.size()).trimmed().split(QRegularExpression(QStringLiteral(" {2,}")));
    // An absent row gives an empty list, which the callers' size checks catch before they index
    // into it.
    return {};
}

// Collects ids in order of appearance, duplicates included: "(process 412)" gives 412.
QList<qint64> startedProcesses(const QString& errors)
{
    QList<qint64> pids;
    const QRegularExpression started(QStringLiteral("\\(process (\\d+)\\)"));
    for (auto it = started.globalMatch(errors); it.hasNext();) pids << it.next().captured(1).toLongLong();
    return pids;
}

}  // namespace

class TrayIdleBenchTest : public QObject {
    Q_OBJECT

private slots:
    void reportsBothPrograms_data()
    {
        QTest::addColumn<bool>("secondEmbeds");
        QTest::newRow("bare tray in both slots") << true;
        QTest::newRow("no tray icon in the second") << false;
    }

    void reportsBothPrograms()
    {
        QFETCH(bool, secondEmbeds);
        QTemporaryDir folder;
        QString second = kBareTray;
        if (!secondEmbeds) {
            second = folder.filePath(QStringLiteral("no-tray"));
            QFile program(second);
            QVERIFY(program.open(QIODevice::WriteOnly));
            // With exec, sleep takes over the shell's process id, so ending that id leaves no
            // sleeping child behind. The 600 s far outlast the 3 s allowed for an icon.
            program.write("#!/bin/sh\nexec sleep 600\n");
            program.close();
            // A newly written file is not executable by default, and the script has to start it as
            // a program.
            program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        }

        QProcess bench;
        bench.start(QStringLiteral("bash"), {QStringLiteral(ZARN_SOURCE_DIR "/bench/tray-idle.sh"),
                                             QStringLiteral("--build"), QStringLiteral(ZARN_BUILD_DIR),
                                             QStringLiteral("--bare"), kBareTray, QStringLiteral("--zarn"), second,
                                             QStringLiteral("--runs"), QString::number(kRuns), QStringLiteral("--embed-timeout"), secondEmbeds ? QStringLiteral("120") : QStringLiteral("3"),
                                             QStringLiteral("--settle"), QStringLiteral("1"), QStringLiteral("--idle"),
                                             QStringLiteral("1")});
        // False after four minutes, or if bash could not be started.
        QVERIFY(bench.waitForFinished(240000));
        const QString report = QString::fromUtf8(bench.readAllStandardOutput());
        const QString errors = QString::fromUtf8(bench.readAllStandardError());
        QVERIFY2(bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0, qPrintable(errors));

        const QRegularExpression seconds(QStringLiteral("^\\d+\\.\\d{3} s$"));
        const QRegularExpression kilobytes(QStringLiteral("^\\d+ kB$"));
        const QRegularExpression count(QStringLiteral("^\\d+$"));
        const QRegularExpression ratio(QStringLiteral("^(\\d+\\.\\d{2}|-)$"));

        const QStringList start = reportRow(report, QStringLiteral("start to tray icon"));
        QVERIFY2(start.size() == 4, qPrintable(report));
        QVERIFY2(seconds.match(start[0]).hasMatch(), qPrintable(report));
        if (secondEmbeds) {
            QVERIFY2(seconds.match(start[1]).hasMatch(), qPrintable(report));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{2}$")).match(start[2]).hasMatch(), qPrintable(report));
        } else {
            // The 3 comes from the --embed-timeout given above for this data row.
            QCOMPARE(start[1], QStringLiteral("no tray icon within 3 s"));
            QCOMPARE(start[2], QStringLiteral("-"));
        }
        QCOMPARE(start[3], QStringLiteral("<= 1.5"));

        const QStringList memory = reportRow(report, QStringLiteral("PSS after 1 s"));
        QVERIFY2(memory.size() == 4, qPrintable(report));
        QVERIFY2(kilobytes.match(memory[0]).hasMatch() && kilobytes.match(memory[1]).hasMatch(), qPrintable(report));
        // The shared pattern also accepts "-", but memory is measured even without an icon, so a
        // number is required here.
        QVERIFY2(ratio.match(memory[2]).hasMatch() && memory[2] != QStringLiteral("-"), qPrintable(report));
        QCOMPARE(memory[3], QStringLiteral("<= 1.5"));

        const QStringList switches = reportRow(report, QStringLiteral("context switches in 1 s"));
        QVERIFY2(switches.size() == 4, qPrintable(report));
        QVERIFY2(count.match(switches[0]).hasMatch() && count.match(switches[1]).hasMatch(), qPrintable(report));
        QVERIFY2(ratio.match(switches[2]).hasMatch(), qPrintable(report));
        QCOMPARE(switches[3], QStringLiteral("<= 1"));

        // The catalogue server and every start of both programs (a program
        // without an icon is started once) have ended with the script.
        const QList<qint64> pids = startedProcesses(errors);
        // With two runs this is 1 + 2 + 2 = 5 ids when both programs embed, and 1 + 2 + 1 = 4
        // otherwise.
        QVERIFY2(pids.size() == 1 + kRuns + (secondEmbeds ? kRuns : 1), qPrintable(errors));
        // Signal 0 delivers nothing and returns 0 while the process exists, so a nonzero result is
        // wanted.
        for (const qint64 pid : pids) QVERIFY2(::kill(static_cast<pid_t>(pid), 0) != 0, qPrintable(errors));
    }
};

ZARN_TEST_GUILESS_MAIN(TrayIdleBenchTest)
#include "tst_TrayIdleBench.moc"
