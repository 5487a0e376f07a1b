#include "Platform/Log/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace Platform;

namespace {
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
    std::shared_ptr<Timestamp> now = std::make_shared<Timestamp>(Timestamp::fromSecondsSince1970(1714551302));
    FileLogger::Clock function() const
    {
        auto shared = now;
        return [shared] { return *shared; };
    }
    void advanceSeconds(double seconds) { *now = now->addingSeconds(seconds); }
};
}  // namespace

class FileLoggerTest : public QObject {
    Q_OBJECT

private slots:
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    void rollsWhenTheFileReachesItsMaximumSize()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        const QString line(1023, QLatin1Char('x'));  // 1 KiB with the newline
        for (int i = 0; i < 5 * 1024; ++i) logger.write(recordWith(line));
        QCOMPARE(manager->sortedLogFileInfos().size(), 1);
        QCOMPARE(manager->sortedLogFileInfos().front().fileSize, qint64(5242880));
        clock.advanceSeconds(1);
        logger.write(recordWith(QStringLiteral("next")));
        const auto infos = manager->sortedLogFileInfos();
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos.front().fileSize, qint64(5));
    }

    void rollsAfterSevenDays()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>(), clock.function());
        logger.write(recordWith(QStringLiteral("first")));
        clock.advanceSeconds(604800 - 1);
        logger.write(recordWith(QStringLiteral("same file")));
        QCOMPARE(manager->sortedLogFileInfos().size(), 1);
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
            clock.advanceSeconds(604800);
        }
        const auto infos = manager->sortedLogFileInfos();
        QCOMPARE(infos.size(), 10);
        QCOMPARE(readFile(infos.front().filePath), QByteArray("file 12\n"));
        QCOMPARE(readFile(infos.back().filePath), QByteArray("file 3\n"));
    }

    void reusesTheNewestFileUnlessToldNotTo_data()
    {
        QTest::addColumn<bool>("doNotReuse");
        QTest::addColumn<int>("expectedFiles");
        QTest::newRow("reuse") << false << 1;
        QTest::newRow("do not reuse") << true << 2;
    }

    void reusesTheNewestFileUnlessToldNotTo()
    {
        QFETCH(bool, doNotReuse);
        QFETCH(int, expectedFiles);
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        ManualClock clock;
        FileLoggerOptions options;
        options.doNotReuseLogFiles = doNotReuse;
        {
            FileLogger first(manager, options, std::make_unique<PlainFormatter>(), clock.function());
            first.write(recordWith(QStringLiteral("one")));
        }
        clock.advanceSeconds(60);
        FileLogger second(manager, options, std::make_unique<PlainFormatter>(), clock.function());
        second.write(recordWith(QStringLiteral("two")));
        QCOMPARE(manager->sortedLogFileInfos().size(), expectedFiles);
    }

    void linesFromManyThreadsNeverInterleave()
    {
        auto manager = std::make_shared<LogFileManager>(dir_->path());
        FileLogger logger(manager, {}, std::make_unique<PlainFormatter>());
        constexpr int kThreads = 8;
        constexpr int kLines = 2000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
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
            const int t = line.left(1).toInt();
            QCOMPARE(line, QByteArray::number(t) + ':' + QByteArray(200, char('a' + t)));
        }
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(FileLoggerTest)
#include "tst_FileLogger.moc"
