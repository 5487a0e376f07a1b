/*
 * Drives the file logger with a hand-moved clock and a bare formatter, then compares the files in
 * a temporary folder byte for byte. The logger writes through a shared LogFileManager, whose
 * listing, newest first, tells the tests which files were started, reused or deleted. Rolling by
 * size and age, the limit on the number of files, restarts, a clock set back, a full disk and
 * concurrent writers are covered. Time stands still between explicit steps, so a test must advance
 * the clock before it expects age to matter.
 */
#include "Platform/Log/FileLogger.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace Platform;

namespace {
// The message passes through unchanged and the logger adds the newline, so file sizes and contents
// can be worked out from the messages alone.
class PlainFormatter : public LogFormatter {
public:
    QString format(const LogRecord& record) const override { return record.message; }
};

LogRecord recordWith(const QString& message)
{
    LogRecord record;
    record.message = message;
    record.flag = maskOf(LogFlag::info);
    return record;
}

// A clock the test moves by hand.
struct ManualClock {
    // Held by pointer so that the loggers' clock functions and the test see the same time. The
    // start is 2024-05-01 08:15:02 UTC.
    std::shared_ptr<Timestamp> now = std::make_shared<Timestamp>(Timestamp::fromSecondsSince1970(1714551302));
    // The returned function holds its own share of the time, so it sees later advances and stays
    // valid even if it outlives this struct.
    FileLogger::Clock function() const
    {
        auto shared = now;
        return [shared] { return *shared; };
    }
    // Assigns through the pointer; replacing the pointer instead would leave the clock functions
    // already handed out at the old time.
    void advanceSeconds(double seconds) { *now = now->addingSeconds(seconds); }
};
}  // namespace

class FileLoggerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row, so files left by one row never count in the next.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    void readsTheCreationDateFromLogNamesOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("microseconds");  // -1: not a log of ours
        // The name is read as UTC: 1714551302 seconds, followed by the six digits 000042 as
        // microseconds.
        QTest::newRow("log") << QStringLiteral("zarn-2024-05-01--08-15-02-000042.log") << qint64(1714551302000042);
        QTest::newRow("end of a year") << QStringLiteral("zarn-2026-12-31--23-59-59-999999.log") << qint64(1798761599999999);
        QTest::newRow("other program") << QStringLiteral("warn-2024-05-01--08-15-02-000042.log") << qint64(-1);
        QTest::newRow("letter for a digit") << QStringLiteral("zarn-2024-05-0x--08-15-02-000042.log") << qint64(-1);
        QTest::newRow("one digit short") << QStringLiteral("zarn-2024-05-01--08-15-02-00004.log") << qint64(-1);
        QTest::newRow("compressed") << QStringLiteral("zarn-2024-05-01--08-15-02-000042.log.gz") << qint64(-1);
        // One dash fewer and one digit more give the same length as a valid name, so checking the
        // length alone would not reject it.
        QTest::newRow("single dash") << QStringLiteral("zarn-2024-05-01-08-15-02-0000042.log") << qint64(-1);
        // These are decimal digits in Unicode but not ASCII, so a test such as QChar::isDigit
        // would let them through.
        QTest::newRow("other digits") << QStringLiteral("zarn-٢٠٢٤-05-01--08-15-02-000042.log") << qint64(-1);
    }

    void readsTheCreationDateFromLogNamesOnly()
    {
        QFETCH(QString, name);
        QFETCH(qint64, microseconds);
        const std::optional<Timestamp> created = LogFileManager::creationDateFromFileName(name);
        QCOMPARE(created.has_value(), microseconds >= 0);
        // Rows with -1 have no value to read; the line above has already settled them.
        if (created) QCOMPARE(created->microsecondsSince1970(), microseconds);
    }

    void rollsWhenTheFileReachesItsMaximumSize()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        const QString line(1023, QLatin1Char('x'));  // 1 KiB with the newline
        // 5 * 1024 lines of 1024 bytes come to 5242880 bytes, exactly the maximum size. Reaching
        // it does not yet create a second file; the next write does.
        for (int i = 0; i < 5 * 1024; ++i) logger.write(recordWith(line));
        QCOMPARE(manager->sortedLogFileInfos().size(), 1);
        QCOMPARE(manager->sortedLogFileInfos().front().fileSize, qint64(5242880));
        // Without this step the second file would be created at the very same instant as the
        // first.
        clock.advanceSeconds(1);
        logger.write(recordWith(QStringLiteral("next")));
        const auto infos = manager->sortedLogFileInfos();
        QCOMPARE(infos.size(), 2);
        // The newest file comes first and holds "next" and its newline, five bytes.
        QCOMPARE(infos.front().fileSize, qint64(5));
    }

    void rollsAfterSevenDays()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        logger.write(recordWith(QStringLiteral("first")));
        // Seven days are 604800 seconds, so this stops one second short.
        clock.advanceSeconds(604800 - 1);
        logger.write(recordWith(QStringLiteral("same file")));
        QCOMPARE(manager->sortedLogFileInfos().size(), 1);
        // The age now equals the limit exactly, and that is enough to roll. It counts from the
        // file's creation: the write one second ago did not restart it.
        clock.advanceSeconds(1);
        logger.write(recordWith(QStringLiteral("new file")));
        QCOMPARE(manager->sortedLogFileInfos().size(), 2);
        QCOMPARE(readFile(logger.currentLogFilePath()), QByteArray("new file\n"));
    }

    void keepsAtMostTenFiles()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        for (int i = 0; i < 13; ++i) {
            logger.write(recordWith(QStringLiteral("file %1").arg(i)));
            // Each step is a full maximum age, so each write starts a file of its own.
            clock.advanceSeconds(604800);
        }
        const auto infos = manager->sortedLogFileInfos();
        // Thirteen files less the limit of ten means that files 0, 1 and 2 are gone, which leaves
        // 12 at the front and 3 at the back.
        QCOMPARE(infos.size(), 10);
        QCOMPARE(readFile(infos.front().filePath), QByteArray("file 12\n"));
        QCOMPARE(readFile(infos.back().filePath), QByteArray("file 3\n"));
    }

    void reusesTheNewestFileUnlessToldNotTo_data()
    {
        QTest::addColumn<bool>("doNotReuse");
        QTest::addColumn<double>("secondsLater");
        QTest::addColumn<int>("expectedFiles");
        QTest::newRow("reuse") << false << 60.0 << 1;
        QTest::newRow("do not reuse") << true << 60.0 << 2;
        QTest::newRow("a file just under seven days old is reused") << false << 604799.0 << 1;
        QTest::newRow("a seven-day-old file is not reused") << false << 604800.0 << 2;
    }

    void reusesTheNewestFileUnlessToldNotTo()
    {
        QFETCH(bool, doNotReuse);
        QFETCH(double, secondsLater);
        QFETCH(int, expectedFiles);
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLoggerOptions options;
        options.doNotReuseLogFiles = doNotReuse;
        {
            // The inner block ends the first logger before the second starts, as a restart of the
            // program would.
            FileLogger first(manager, options, std::make_unique<PlainFormatter>(), clock.function());
            first.write(recordWith(QStringLiteral("one")));
        }
        clock.advanceSeconds(secondsLater);
        FileLogger second(manager, options, std::make_unique<PlainFormatter>(), clock.function());
        second.write(recordWith(QStringLiteral("two")));
        QCOMPARE(manager->sortedLogFileInfos().size(), expectedFiles);
        // With one file the second logger must have appended; with two, its current file must hold
        // nothing from the first.
        QCOMPARE(readFile(second.currentLogFilePath()), QByteArray(expectedFiles == 1 ? "one\ntwo\n" : "two\n"));
    }

    // Files made after the clock was set back are still the newest: they are
    // listed first, written to, and the oldest files go, not them. The order
    // holds across a restart.
    void keepsTheCreationOrderWhenTheClockIsSetBack_data()
    {
        QTest::addColumn<bool>("newFileAtEachLaunch");
        QTest::newRow("a new file at each launch") << true;
        QTest::newRow("a new file when the current one is full") << false;
    }

    void keepsTheCreationOrderWhenTheClockIsSetBack()
    {
        QFETCH(bool, newFileAtEachLaunch);
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLoggerOptions options;
        options.doNotReuseLogFiles = newFileAtEachLaunch;
        // "00a" and "00b" with their newlines fill a file to its limit, so the first line of the
        // next round has to start a new one.
        if (!newFileAtEachLaunch) options.maximumFileSize = 8;  // two lines of four bytes
        // The number is padded to two digits so that every line has the same length; the size
        // limit above depends on that.
        const auto line = [](int file, char which) {
            return QStringLiteral("%1%2").arg(file, 2, 10, QLatin1Char('0')).arg(QLatin1Char(which));
        };

        // Lives outside the loop because in the second row a single logger writes all the files,
        // while the first row replaces it each round.
        std::unique_ptr<FileLogger> logger;
        for (int file = 0; file < 15; ++file) {
            // Files 10 to 14 get name times about a year before those of files 0 to 9. Sorting by
            // that time alone would list them last and delete them first.
            if (file == 10) clock.advanceSeconds(-365.0 * 86400);
            if (newFileAtEachLaunch || !logger)
                logger = std::make_unique<FileLogger>(manager, options, std::make_unique<PlainFormatter>(), clock.function());
            logger->write(recordWith(line(file, 'a')));
            const QStringList paths = manager->sortedLogFilePaths();
            QVERIFY2(paths.size() <= 10, qPrintable(QString::number(paths.size())));
            QCOMPARE(logger->currentLogFilePath(), paths.front());
            // Checked before the second line is written: only the first line may be there, which
            // proves that this round began a new file.
            QCOMPARE(readFile(paths.front()), (line(file, 'a') + QLatin1Char('\n')).toUtf8());
            logger->write(recordWith(line(file, 'b')));
            clock.advanceSeconds(1);
        }
        logger.reset();

        QList<QByteArray> contents;
        for (const QString& path : manager->sortedLogFilePaths()) contents.push_back(readFile(path));
        QList<QByteArray> expected;
        // Of fifteen files the ten made last remain, 14 down to 5, newest first.
        for (int file = 14; file >= 5; --file)
            expected.push_back((line(file, 'a') + QLatin1Char('\n') + line(file, 'b') + QLatin1Char('\n')).toUtf8());
        QCOMPARE(contents, expected);

        // A restart appends to the file made last, not to the one with the latest name time.
        FileLogger restarted(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        // The newest file already holds eight bytes, the limit of the second row. The default
        // options allow far more, so it can take another line.
        restarted.write(recordWith(QStringLiteral("again")));
        QCOMPARE(manager->sortedLogFilePaths().size(), 10);
        QCOMPARE(restarted.currentLogFilePath(), manager->sortedLogFilePaths().front());
        QCOMPARE(readFile(restarted.currentLogFilePath()), expected.front() + "again\n");
    }

    // On a full disk the log keeps its file and the files of earlier runs: the
    // lines that do not fit are dropped and counted, the count is written once
    // there is room again, and no write error starts a new file. The first
    // failing line is cut where the disk ended; the next line starts a line.
    // A single lost line is reported as well as many.
    void aFullDiskDropsLinesAndKeepsTheFiles_data()
    {
        QTest::addColumn<int>("lost");
        QTest::newRow("one line") << 1;
        QTest::newRow("thirty lines") << 30;
    }

    void aFullDiskDropsLinesAndKeepsTheFiles()
    {
        QFETCH(int, lost);
        ZarnTest::TinyTmpfs disk(64 * 1024);
        // Without the small file system there is no full disk to test, so the row is skipped, not
        // failed.
        if (!disk.isMounted()) QSKIP(qPrintable(disk.failure()));
        auto manager = std::make_shared<LogFileManager>(disk.path());
        ManualClock clock;
        FileLoggerOptions options;
        // Gives each earlier run a file of its own, so that there are older files a wrong clean-up
        // could delete.
        options.doNotReuseLogFiles = true;
        for (int run = 1; run <= 2; ++run) {
            FileLogger earlier(manager, options, std::make_unique<PlainFormatter>(), clock.function());
            earlier.write(recordWith(QStringLiteral("run %1").arg(run)));
            clock.advanceSeconds(60);
        }
        FileLogger logger(manager, options, std::make_unique<PlainFormatter>(), clock.function());
        logger.write(recordWith(QStringLiteral("before")));
        const QStringList files = manager->sortedLogFilePaths();
        QCOMPARE(files.size(), 3);
        // The disk is filled only after "before" is written, so the current file exists and its
        // last page is partly used.
        QVERIFY2(disk.fill(), qPrintable(disk.failure()));

        // Longer than what is left of the file's last page.
        const QString longLine(6000, QLatin1Char('x'));
        for (int line = 0; line < lost; ++line) {
            logger.write(recordWith(longLine));
            clock.advanceSeconds(1);
        }
        // Neither a new file nor a deletion may follow from the failed writes, and the order must
        // stay the same.
        QCOMPARE(manager->sortedLogFilePaths(), files);
        QCOMPARE(logger.currentLogFilePath(), files.front());

        disk.freeSpace();
        // This is the first write with room again, so the report of the lost lines must come out
        // ahead of it.
        logger.write(recordWith(QStringLiteral("after")));
        logger.write(recordWith(QStringLiteral("again")));
        QCOMPARE(manager->sortedLogFilePaths(), files);
        QCOMPARE(readFile(files.at(2)), QByteArray("run 1\n"));
        QCOMPARE(readFile(files.at(1)), QByteArray("run 2\n"));
        const QList<QByteArray> lines = readFile(files.front()).split('\n');
        // In order: "before", the cut line, the report, "after", "again" and the empty rest.
        QCOMPARE(lines.size(), 6);  // the last split is empty
        QCOMPARE(lines.at(0), QByteArray("before"));
        // Some of the long line fitted into the page "before" had begun, so the cut line must be
        // non-empty, shorter than 6000 and made of x alone.
        QVERIFY2(!lines.at(1).isEmpty() && lines.at(1).size() < longLine.size() && lines.at(1).count('x') == lines.at(1).size(),
                 lines.at(1).left(40).constData());
        // The cut line counts as lost too: with one failing write the number is 1, although part
        // of that line is in the file.
        QCOMPARE(lines.at(2), QByteArray::number(lost) + " log line(s) could not be written and were dropped: No space left on device");
        QCOMPARE(lines.at(3), QByteArray("after"));
        QCOMPARE(lines.at(4), QByteArray("again"));
    }

    void linesFromManyThreadsNeverInterleave()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>());
        constexpr int kThreads = 8;
        // 16000 lines of 203 bytes make 3248000 bytes, below the 5242880 at which the logger
        // rolls. Raising either constant too far would split the output, and only the current file
        // is read below.
        constexpr int kLines = 2000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is copied because the loop goes on changing it; the logger is
            // shared by reference and outlives the threads, which are joined below.
            threads.emplace_back([&logger, t] {
                const QString body = QString(200, QChar(u'a' + t));
                for (int i = 0; i < kLines; ++i) logger.write(recordWith(QStringLiteral("%1:%2").arg(t).arg(body)));
            });
        }
        for (auto& thread : threads) thread.join();
        const QList<QByteArray> lines = readFile(logger.currentLogFilePath()).split('\n');
        QCOMPARE(lines.size(), kThreads * kLines + 1);  // the last split is empty
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            // A torn line that starts with a letter gives 0 here and then fails the comparison, as
            // its content cannot match thread 0's line.
            const int t = line.left(1).toInt();
            QCOMPARE(line, QByteArray::number(t) + ':' + QByteArray(200, char('a' + t)));
        }
    }

private:
    // A file that cannot be opened reads as empty. No caller expects empty content, so this still
    // shows up as a failed comparison.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

ZARN_TEST_GUILESS_MAIN(FileLoggerTest)
#include "tst_FileLogger.moc"
