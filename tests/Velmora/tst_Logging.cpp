/*
 * Checks the logging code through its public functions. Some cases call the formatters or the
 * excerpt function directly; the others log through clog, logTrace or the assertion helpers and
 * look at what reaches an in-memory sink, a log file or a socket. The log registry is shared by
 * the whole process, so init() empties it and makes a fresh directory before a case registers its
 * own loggers. Loggers have to be registered before the lines a case wants to see, and
 * asynchronous records need a flush before they are read.
 */
#include "Velmora/Logging/LogExcerpt.h"
#include "Velmora/Logging/LogFormatter.h"
#include "Velmora/Logging/Logging.h"
#include "ZarnKit/Logging.h"

#include "Platform/Log/LogRegistry.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/Locales.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Velmora;
using ZarnKit::clog;

namespace {
// Keeps records in the order they arrive. The list has no lock, so a case that logs asynchronously
// has to flush the registry before reading it.
class RecordingSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord& record) override { records.push_back(record); }
    QList<Platform::LogRecord> records;
};

// A syslog listener on a socket of the test's own.
class SyslogListener {
public:
    // Binds as part of construction, so the object has to exist before the first line is logged;
    // until then a datagram sent to the path has no receiver.
    explicit SyslogListener(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Two seconds at most per receive: a datagram that is not sent fails the case instead of
        // hanging it.
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Closing does not unlink the socket file. It lies in the case's temporary directory and goes
    // away with it.
    ~SyslogListener() { ::close(fd_); }

    // Returns one datagram per call, since a datagram socket keeps message boundaries. Anything
    // beyond the buffer would be cut off.
    QByteArray receive()
    {
        char buffer[9000];
        const ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
        // A timeout or error gives -1; both that and a size of 0 become an empty array, which then
        // fails the caller's prefix check.
        return size > 0 ? QByteArray(buffer, size) : QByteArray();
    }

private:
    int fd_ = -1;
};

// One fixed record for the formatter cases; only the flag varies. The file is a full path with an
// extension, so that the expected "AppManager" shows both being stripped, and the timestamp has
// non-zero microseconds.
Platform::LogRecord sampleRecord(unsigned flag)
{
    Platform::LogRecord record;
    record.message = QStringLiteral("Version: 1.4.0 (212)");
    record.flag = flag;
    record.file = QStringLiteral("/Users/dev/Zarn/ZarnKit/AppManager.swift");
    record.function = QStringLiteral("setup()");
    record.line = 124;
    record.timestamp = Platform::Timestamp::fromMicroseconds(1714551302123456);
    return record;
}

// Joins the lines of the files in the order the manager lists them. Empty parts are skipped, so a
// newline at the end of a file adds no line to the counts. A file that cannot be opened
// contributes nothing and shows up as a wrong count.
QStringList fileLines(const QString& directory)
{
    QStringList lines;
    for (const QString& path : Platform::LogFileManager(directory).sortedLogFilePaths()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}
}  // namespace

class LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The loggers go first: the assignment below deletes the previous case's directory, and a
        // file logger still registered would point into it.
        Platform::LogRegistry::shared().removeAllForTesting();
        dir_ = std::make_unique<QTemporaryDir>();
    }

    void fileLineShape_data()
    {
        QTest::addColumn<unsigned>("flag");
        QTest::addColumn<QString>("letter");
        QTest::newRow("error") << Platform::maskOf(Platform::LogFlag::error) << QStringLiteral("E");
        QTest::newRow("warning") << Platform::maskOf(Platform::LogFlag::warning) << QStringLiteral("W");
        QTest::newRow("info") << Platform::maskOf(Platform::LogFlag::info) << QStringLiteral("I");
        QTest::newRow("debug") << Platform::maskOf(Platform::LogFlag::debug) << QStringLiteral("D");
        QTest::newRow("verbose") << Platform::maskOf(Platform::LogFlag::verbose) << QStringLiteral("V");
        // 64 is none of the five named flags, so the letter falls back to a question mark rather
        // than to some level.
        QTest::newRow("unknown") << 64u << QStringLiteral("?");
    }

    void fileLineShape()
    {
        QFETCH(unsigned, flag);
        QFETCH(QString, letter);
        // The file format puts microseconds after a colon, not a decimal point. The system log
        // format leaves the timestamp out and is otherwise the same; the function name appears in
        // neither.
        QCOMPARE(LogFormatter().format(sampleRecord(flag)),
                 QStringLiteral("[%1] 2024-05-01 08:15:02:123456+0000 [AppManager#124]: Version: 1.4.0 (212)").arg(letter));
        QCOMPARE(OSLogFormatter().format(sampleRecord(flag)),
                 QStringLiteral("[%1] [AppManager#124]: Version: 1.4.0 (212)").arg(letter));
    }

    void timestampIsUtcWhateverTheZoneAndLocale()
    {
        // Three separate settings could leak into the text: the C locale, the time zone (India is
        // 5:30 ahead of UTC) and Qt's default locale, which may bring its own digits. The expected
        // strings stay plain ASCII in UTC.
        QVERIFY2(std::setlocale(LC_ALL, ZarnTest::kGermanLocale), ZarnTest::kMissingLocaleMessage);
        qputenv("TZ", "Asia/Kolkata");
        // The C library takes up the changed TZ here, and again below once the variable is gone.
        tzset();
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        // One microsecond past the second has to be padded to six digits, 000001.
        QCOMPARE(BaseLogFormatter::formatTimestamp(Platform::Timestamp::fromMicroseconds(1714551302000001)),
                 QStringLiteral("2024-05-01 08:15:02:000001+0000"));
        // Times before 1970 must round down: -1 microsecond is second -1 plus 999999 microseconds.
        // Division that truncates towards zero would give second 0 and a negative remainder.
        QCOMPARE(BaseLogFormatter::formatTimestamp(Platform::Timestamp::fromMicroseconds(-1)),
                 QStringLiteral("1969-12-31 23:59:59:999999+0000"));
        // These settings belong to the process, so they are put back for the cases that follow.
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
        qunsetenv("TZ");
        tzset();
    }

    void releaseConfigurationKeepsInfoAndAbove()
    {
        // With the second argument false, verbose and debug lines are dropped. The log directory
        // line is a debug line as well, so exactly three remain.
        Logging::setupLoggerInDirectory(dir_->path(), false, false);
        logAtEveryLevel();
        const QStringList lines = fileLines(dir_->path());
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("[I] ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("[W] ")));
        QVERIFY(lines[2].startsWith(QStringLiteral("[E] ")));
        // The bracket holds the calling file's base name without its extension, then the line
        // number.
        QVERIFY(lines[0].contains(QStringLiteral(" [tst_Logging#")));
    }

    void debugConfigurationKeepsEveryLevelAndWritesTheSystemLog()
    {
        const QString socketPath = dir_->path() + QStringLiteral("/syslog.sock");
        // The socket is bound and its path put in the environment before the set-up, so that the
        // system log lines find a listener.
        SyslogListener listener(socketPath);
        qputenv("ZARN_SYSLOG_SOCKET", socketPath.toLocal8Bit());

        Logging::setupLoggerInDirectory(dir_->path() + QStringLiteral("/logs"), true, false);
        logAtEveryLevel();
        const QStringList lines = fileLines(dir_->path() + QStringLiteral("/logs"));
        // Five levels plus the log directory line, which the set-up itself writes first.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[0].startsWith(QStringLiteral("[D] ")));
        // This amounts to asking whether the marker occurs: section() returns what follows the
        // first "[Logging#", or an empty string if there is none, and then the line would have to
        // end in the bare marker.
        QVERIFY(lines[0].endsWith(QStringLiteral("[Logging#") + lines[0].section(QStringLiteral("[Logging#"), 1)));
        QVERIFY(lines[0].contains(QStringLiteral("]: Log directory: ") + dir_->path() + QStringLiteral("/logs")));
        const QStringList letters{QStringLiteral("V"), QStringLiteral("D"), QStringLiteral("I"), QStringLiteral("W"), QStringLiteral("E")};
        for (int i = 0; i < 5; ++i) QVERIFY2(lines[i + 1].startsWith(QLatin1Char('[') + letters[i] + QLatin1Char(']')), qPrintable(lines[i + 1]));

        // The system log is registered after the log directory line.
        const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid()));
        // A syslog priority is facility times 8 plus severity. With facility user (1), debug is 8
        // + 7 = 15, info 14, warning 12 and error 11; verbose has no severity of its own and
        // shares 15.
        const QList<QByteArray> expectedPrefixes{"<15>", "<15>", "<14>", "<12>", "<11>"};
        for (int i = 0; i < 5; ++i) {
            // If the directory line were sent too, the sequence would shift by one and the third
            // datagram would carry <15> instead of <14>.
            const QByteArray datagram = listener.receive();
            QVERIFY2(datagram.startsWith(expectedPrefixes[i] + "zarn[" + pid + "]: ["), datagram.constData());
        }
        qunsetenv("ZARN_SYSLOG_SOCKET");
    }

    void messagesAreWrittenLiterally()
    {
        auto sink = recordAll();
        // The text holds printf and Foundation placeholders with no arguments behind them; using
        // it as a format string would change it or read arguments that do not exist.
        clog(LogLevel::info, "100%d of %s done %@");
        QCOMPARE(sink->records.last().message, QStringLiteral("100%d of %s done %@"));
    }

    // A server's text in a line: one line, at most 1024 user-perceived
    // characters, however much arrived.
    void serverTextIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString truncated = QStringLiteral("...<truncated>");
        const QString accent = QStringLiteral("e\u0301");  // two code units, one character
        QTest::newRow("short") << "plain" << "plain";
        QTest::newRow("line breaks") << "a\r\nb\nc" << "a\\r\\nb\\nc";
        // Exactly at the limit, so no marker is added.
        QTest::newRow("1024 characters") << QString(1024, 'd') << QString(1024, 'd');
        QTest::newRow("1100 characters") << QString(1100, 'd') << QString(1024, 'd') + truncated;
        // The limit applies to the escaped text: 1023 letters plus the two characters of the
        // escape make 1025, so the cut falls between the backslash and the "n".
        QTest::newRow("line breaks count after escaping") << QString(1023, 'd') + "\n" << QString(1023, 'd') + "\\" + truncated;
        // 1024 characters are 2048 code units here. A cut counted in code units would keep only
        // half as many.
        QTest::newRow("combined characters stay whole") << accent.repeated(1100) << accent.repeated(1024) + truncated;
        QTest::newRow("100 MB") << QString(100 * 1000 * 1000, 'x') << QString(1024, 'x') + truncated;
        // A base letter with any number of combining marks is one character, so the character
        // limit alone would let this through whole. A second limit of 1024 * 16 = 16384 code units
        // stops it: the "a" and 16383 marks.
        QTest::newRow("one endless character") << "a" + QString(100000, QChar(0x0301))
                                               << "a" + QString(1024 * 16 - 1, QChar(0x0301)) + truncated;
    }

    void serverTextIsCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(logExcerpt(text), expected);
    }

    // Whatever a caller builds, a record the log keeps is bounded.
    void recordsAreBounded()
    {
        auto sink = recordAll();
        clog(LogLevel::error, QStringLiteral("Body: ") + QString(10 * 1000 * 1000, 'b'));
        // The prefix counts towards the limit, so its six characters displace six of the letters;
        // the marker comes on top of the limit.
        QCOMPARE(sink->records.last().message,
                 (QStringLiteral("Body: ") + QString(kLongestLogRecord, 'b')).left(kLongestLogRecord) +
                     QStringLiteral("...<truncated>"));
        // A message of exactly the longest length is kept unchanged, without a marker.
        clog(LogLevel::error, QString(kLongestLogRecord, 'k'));
        QCOMPARE(sink->records.last().message, QString(kLongestLogRecord, 'k'));
    }

    void clogDefaultsAndCallerLocation()
    {
        auto sink = recordAll();
        // Names the line right below; nothing may be put between the two.
        const int line = __LINE__ + 1;
        // The message may be a callable that builds the text instead of the text itself.
        clog(LogLevel::warn, [] { return QStringLiteral("built"); });
        const auto& record = sink->records.last();
        QCOMPARE(record.context, 0);
        QVERIFY(!record.tag.isValid());
        QCOMPARE(record.line, std::uint64_t(line));
        QVERIFY(record.file.endsWith(QStringLiteral("tst_Logging.cpp")));
        QVERIFY(record.function.contains(QStringLiteral("clogDefaultsAndCallerLocation")));

        // The reference above points into the sink's list and must not be used from here on,
        // because appending may move the elements.
        clog(LogLevel::info, "tagged", {.context = 7, .tag = QStringLiteral("t")});
        QCOMPARE(sink->records.last().context, 7);
        QCOMPARE(sink->records.last().tag.toString(), QStringLiteral("t"));
    }

    void asynchronousRecordsArriveInOrder()
    {
        auto sink = recordAll();
        for (int i = 0; i < 100; ++i) clog(LogLevel::info, QString::number(i), {.asynchronous = true});
        // Waits for the queued records; without it the list could be read while they are still
        // arriving.
        Platform::LogRegistry::shared().flush();
        QCOMPARE(sink->records.size(), 100);
        for (int i = 0; i < 100; ++i) QCOMPARE(sink->records[i].message, QString::number(i));
    }

    void traces_data()
    {
        // Chooses between the ZarnKit function and the Velmora one, which should differ only in
        // the function name they record.
        QTest::addColumn<bool>("facade");
        QTest::newRow("core") << false;
        QTest::newRow("facade") << true;
    }

    void traces()
    {
        QFETCH(bool, facade);
        auto sink = recordAll();
        if (facade) {
            ZarnKit::clogTrace(QStringLiteral("/a/b/Panel.txt"), QStringLiteral("body"), 12);
        } else {
            logTrace(QStringLiteral("/a/b/Panel.txt"), QStringLiteral("body"), 12);
        }
        const auto& record = sink->records.last();
        // The caller's location goes into the message, with the path cut to its last component.
        // The record's own file and function name the trace helper instead.
        QCOMPARE(record.message, QStringLiteral("[Panel.txt:12] body"));
        QCOMPARE(record.flag, Platform::maskOf(Platform::LogFlag::info));
        QCOMPARE(record.file, QStringLiteral("Logging"));
        QCOMPARE(record.function, facade ? QStringLiteral("clogTrace(filename:function:line:)")
                                         : QStringLiteral("logTrace(filename:function:line:)"));
    }

    void assertions()
    {
        auto sink = recordAll();
        int built = 0;
        // The message builder must not run when the condition holds, so costly text is built only
        // on failure.
        ZarnKit::clogAssert([] { return true; }, [&] { ++built; return QStringLiteral("never"); });
        QCOMPARE(built, 0);
        QVERIFY(sink->records.isEmpty());

        // A failed assertion logs an error and returns; the process goes on to the next line.
        ZarnKit::clogAssert([] { return false; }, "condition failed");
        ZarnKit::clogAssertFail("always");
        QCOMPARE(sink->records.size(), 2);
        for (const auto& record : sink->records) QCOMPARE(record.flag, Platform::maskOf(Platform::LogFlag::error));
    }

    void logFileListComesFromTheFirstFileLogger()
    {
        // The recording sink is registered ahead of the file logger, and with that order the lists
        // below come back empty even though a file logger exists.
        recordAll();
        Logging::setupLoggerInDirectory(dir_->path(), false, false);
        clog(LogLevel::info, "hello");
        QVERIFY(Logging::sortedLogFilePaths().isEmpty());
        QVERIFY(!Logging::currentLogFilePath());

        Platform::LogRegistry::shared().removeAllForTesting();
        Logging::setupLoggerInDirectory(dir_->path(), false, false);
        clog(LogLevel::info, "hello");
        // The directory still holds the file from the first half, so a count of one also means
        // that file was taken up again.
        QCOMPARE(Logging::sortedLogFilePaths().size(), 1);
        QCOMPARE(Logging::currentLogFilePath(), std::optional(Logging::sortedLogFilePaths().front()));
        QVERIFY(Logging::currentLogFilePath()->startsWith(dir_->path() + QLatin1Char('/')));
    }

    void theLogFolderAndItsFilesAreTheUsersAlone_data()
    {
        QTest::addColumn<int>("folderMode");  // of a folder there before; 0: none
        QTest::addColumn<bool>("earlierFile");  // a log file of mode 0644 that is reused
        QTest::newRow("a new folder") << 0 << false;
        QTest::newRow("a folder of the usual modes") << 0755 << false;
        QTest::newRow("a folder open to all, a file others can read") << 0777 << true;
    }

    // As private as the diagnostics export of the same lines.
    void theLogFolderAndItsFilesAreTheUsersAlone()
    {
        QFETCH(int, folderMode);
        QFETCH(bool, earlierFile);
        const QString folder = dir_->filePath(QStringLiteral("container/logs"));
        if (folderMode != 0) {
            QVERIFY(QDir().mkpath(folder));
            // Set explicitly, because the modes mkpath() gives depend on the umask.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
        }
        QString reused;
        if (earlierFile) {
            // Dated a minute back, so that a file created now would not pass for this one when the
            // paths are compared.
            reused = Platform::LogFileManager(folder).createNewLogFile(Platform::Timestamp::now().addingSeconds(-60));
            QVERIFY(!reused.isEmpty());
            QVERIFY(::chmod(QFile::encodeName(reused).constData(), 0644) == 0);
        }

        // The trailing slash checks that the folder is found in that spelling too.
        Logging::setupLoggerInDirectory(folder + QLatin1Char('/'), false, false);
        clog(LogLevel::info, "private line");

        // Expected in all three rows: a folder that was there before is narrowed, not just a new
        // one created privately.
        QCOMPARE(modeOf(folder), 0700);
        const QStringList files = Platform::LogFileManager(folder).sortedLogFilePaths();
        QCOMPARE(files.size(), 1);
        if (earlierFile) QCOMPARE(files.front(), reused);
        QCOMPARE(modeOf(files.front()), 0600);
        QCOMPARE(fileLines(folder).size(), 1);
    }

private:
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
    // gives -1, which equals no mode.
    static int modeOf(const QString& path)
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) return -1;
        return int(status.st_mode & 07777);
    }

    // Goes from the least to the most severe level. The cases that index into the resulting lines
    // depend on this order.
    static void logAtEveryLevel()
    {
        clog(LogLevel::verbose, "verbose line");
        clog(LogLevel::debug, "debug line");
        clog(LogLevel::info, "info line");
        clog(LogLevel::warn, "warn line");
        clog(LogLevel::error, "error line");
    }

    // Registers the sink for all levels. The caller shares ownership, so the records stay readable
    // whatever the registry does with its own reference.
    static std::shared_ptr<RecordingSink> recordAll()
    {
        auto sink = std::make_shared<RecordingSink>();
        Platform::LogRegistry::shared().add(sink, Platform::kLogMaskAll);
        return sink;
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

ZARN_TEST_GUILESS_MAIN(LoggingTest)
#include "tst_Logging.moc"
