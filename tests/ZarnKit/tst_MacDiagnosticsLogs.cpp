/*
 * Runs the diagnostics export against real log files in a temporary home and compares the report,
 * its permissions and the files left beside it with what is expected. Every test starts with
 * startLog, which makes the home, writes the given log files and attaches the file log; the folder
 * paths come from that home, so nothing may ask for them earlier. The tests then call the export
 * and read the report back from disk. The failing write is run in a child process, because its
 * file size limit would otherwise hit the test itself.
 */
#include "ZarnKit/Mac/MacDiagnosticsLogs.h"

#include "ZarnKit/DateHelpers.h"
#include "ZarnKit/Logging.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/FileSystemError.h"
#include "Platform/Log/LogRegistry.h"
#include "Velmora/AppEnv.h"
#include "Velmora/Logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>

using ZarnKit::MacDiagnosticsLogs;

namespace {
// How many bytes at the end of a log file the report takes. The test data is built from this
// constant, so its cuts move along when the limit changes.
constexpr qint64 kTail = MacDiagnosticsLogs::kTailByteLimit;
// The dates in the names rise in text order, and the tests write the files in the same order, so
// name and time of writing agree on which is newest.
const QString kOldestLog = QStringLiteral("zarn-2024-05-01--08-00-00-000000.log");
const QString kMiddleLog = QStringLiteral("zarn-2024-05-02--08-00-00-000000.log");
const QString kNewestLog = QStringLiteral("zarn-2024-05-03--08-00-00-000000.log");

// Discards the records and counts the flushes. The counter is atomic so that flushes from another
// thread are counted too.
class FlushCountingSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord&) override {}
    void flush() override { ++flushes; }
    std::atomic<int> flushes = 0;
};

// Replaces the whole file; closing it in the destructor puts the bytes on disk. A failed check
// marks the test as failed but returns from this helper only, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The permission bits with setuid, setgid and sticky, without the file type, so that a result
// compares directly with 0600 or 0700. A path that cannot be examined gives -1, which equals no
// mode.
int modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// Hidden and system entries are listed as well, so a leftover temporary file would show up too.
// The order is by name, which callers match by sorting their expected list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// "Zarn for Mac Diagnostics" ... "macOS: ..." and the empty line, with the
// time line as the report gives it. That line must name a time from `before`
// to now, in whole seconds.
QString checkedHeader(const QString& report, Platform::Timestamp before)
{
    // Sections count from zero, so this is the third line of the report.
    const QString generated = report.section(QLatin1Char('\n'), 2, 2);
    const QString prefix = QStringLiteral("Generated: ");
    const auto time = ZarnKit::ISO8601DateFormatter::iso8601().date(generated.mid(prefix.size()));
    // On a bad time line the returned text takes the place of the header. It cannot match the
    // report, and the failed comparison then shows the reason.
    if (!generated.startsWith(prefix) || !time) return QStringLiteral("no time line: ") + generated;
    // The time line has no fraction, so both bounds are cut to whole seconds. With a start at 10.9
    // s, a report that says 10 s is in range; compared in microseconds it would look too early.
    const std::int64_t seconds = time->microsecondsSince1970() / 1000000;
    if (seconds < before.microsecondsSince1970() / 1000000 ||
        seconds > Platform::Timestamp::now().microsecondsSince1970() / 1000000) {
        return QStringLiteral("time out of range: ") + generated;
    }
    // The last element is empty, so joining already ends the macOS line with a line break; the one
    // added after it makes the empty line.
    return QStringList{
               QStringLiteral("Zarn for Mac Diagnostics"),
               QStringLiteral("Version: ") + Velmora::AppEnv::fullVersion(),
               generated,
               QStringLiteral("macOS: ") + QSysInfo::prettyProductName() + QStringLiteral(" (Kernel ") +
                   QSysInfo::kernelVersion() + QLatin1Char(')'),
               QString(),
           }
               .join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}
}  // namespace

class MacDiagnosticsLogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;

    // Needs the environment that startLog makes; before that the pointer is null.
    QString logsFolder() const { return environment_->dataHome() + QStringLiteral("/zarn/logs"); }

    // A fresh home with the file log in its logs folder, holding `files`.
    void startLog(const QList<std::pair<QString, QByteArray>>& files = {})
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        QVERIFY(QDir().mkpath(logsFolder()));
        for (const auto& [name, bytes] : files) writeFile(logsFolder() + QLatin1Char('/') + name, bytes);
        // The sinks of the previous test go first, or lines logged from here on would still reach
        // them. The setup that follows must not by itself put an entry into the report, which
        // noLogFiles relies on.
        Platform::LogRegistry::shared().removeAllForTesting();
        Velmora::Logging::setupLoggerInDirectory(logsFolder(), false, false);
    }

    // A report name in the exporter's form, with an upper-case UUID, so that pruning takes the
    // file for an earlier report.
    static QString newReportPath(const QString& folder)
    {
        return folder + QStringLiteral("/Zarn-Mac-logs-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
               QStringLiteral(".txt");
    }

private slots:
    // Three log files: the middle one is 2 MiB with a character cut where its
    // tail begins and a byte that is no UTF-8; the oldest is left out.
    void reportOfTheNewestTwoLogFiles()
    {
        const QByteArray middleStart = QByteArrayLiteral("\u2713 middle tail begins\n");
        const QByteArray middleEnd = QByteArrayLiteral(" byte\nlast middle line \u00e9\n");
        // Fills the tail to exactly kTail bytes: one left-over byte, the start, the padding,
        // "invalid ", the byte FF and the end. The two 1s are the left-over byte and FF.
        const qint64 padding = kTail - 1 - middleStart.size() - QByteArrayLiteral("invalid ").size() - 1 - middleEnd.size();
        const QByteArray middleTextBeforeInvalid = middleStart + QByteArray(padding, 'm') + QByteArrayLiteral("invalid ");
        // "\u2600" is E2 98 80: its first two bytes end the head, the third opens the tail.
        const QByteArray middle = QByteArray(2 * 1024 * 1024 - kTail - 2, 'h') + QByteArrayLiteral("\xE2\x98") +
                                  QByteArrayLiteral("\x80") + middleTextBeforeInvalid + QByteArrayLiteral("\xFF") +
                                  middleEnd;
        // Checks the sum: 2 MiB - kTail - 2 bytes of 'h', two bytes of the cut character and kTail
        // bytes of tail make 2 MiB.
        QCOMPARE(middle.size(), 2 * 1024 * 1024);
        const QByteArray newest = QByteArrayLiteral("[I] 2024-05-03 08:00:01:000000+0000 [Main#1]: newest \u2600 line\n");
        startLog({{kOldestLog, QByteArrayLiteral("[I] oldest line\n")}, {kMiddleLog, middle}, {kNewestLog, newest}});

        // Taken before the export, as the earliest time the report may name.
        const Platform::Timestamp before = Platform::Timestamp::now();
        const QUrl url = MacDiagnosticsLogs::exportDiagnostics();

        QVERIFY(url.isLocalFile());
        const QString path = url.toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), environment_->cacheHome() + QStringLiteral("/zarn/diagnostics"));
        QVERIFY2(MacDiagnosticsLogs::isReportFileName(QFileInfo(path).fileName()), qPrintable(path));
        // Only the owner may read the report or enter its folder, since logs can hold private
        // data.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), 0700);

        const QString report = ZarnTest::readTextFile(path);
        // The left-over byte 80 and the byte FF each become one replacement character. The middle
        // file ends with a line break and the separator brings one of its own, so an empty line
        // stands between the two sections.
        const QString expected = checkedHeader(report, before) + QStringLiteral("--- ") + kMiddleLog +
                                 QStringLiteral(" ---\n") + QChar(QChar::ReplacementCharacter) +
                                 QString::fromUtf8(middleTextBeforeInvalid) + QChar(QChar::ReplacementCharacter) +
                                 QString::fromUtf8(middleEnd) + QStringLiteral("\n--- ") + kNewestLog +
                                 QStringLiteral(" ---\n") + QString::fromUtf8(newest);
        // Comparing the sizes first makes a lost or doubled character show as two numbers instead
        // of two very long texts.
        QCOMPARE(report.size(), expected.size());
        QCOMPARE(report, expected);
    }

    // Where the tail's cut falls in a character: its remaining bytes become
    // one replacement character; a cut between characters loses nothing.
    void characterCutByTheTail_data()
    {
        // The second column says how many of the character's bytes lie before the tail and are
        // lost with the head.
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<int>("bytesBeforeCut");
        QTest::newRow("two bytes, one before") << QByteArrayLiteral("\u00e9") << 1;
        QTest::newRow("three bytes, one before") << QByteArrayLiteral("\u2600") << 1;
        QTest::newRow("three bytes, two before") << QByteArrayLiteral("\u2600") << 2;
        QTest::newRow("four bytes, one before") << QByteArrayLiteral("\U0001F600") << 1;
        QTest::newRow("four bytes, three before") << QByteArrayLiteral("\U0001F600") << 3;
        QTest::newRow("cut before the character") << QByteArrayLiteral("\U0001F600") << 0;
    }

    void characterCutByTheTail()
    {
        QFETCH(QByteArray, character);
        QFETCH(int, bytesBeforeCut);
        // Exactly kTail bytes: what is left of the character, then filler. For the three-byte
        // character with one byte before the cut, that is two bytes and kTail - 2 times 't'.
        const QByteArray rest = character.mid(bytesBeforeCut) + QByteArray(kTail - (character.size() - bytesBeforeCut), 't');
        // The 100 bytes and the character's first bytes come on top of the kTail bytes, so the
        // tail starts right after bytesBeforeCut bytes of the character.
        startLog({{kNewestLog, QByteArray(100, 'h') + character.left(bytesBeforeCut) + rest}});

        const QString report = ZarnTest::readTextFile(MacDiagnosticsLogs::exportDiagnostics().toLocalFile());

        const QString separator = QStringLiteral("--- ") + kNewestLog + QStringLiteral(" ---\n");
        QVERIFY(report.contains(separator));
        // Everything after the first separator, which is the tail alone because there is one log
        // file.
        const QString tail = report.section(separator, 1);
        // The expected text drops the left-over bytes and puts one replacement character in their
        // place, so two left-over bytes that became two characters would fail. With nothing before
        // the cut the character is whole and decodes normally.
        const QString expected = bytesBeforeCut == 0
                                     ? QString::fromUtf8(rest)
                                     : QChar(QChar::ReplacementCharacter) + QString::fromUtf8(rest.mid(character.size() - bytesBeforeCut));
        QCOMPARE(tail, expected);
    }

    // No log file: the header and one line; each export is a file of its own.
    void noLogFiles()
    {
        startLog();
        const Platform::Timestamp before = Platform::Timestamp::now();

        const QString first = MacDiagnosticsLogs::exportDiagnostics().toLocalFile();
        const QString second = MacDiagnosticsLogs::exportDiagnostics().toLocalFile();

        // Both exports may fall into the same second, so the names must differ by more than the
        // time.
        QVERIFY(first != second);
        for (const QString& path : {first, second}) {
            const QString report = ZarnTest::readTextFile(path);
            // The line stands without a line break at the end.
            QCOMPARE(report, checkedHeader(report, before) + QStringLiteral("No log entries recorded."));
        }
        // Two reports are within the number that pruning keeps, so the second export removes
        // nothing.
        QCOMPARE(entriesOf(MacDiagnosticsLogs::diagnosticsFolder()).size(), 2);
    }

    // A line logged on the background queue just before the export is in it.
    void flushesTheLogFirst()
    {
        startLog();
        auto counter = std::make_shared<FlushCountingSink>();
        // Added after startLog, which empties the registry.
        Platform::LogRegistry::shared().add(counter, Platform::kLogMaskAll);
        constexpr int count = 500;
        // The lines are only queued, so many may still be waiting when the export starts; without
        // its flush the last ones could be absent from the file.
        for (int i = 0; i < count; ++i)
            ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("queued line %1.").arg(i), {.asynchronous = true});

        const QString report = ZarnTest::readTextFile(MacDiagnosticsLogs::exportDiagnostics().toLocalFile());

        // The export flushes the log exactly once.
        QCOMPARE(counter->flushes.load(), 1);
        // Each line is there once, and the last one queued ends the report, so the order is kept
        // and nothing is written after it.
        QCOMPARE(report.count(QStringLiteral("queued line ")), count);
        QVERIFY(report.endsWith(QStringLiteral("queued line %1.\n").arg(count - 1)));
    }

    // The reports of earlier exports, by age in minutes, oldest made first.
    // Those older than an hour and beyond the five newest (the new one among
    // them) go; other files in the folder stay.
    void prunesEarlierReports_data()
    {
        // The second column holds positions in the first, counted from zero.
        QTest::addColumn<QList<int>>("ageMinutes");
        QTest::addColumn<QList<int>>("removed");
        // Four old reports and the new one make five. This row also shows that notes.txt takes
        // none of the five places: if it did, the report of 1440 minutes would be the sixth and
        // go.
        QTest::newRow("old reports within the five newest stay") << QList<int>{1440, 600, 120, 90} << QList<int>{};
        // The new report and those of 61, 120, 180 and 240 minutes are the five newest; the one of
        // 300 minutes is sixth and over an hour old.
        QTest::newRow("the sixth goes when old") << QList<int>{300, 240, 180, 120, 61} << QList<int>{0};
        QTest::newRow("young reports beyond five stay") << QList<int>{59, 30, 20, 10, 5, 1} << QList<int>{};
        QTest::newRow("old reports beyond five go") << QList<int>{1440, 120, 90, 5, 4, 3, 2} << QList<int>{0, 1, 2};
        // The five newest are the new one and those of 10, 20, 30 and 40 minutes. Of the rest, 50
        // minutes is too young to go, so only 200 and 100, positions 0 and 2, are removed.
        QTest::newRow("mixed beyond five") << QList<int>{200, 50, 100, 10, 20, 30, 40} << QList<int>{0, 2};
    }

    void prunesEarlierReports()
    {
        QFETCH(QList<int>, ageMinutes);
        QFETCH(QList<int>, removed);
        startLog();
        const QString folder = MacDiagnosticsLogs::diagnosticsFolder();
        QVERIFY(QDir().mkpath(folder));
        // The folder exists with wider permissions than the export gives; the last check shows
        // that they are narrowed to 0700.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        // The time is set after the contents, because writing would renew it. Setting it needs an
        // open file, and ReadWrite opens without truncating; nothing more is written, so the time
        // stays.
        const auto writeAged = [](const QString& path, int minutes) {
            writeFile(path, "earlier");
            QFile file(path);
            return file.open(QIODevice::ReadWrite) &&
                   file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutes), QFileDevice::FileModificationTime);
        };
        // Old enough to be pruned, so only its name keeps it.
        QVERIFY(writeAged(folder + QStringLiteral("/notes.txt"), 600));
        QStringList reports;
        for (int minutes : ageMinutes) {
            reports << newReportPath(folder);
            QVERIFY(writeAged(reports.last(), minutes));
        }

        const QString fresh = MacDiagnosticsLogs::exportDiagnostics().toLocalFile();

        QStringList expected{QFileInfo(fresh).fileName(), QStringLiteral("notes.txt")};
        for (qsizetype i = 0; i < reports.size(); ++i) {
            if (!removed.contains(int(i))) expected << QFileInfo(reports[i]).fileName();
        }
        expected.sort();
        QCOMPARE(entriesOf(folder), expected);
        QCOMPARE(modeOf(folder), 0700);
    }

    // A log file that cannot be read fails the export before anything is written.
    void unreadableLogFile()
    {
        startLog({{kOldestLog, QByteArrayLiteral("[I] line\n")}});
        // Reading a process's memory at address 0 fails with an I/O error.
        const QString broken = logsFolder() + QLatin1Char('/') + kNewestLog;
        // The link bears the newest name, so it is among the two files the report takes.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), broken));

        try {
            MacDiagnosticsLogs::exportDiagnostics();
            QFAIL("the export did not fail");
        } catch (const Platform::FileSystemError& error) {
            // The error names the link in the logs folder, not the file it leads to.
            QCOMPARE(error.operation(), QStringLiteral("read"));
            QCOMPARE(error.path(), broken);
        }
        // The home is fresh, so the folder could only come from this export; the logs are
        // therefore read before it is made.
        QVERIFY(!QFileInfo::exists(MacDiagnosticsLogs::diagnosticsFolder()));
    }

    // A report larger than the process may write: the export fails with the
    // write error and leaves nothing in the folder.
    void writeFailureLeavesNothing()
    {
        // Each log alone is larger than the 64 KiB that the child may write to a file. The logs
        // are written here, where that limit does not apply.
        startLog({{kMiddleLog, QByteArray(100 * 1024, 'a') + '\n'}, {kNewestLog, QByteArray(100 * 1024, 'b') + '\n'}});
        QProcess probe;
        // The child gets this test's home, so its report goes to the folder examined below.
        probe.setProcessEnvironment(environment_->processEnvironment());
        ZarnTest::limitFileSize(probe, 64 * 1024);
        probe.start(QStringLiteral(ZARN_DIAGNOSTICS_PROBE), {logsFolder()});
        QVERIFY(probe.waitForFinished(60'000));

        const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        // The child ends by itself with its error code. Going past the size limit raises SIGXFSZ,
        // which by default kills a process, so the message below also shows that the write
        // returned an error instead.
        QCOMPARE(probe.exitCode(), 1);
        const QString folder = environment_->cacheHome() + QStringLiteral("/zarn/diagnostics");
        // The UUID in the name is not known here, so only the text before and after it is
        // compared.
        QVERIFY2(output.startsWith(QStringLiteral("error Could not write ") + folder + QStringLiteral("/Zarn-Mac-logs-")),
                 qPrintable(output));
        QVERIFY2(output.endsWith(QStringLiteral(".txt: File too large")), qPrintable(output));
        // Hidden files are listed too, so neither a partial report nor a temporary file has
        // stayed.
        QCOMPARE(entriesOf(folder), QStringList());
    }
};

ZARN_TEST_GUILESS_MAIN(MacDiagnosticsLogsTest)
#include "tst_MacDiagnosticsLogs.moc"
