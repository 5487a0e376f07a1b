/*
 * Tests a cache that keeps entries in memory and in one folder on disk, and a typed, asynchronous
 * storage that converts values to bytes and back. Most checks write through one storage and read
 * through a second one opened on the same folder, because the second starts with nothing in memory
 * and so shows what really reached the disk. Time comes from a clock moved by hand where expiry
 * matters, and writes that are cut short run in a separate process.
 */
#include "Platform/Await.h"
#include "Platform/ObjectStorage.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <csignal>

using namespace Platform::ObjectCache;
using Platform::Timestamp;

Q_DECLARE_METATYPE(Platform::ObjectCache::Expiry)

namespace {

// A clock the test moves by hand.
struct ManualClock {
    // The fixed dates in the expiry rows are counted from this start.
    Timestamp now = Timestamp::fromSecondsSince1970(1700000000);
    Clock clock()
    {
        // Reads the member at each call, so moving `now` also moves the time of storages already
        // built. The clock must outlive them, which is why the tests declare it first.
        return [this] { return now; };
    }
};

// Storages made with the same directory share one folder, since the name is fixed. The default
// size of 0 does not mean room for nothing: entries written with it stay.
DiskConfig diskConfig(const QString& directory, qint64 maxSize = 0)
{
    DiskConfig config;
    config.name = QStringLiteral("store");
    config.maxSize = maxSize;
    config.directory = directory;
    return config;
}

// Absent when the read succeeds.
std::optional<StorageError::Kind> readError(HybridStorage& storage, const QString& key)
{
    // Only a StorageError becomes a value. Any other exception passes through and fails the test.
    try {
        storage.data(key);
    } catch (const StorageError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Encoding accepts every text, but decoding throws for data that starts with "bad". Such a value
// can therefore be stored and fails only when it is read.
Transformer<QString> textTransformer()
{
    return {[](const QString& value) { return value.toUtf8(); },
            [](const QByteArray& data) {
                if (data.startsWith("bad")) throw Platform::SimpleError(QStringLiteral("unreadable"));
                return QString::fromUtf8(data);
            }};
}

}  // namespace

class ObjectCacheTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Each test function and each row starts with an empty folder. The assignment also deletes
        // the folder of the one before.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void entriesOutliveTheirInstance()
    {
        // Holds parent steps, separators, a space and non-ASCII letters, which would lead out of
        // the folder or break a file name if the key were used as one.
        const QString key = QStringLiteral("../../outside key/with ünïcode");
        {
            HybridStorage writer(diskConfig(dir_->path()), MemoryConfig{});
            writer.setData(key, QByteArray("payload"));
        }
        HybridStorage reader(diskConfig(dir_->path()), MemoryConfig{});
        QCOMPARE(reader.data(key), QByteArray("payload"));
        QCOMPARE(reader.folder(), QDir(dir_->path()).filePath(QStringLiteral("store")));
        // The key never becomes a path: one hashed file inside the storage's folder.
        const QStringList files = QDir(reader.folder()).entryList(QDir::Files);
        QCOMPARE(files, QStringList{HybridStorage::fileName(key)});
        QCOMPARE(HybridStorage::fileName(key).size(), 64);

        reader.remove(key);
        // The removal must reach the memory as well as the disk, since this same storage had just
        // read the entry.
        QCOMPARE(readError(reader, key), std::optional(StorageError::Kind::notFound));
        QVERIFY(QDir(reader.folder()).entryList(QDir::Files).isEmpty());
    }

    void expiry_data()
    {
        QTest::addColumn<Expiry>("expiry");
        QTest::addColumn<double>("laterSeconds");
        QTest::addColumn<bool>("readable");
        QTest::newRow("seconds, before") << Expiry::seconds(60) << 59.999 << true;
        // The deadline itself already counts as expired: readable at 59.999 seconds, gone at 60.
        QTest::newRow("seconds, at the deadline") << Expiry::seconds(60) << 60.0 << false;
        // One second before the clock's start, so the entry is expired as soon as it is written.
        QTest::newRow("date in the past") << Expiry::date(Timestamp::fromSecondsSince1970(1699999999)) << 0.0 << false;
        QTest::newRow("date ahead") << Expiry::date(Timestamp::fromSecondsSince1970(1700000100)) << 99.0 << true;
        QTest::newRow("never, ten years on") << Expiry::never() << 315360000.0 << true;
    }

    void expiry()
    {
        QFETCH(Expiry, expiry);
        QFETCH(double, laterSeconds);
        QFETCH(bool, readable);
        ManualClock time;
        HybridStorage writer(diskConfig(dir_->path()), MemoryConfig{}, time.clock());
        writer.setData(QStringLiteral("k"), QByteArray("v"), expiry);
        time.now = time.now.addingSeconds(laterSeconds);

        // Opened after the clock has moved. It knows the deadline only from the file, while the
        // writer may still hold the entry in memory, so the loop checks both ways of reading.
        HybridStorage fresh(diskConfig(dir_->path()), MemoryConfig{}, time.clock());
        for (HybridStorage* storage : {&writer, &fresh}) {
            if (readable) {
                QCOMPARE(storage->data(QStringLiteral("k")), QByteArray("v"));
            } else {
                QCOMPARE(readError(*storage, QStringLiteral("k")), std::optional(StorageError::Kind::notFound));
            }
        }
        // An expired entry is also gone from the disk.
        QCOMPARE(QDir(writer.folder()).entryList(QDir::Files).size(), readable ? 1 : 0);
    }

    void configuredExpiryAppliesWhenNoneIsGiven()
    {
        ManualClock time;
        DiskConfig disk = diskConfig(dir_->path());
        disk.expiry = Expiry::seconds(10);
        // Disk and memory each have an expiry setting of their own, so both get the 10 seconds. At
        // 11 seconds "k" is gone, while the expiry given with "kept" wins over both.
        HybridStorage storage(disk, MemoryConfig{Expiry::seconds(10), 0, 0}, time.clock());
        storage.setData(QStringLiteral("k"), QByteArray("v"));
        storage.setData(QStringLiteral("kept"), QByteArray("v"), Expiry::never());
        time.now = time.now.addingSeconds(11);
        QCOMPARE(readError(storage, QStringLiteral("k")), std::optional(StorageError::Kind::notFound));
        QCOMPARE(storage.data(QStringLiteral("kept")), QByteArray("v"));
    }

    void sizeLimitHolds()
    {
        const qint64 limit = 10000;
        HybridStorage storage(diskConfig(dir_->path(), limit), MemoryConfig{});
        const QByteArray payload(1000, 'x');
        // 40 payloads of 1000 bytes are four times the limit, so older entries have to give way
        // again and again. The limit is checked after each write, not just at the end.
        for (int i = 0; i < 40; ++i) {
            const QString key = QStringLiteral("entry %1").arg(i);
            storage.setData(key, payload);
            QVERIFY2(storage.totalSize() <= limit, qPrintable(QString::number(storage.totalSize())));
            // A fresh storage has to read the file, so an entry that survived only in memory would
            // be noticed.
            HybridStorage fresh(diskConfig(dir_->path(), limit), MemoryConfig{});
            QCOMPARE(fresh.data(key), payload);  // the newest entry always stays
        }
        // An entry larger than the whole limit does not stay either.
        storage.setData(QStringLiteral("huge"), QByteArray(limit + 1, 'y'));
        QVERIFY(storage.totalSize() <= limit);
    }

    void overTheLimitTheOldestEntriesGoFirst()
    {
        const qint64 limit = 10000;
        HybridStorage storage(diskConfig(dir_->path(), limit), MemoryConfig{});
        // Written in one order, dated in another: age is what counts.
        const QList<int> ages{4, 8, 1, 6, 0, 3, 7, 2, 5};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (qsizetype i = 0; i < ages.size(); ++i) {
            const QString key = QStringLiteral("entry %1").arg(i);
            storage.setData(key, QByteArray(1000, 'x'));
            QFile file(QDir(storage.folder()).filePath(HybridStorage::fileName(key)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The age on disk is the modification time. Age 8 is dated nine hours back and age 0
            // one hour back, so even the youngest of these is older than the entry written last.
            QVERIFY(file.setFileTime(now.addSecs(-3600 * (ages[i] + 1)), QFileDevice::FileModificationTime));
        }
        // The nine entries still fit, so nothing was pruned before the dates were set.
        QCOMPARE(QDir(storage.folder()).entryList(QDir::Files).size(), ages.size());
        // Ten payloads of 1000 bytes fill the limit exactly, so whatever else the files hold puts
        // the store over it and starts the pruning.
        storage.setData(QStringLiteral("newest"), QByteArray(1000, 'x'));

        // From the oldest to the youngest: once one entry stayed, every younger one stayed too.
        HybridStorage fresh(diskConfig(dir_->path(), limit), MemoryConfig{});
        // Index 0 stands for the oldest entry: with nine entries, age 8 lands at 9 - 1 - 8 = 0 and
        // age 0 at 8. As false sorts before true, a sorted list means that no entry was dropped
        // while an older one stayed.
        QList<bool> keptByAge(ages.size());
        for (qsizetype i = 0; i < ages.size(); ++i)
            keptByAge[ages.size() - 1 - ages[i]] = !readError(fresh, QStringLiteral("entry %1").arg(i)).has_value();
        QVERIFY2(std::is_sorted(keptByAge.begin(), keptByAge.end()), qPrintable(QDebug::toString(keptByAge)));
        // Without these two checks a store that dropped everything, or nothing, would pass as
        // sorted.
        QVERIFY(!keptByAge.front());
        QVERIFY(keptByAge.back());
        QCOMPARE(fresh.data(QStringLiteral("newest")), QByteArray(1000, 'x'));
    }

    void aWriteCutShortKeepsTheOldEntry_data() { ZarnTest::addCutShortWriteRows(); }

    void aWriteCutShortKeepsTheOldEntry()
    {
        QFETCH(int, size);
        QFETCH(bool, dieAtLimit);
        {
            HybridStorage storage(diskConfig(dir_->path()), MemoryConfig{});
            storage.setData(QStringLiteral("k"), QByteArray("old entry"));
        }
        // The limit on file size and the possible death by signal must not hit the test itself, so
        // another program does the writing into the same folder.
        QStringList arguments = ZarnTest::fileSizeLimitOptions(dieAtLimit);
        arguments << QStringLiteral("cache") << dir_->path() << QStringLiteral("k") << QString::number(size);
        const auto run = ZarnTest::runProbe(QStringLiteral(ZARN_WRITE_PROBE), arguments, environment_.processEnvironment());
        QVERIFY(run.finished);
        HybridStorage fresh(diskConfig(dir_->path()), MemoryConfig{});
        // Going over the limit raises SIGXFSZ, which ends the process. In the other rows the
        // process lives on, and the write has to report the system's error.
        if (dieAtLimit) {
            QCOMPARE(run.exitStatus, QProcess::CrashExit);
            QCOMPARE(run.exitCode, SIGXFSZ);
        } else {
            QCOMPARE(run.exitCode, 1);
            const QString error = run.report.value(QStringLiteral("error")).toString();
            QVERIFY2(error.startsWith(QStringLiteral("writeFailed")) && error.contains(QStringLiteral("File too large")),
                     qPrintable(error));
            // Checked only where the writer survived and could tidy up after itself: the failed
            // write may leave no second file. A killed process has no chance to do so.
            QCOMPARE(QDir(fresh.folder()).entryList(QDir::Files), QStringList{HybridStorage::fileName(QStringLiteral("k"))});
        }
        QCOMPARE(fresh.data(QStringLiteral("k")), QByteArray("old entry"));
    }

    void damagedFilesReadAsAbsent()
    {
        HybridStorage storage(diskConfig(dir_->path()), MemoryConfig{});
        storage.setData(QStringLiteral("k"), QByteArray("v"));
        QFile file(QDir(storage.folder()).filePath(HybridStorage::fileName(QStringLiteral("k"))));
        // Overwrites the entry behind the storage's back. The first storage may still hold "v" in
        // memory, so the read below goes through a fresh one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not an entry");
        file.close();
        HybridStorage fresh(diskConfig(dir_->path()), MemoryConfig{});
        QCOMPARE(readError(fresh, QStringLiteral("k")), std::optional(StorageError::Kind::notFound));
    }

    // The name becomes the folder below the directory. It has to be a single usable folder name,
    // and "..", for one, would lead out of it.
    void unusableNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("path") << QStringLiteral("a/b");
    }

    void unusableNamesAreRefused()
    {
        QFETCH(QString, name);
        DiskConfig disk = diskConfig(dir_->path());
        disk.name = name;
        try {
            // The refusal has to come from the constructor, before there is a storage to write
            // with.
            HybridStorage storage(disk, MemoryConfig{});
            QFAIL("a storage was made");
        } catch (const StorageError& error) {
            QCOMPARE(error.kind(), StorageError::Kind::folderUnavailable);
        }
    }

    void typedStorageRunsOnItsQueue()
    {
        Storage<QString> storage(diskConfig(dir_->path()), MemoryConfig{}, textTransformer());
        // The value comes first and the key second here, the reverse of setData(). Each call is
        // waited for, so the next one sees its effect.
        Platform::waitFor(storage.setObject(QStringLiteral("héllo"), QStringLiteral("a")));
        QCOMPARE(Platform::waitFor(storage.object(QStringLiteral("a"))), QStringLiteral("héllo"));

        // Errors of the worker thread arrive as they were thrown.
        const auto errorOf = [&](const QString& key) -> std::optional<StorageError::Kind> {
            try {
                Platform::waitFor(storage.object(key));
            } catch (const StorageError& error) {
                return error.kind();
            }
            return std::nullopt;
        };
        QCOMPARE(errorOf(QStringLiteral("missing")), std::optional(StorageError::Kind::notFound));
        // Storing works, as only decoding rejects this text. The transformer's own error then
        // reaches the reader as decodingFailed.
        Platform::waitFor(storage.setObject(QStringLiteral("bad value"), QStringLiteral("b")));
        QCOMPARE(errorOf(QStringLiteral("b")), std::optional(StorageError::Kind::decodingFailed));
        Platform::waitFor(storage.removeObject(QStringLiteral("a")));
        QCOMPARE(errorOf(QStringLiteral("a")), std::optional(StorageError::Kind::notFound));
    }

private:
    // Supplies the environment for the separate writing process.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<QTemporaryDir> dir_;
};

ZARN_TEST_GUILESS_MAIN(ObjectCacheTest)
#include "tst_ObjectCache.moc"
