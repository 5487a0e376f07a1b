/*
 * Exercises the settings suites of UserDefaults against real JSON files, with threads and helper
 * processes writing to them. A typical case opens a suite, changes it in memory, calls flush() to
 * have the change written, and then decodes the file itself, so that memory can't hide a write
 * that didn't happen. The helper processes get their environment from environment_ and so work in
 * the same configuration folder, which lasts for the whole run; cases therefore keep to suite
 * names of their own. sink_ captures the log and is emptied before each case or row, which lets a
 * case count its own messages.
 */
#include "Platform/Log/LogRegistry.h"
#include "Platform/UserDefaults.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using Platform::UserDefaults;
using ZarnTest::runProbe;


class UserDefaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come first: init() uses sink_ without checking it, and Qt Test calls this
        // function before the first init().
        sink_ = ZarnTest::LogCapture::install();
    }

    // Qt Test calls this before each test function and again before each of its data rows, so the
    // message counts below start from zero.
    void init() { sink_->clear(); }

    // Writes in one process and reads in another, so nothing can be answered from the writer's
    // memory.
    void everyTypeSurvivesARestart()
    {
        const QString probe = QStringLiteral(ZARN_SETUP_PROBE);
        QProcess writer;
        writer.setProcessEnvironment(environment_.processEnvironment());
        writer.start(probe, {QStringLiteral("defaults-write")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        QProcess reader;
        // The same environment as the writer's leads the reader to the same settings folder.
        reader.setProcessEnvironment(environment_.processEnvironment());
        reader.start(probe, {QStringLiteral("defaults-read")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        const QJsonObject types = report.value(QStringLiteral("types")).toObject();
        QCOMPARE(types.value(QStringLiteral("bool")).toString(), QStringLiteral("bool"));
        // Integers come back as 64-bit ones whatever width was set, which is why other cases here
        // compare with qlonglong.
        QCOMPARE(types.value(QStringLiteral("integer")).toString(), QStringLiteral("qlonglong"));
        QCOMPARE(types.value(QStringLiteral("double")).toString(), QStringLiteral("double"));
        QCOMPARE(types.value(QStringLiteral("text")).toString(), QStringLiteral("QString"));
        QCOMPARE(types.value(QStringLiteral("bytes")).toString(), QStringLiteral("QByteArray"));
        QCOMPARE(types.value(QStringLiteral("date")).toString(), QStringLiteral("QDateTime"));
        QCOMPARE(types.value(QStringLiteral("list")).toString(), QStringLiteral("QVariantList"));
        QCOMPARE(types.value(QStringLiteral("map")).toString(), QStringLiteral("QVariantMap"));
        // The type names alone don't prove the contents; the reader reports that comparison
        // itself. A missing or broken report reads as false and fails here.
        QVERIFY2(report.value(QStringLiteral("equal")).toBool(), "values read back differ from those written");
    }

    void valuesAreVisibleToANewInstanceAndRemovalPersists()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("roundtrip"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("a"), 1));
        QVERIFY(suite->set(QStringLiteral("b"), QStringLiteral("x")));
        // An invalid QVariant stands for removal: the key is gone from memory at once and, after
        // the flush, from the file.
        suite->set(QStringLiteral("b"), QVariant());
        QVERIFY(!suite->contains(QStringLiteral("b")));
        QVERIFY(suite->flush());

        // Decodes the file directly, since asking the suite would only show what it holds in
        // memory.
        const auto decoded = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(decoded);
        QCOMPARE(decoded->value(QStringLiteral("a")), QVariant(qlonglong(1)));
        QVERIFY(!decoded->contains(QStringLiteral("b")));
    }

    // Several changes in one write: values set, an invalid value removing its
    // key, and nothing changed when one value is refused.
    void severalChangesAreWrittenTogether()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("together"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("old"), true));
        // One call sets two keys and removes a third.
        QVERIFY(suite->setValues({{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("x")},
                                  {QStringLiteral("old"), QVariant()}}));
        QVERIFY(suite->flush());
        const auto decoded = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(decoded);
        // Comparing the whole map shows both that "old" is gone and that nothing else slipped in.
        QCOMPARE(*decoded, (QVariantMap{{QStringLiteral("a"), qlonglong(1)}, {QStringLiteral("b"), QStringLiteral("x")}}));

        // "c" could be stored and the URL can't. The call is refused as a whole, so "c" must not
        // appear either.
        QVERIFY(!suite->setValues({{QStringLiteral("c"), 2}, {QStringLiteral("url"), QUrl(QStringLiteral("https://example.invalid"))}}));
        QVERIFY(!suite->contains(QStringLiteral("c")));
    }

    // Setting the value the file holds writes nothing; once another process
    // changed the file, the same set writes again.
    void settingTheStoredValueLeavesTheFileAlone()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("unchanged"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("version"), qlonglong(5)));
        QVERIFY(suite->flush());
        // The modification time serves as the sign of a write: it has to stay the same through the
        // next set and flush.
        const QDateTime written = QFileInfo(suite->filePath()).lastModified();
        // An int 5 against the stored 64-bit 5: both are stored as the same integer, so this is no
        // change.
        QVERIFY(suite->set(QStringLiteral("version"), 5));
        QVERIFY(suite->flush());
        QCOMPARE(QFileInfo(suite->filePath()).lastModified(), written);

        QFile file(suite->filePath());

        // Plays the other process by putting version 4 straight into the file, behind the suite's
        // back.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(UserDefaults::encode({{QStringLiteral("version"), qlonglong(4)}}));
        file.close();
        // The suite's memory still says 5. Comparing with memory alone would skip this write and
        // leave the 4 in the file.
        QVERIFY(suite->set(QStringLiteral("version"), qlonglong(5)));
        QVERIFY(suite->flush());
        const auto decoded = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(decoded);
        QCOMPARE(decoded->value(QStringLiteral("version")), QVariant(qlonglong(5)));
    }

    // Values that compare equal as variants but are stored as other types:
    // the type comes back after a restart, so the second one is a change.
    void aValueOfAnotherTypeIsWritten_data()
    {
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        // The pairs run in both directions, so a comparison that converts one side to the other's
        // type is caught either way.
        QTest::newRow("true then 1") << QVariant(true) << QVariant(1);
        QTest::newRow("1 then true") << QVariant(1) << QVariant(true);
        QTest::newRow("5 then 5.0") << QVariant(5) << QVariant(5.0);
        QTest::newRow("5.0 then 5") << QVariant(5.0) << QVariant(qlonglong(5));
        // Here the difference sits inside a container: the comparison has to look at the elements
        // and not stop at list against list.
        QTest::newRow("list of true then of 1") << QVariant(QVariantList{true}) << QVariant(QVariantList{1});
        QTest::newRow("map of 2 then of 2.0") << QVariant(QVariantMap{{QStringLiteral("m"), 2}})
                                               << QVariant(QVariantMap{{QStringLiteral("m"), 2.0}});
    }

    void aValueOfAnotherTypeIsWritten()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        // The rows share this suite, so the first value is set and flushed anew each time to give
        // the second one something to differ from.
        auto* suite = UserDefaults::suite(QStringLiteral("retyped"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("value"), first));
        QVERIFY(suite->flush());
        QVERIFY(suite->set(QStringLiteral("value"), second));
        QVERIFY(suite->flush());
        const auto decoded = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(decoded);
        // The expected value takes the same trip through encode and decode, because an int comes
        // back as a 64-bit integer.
        const auto expected = UserDefaults::decode(UserDefaults::encode({{QStringLiteral("value"), second}}), nullptr);
        // Compares the encoded bytes, not the variants: as variants, true and 1 could pass for
        // equal and hide the very mistake this case looks for.
        QCOMPARE(UserDefaults::encode(*decoded), UserDefaults::encode(*expected));
    }

    // Readers see a change at once; the suite's writer puts it in the file,
    // and changes made while it writes go together into its next write.
    void changesAreReadAtOnceAndWrittenTogether()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("coalesced"));
        QVERIFY(suite);
        // Settles what opening the suite may have left to write, so that it isn't counted below.
        QVERIFY(suite->flush());
        // Non-blocking, so that the reading loop ends with an error once the events are used up
        // instead of waiting for more.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // Watches the folder and not the file: a write shows up here as a finished file renamed
        // over the old one, which a watch on the old file would not report as a move into place.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(suite->filePath()).absolutePath()).constData(),
                                    IN_MOVED_TO) >= 0);

        constexpr int kChanges = 500;
        for (int i = 1; i <= kChanges; ++i) {
            QVERIFY(suite->set(QStringLiteral("count"), i));
            // Reads back right after each set, without a flush, so the answer has to come from
            // memory.
            QCOMPARE(suite->object(QStringLiteral("count")), QVariant(i));
        }
        QVERIFY(suite->flush());
        QCOMPARE(UserDefaults::decode(readFile(suite->filePath()), nullptr)->value(QStringLiteral("count")),
                 QVariant(qlonglong(kChanges)));

        int writes = 0;
        // The buffer is read as inotify_event records below and needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t size; (size = ::read(watch, buffer, sizeof buffer)) > 0;) {
            // One read can return several records of different lengths. Each is a fixed header
            // followed by len bytes of padded name, so the step to the next is the sum of both.
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only the suite's own file counts; other files moved into the folder raise events
                // too.
                if (event->len > 0 && QByteArray(event->name) == "coalesced.json") ++writes;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        // At most 25 writes for the 500 changes. The lower bound makes sure the watch saw anything
        // at all.
        QVERIFY2(writes >= 1 && writes <= kChanges / 20, qPrintable(QString::number(writes)));
    }

    // A program that ends right after a change (its suites go with it) leaves
    // the change in the file.
    void aChangeJustBeforeTheEndIsInTheFile()
    {
        const QString name = QStringLiteral("ended");
        const auto run = runProbe(QStringLiteral(ZARN_WRITE_PROBE), {QStringLiteral("defaults-and-quit"), name,
                                                                     QStringLiteral("last"), QStringLiteral("5")},
                                  environment_.processEnvironment());
        QCOMPARE(run.exitCode, 0);
        // The path is put together by hand, so this process never opens the suite and can't create
        // the file itself.
        const auto stored = UserDefaults::decode(
            readFile(environment_.configHome() + QStringLiteral("/zarn/") + name + QStringLiteral(".json")), nullptr);
        QVERIFY(stored);
        // The size argument 5 comes back as a text of five x.
        QCOMPARE(stored->value(QStringLiteral("last")), QVariant(QStringLiteral("xxxxx")));
    }

    // A program that ends while its last change waits for another writer's
    // turn, with a background task running on past the end's patience, still
    // leaves the change in the file: the end waits for the suite's writer.
    void aChangeWaitingForItsTurnAtTheEndIsInTheFile()
    {
        const QString name = QStringLiteral("ended-busy");
        const QString path = environment_.configHome() + QStringLiteral("/zarn/") + name + QStringLiteral(".json");
        // The probe hasn't run yet, and the lock file below needs its folder.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The suite's writer takes its turn through a lock file of this name, so holding it here
        // keeps the probe's write waiting.
        QLockFile otherWriter(path + QStringLiteral(".lock"));
        QVERIFY(otherWriter.tryLock(0));
        QProcess probe;
        probe.setProcessEnvironment(environment_.processEnvironment());
        probe.start(QStringLiteral(ZARN_WRITE_PROBE), {QStringLiteral("defaults-and-end-busy"), name, QStringLiteral("last"),
                                                       QStringLiteral("5")});
        // The first output of the probe is taken as the sign that its change is made; only then
        // does the waiting time below mean anything.
        QVERIFY2(probe.waitForReadyRead(10000), "the probe made no change");
        QTest::qWait(1000);  // well past the end's patience for background work
        // Still running after a second with the lock held: the probe has not given up on its last
        // change.
        QCOMPARE(probe.state(), QProcess::Running);
        // Now the write can go through, and the probe has to end normally by itself.
        otherWriter.unlock();
        QVERIFY(probe.waitForFinished(15000));
        QCOMPARE(probe.exitCode(), 0);
        const auto stored = UserDefaults::decode(readFile(path), nullptr);
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("last")), QVariant(QStringLiteral("xxxxx")));
    }

    // A program that crashes right after a change leaves it in the file: the
    // crash waits for the suite's writer.
    void aChangeJustBeforeACrashIsInTheFile_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("memory fault") << QStringLiteral("defaults-and-crash");
        QTest::newRow("abort") << QStringLiteral("defaults-and-abort");
    }

    void aChangeJustBeforeACrashIsInTheFile()
    {
        QFETCH(QString, command);
        // The row's tag becomes part of the name, as in "crashed-memory-fault", so the second row
        // can't pass on the file left by the first.
        const QString name = QStringLiteral("crashed-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const auto run = runProbe(QStringLiteral(ZARN_WRITE_PROBE), {command, name, QStringLiteral("last"), QStringLiteral("5")},
                                  environment_.processEnvironment());
        // Either a death by signal or a non-zero exit code counts as the crash. The probe must
        // have finished, though: one that hangs while waiting for its writer fails here.
        QVERIFY2(run.finished && (run.exitStatus == QProcess::CrashExit || run.exitCode != 0), "the probe did not crash");
        const auto stored = UserDefaults::decode(
            readFile(environment_.configHome() + QStringLiteral("/zarn/") + name + QStringLiteral(".json")), nullptr);
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("last")), QVariant(QStringLiteral("xxxxx")));
    }

    // On a full disk the change stays in memory, the failure is logged once,
    // with its cause, told to the observer once, and reported by flush() and
    // the changes after it; once there is room, the writer brings the file
    // up to date by itself, or at once when flushed.
    void aFullDiskIsReportedAndTheChangesWrittenLater_data()
    {
        QTest::addColumn<bool>("flushed");
        QTest::newRow("retried by itself") << false;
        QTest::newRow("flushed after space came back") << true;
    }

    void aFullDiskIsReportedAndTheChangesWrittenLater()
    {
        QFETCH(bool, flushed);
        // A file system of 64 KiB that the test can fill without touching the real disk. Where it
        // can't be mounted, the case is skipped.
        ZarnTest::TinyTmpfs disk(64 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(disk.failure()));
        // Has to be set before the suite is opened below, so that its file lands on the small
        // disk.
        qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
        // Atomic because the observer may be called from the suite's writer thread while the test
        // reads the count.
        std::atomic<int> told = 0;
        UserDefaults::setWriteFailureObserver([&told](const QString&, const QString&) { ++told; });
        // Declared after told and disk, so it runs before they are destroyed: the observer, which
        // refers to told, is gone before told is, and the environment stops pointing at the disk
        // before that goes.
        const auto restore = qScopeGuard([this] {
            UserDefaults::setWriteFailureObserver({});
            qputenv("XDG_CONFIG_HOME", environment_.configHome().toUtf8());
        });
        auto* suite = UserDefaults::suite(QStringLiteral("full"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("kept"), QStringLiteral("old")));
        QVERIFY(suite->flush());
        // What the file holds while there was still room; the failed writes must leave exactly
        // this.
        const QByteArray before = readFile(suite->filePath());
        QVERIFY2(disk.fill(), qPrintable(disk.failure()));

        const QString big(8000, QLatin1Char('x'));
        // The result is not checked: the change is accepted in memory before its write has had a
        // chance to fail.
        suite->set(QStringLiteral("big"), big);
        QCOMPARE(suite->object(QStringLiteral("big")), QVariant(big));
        QVERIFY(!suite->flush());
        // False because the failure is known by now, but the value is kept all the same: "later"
        // is among the expected values below.
        QVERIFY(!suite->set(QStringLiteral("later"), 1));
        QVERIFY(!suite->synchronize());
        QCOMPARE(readFile(suite->filePath()), before);
        // The writer's own tries meanwhile say nothing new.
        QTest::qWait(1500);
        // Picks the messages that name this suite's file, so other log lines don't disturb the
        // count.
        const QStringList reports = messages().filter(QStringLiteral("settings file %1").arg(suite->filePath()));
        QVERIFY2(reports.size() == 1, qPrintable(messages().join(u'\n')));
        QVERIFY2(reports.front().contains(QStringLiteral("No space left on device")) &&
                     reports.front().contains(QStringLiteral("kept in memory only")),
                 qPrintable(reports.front()));
        QCOMPARE(told.load(), 1);

        disk.freeSpace();
        // All the changes made while the disk was full, including the one whose set() returned
        // false.
        const QVariantMap expected{{QStringLiteral("kept"), QStringLiteral("old")},
                                   {QStringLiteral("big"), big},
                                   {QStringLiteral("later"), qlonglong(1)}};
        // An unreadable file counts as an empty map, so a poll that comes too early compares
        // unequal instead of reading an empty optional.
        const auto stored = [&suite] { return UserDefaults::decode(readFile(suite->filePath()), nullptr).value_or(QVariantMap()); };
        if (flushed) {
            QVERIFY(suite->flush());
            QCOMPARE(stored(), expected);
        } else {
            // Nothing is called on the suite here, so only the writer's own retry can bring the
            // file up to date.
            QTRY_COMPARE_WITH_TIMEOUT(stored(), expected, 15000);
        }
        // After the recovery, a change and its flush report success again.
        QVERIFY(suite->set(QStringLiteral("after"), true));
        QVERIFY(suite->flush());
        QCOMPARE(stored().value(QStringLiteral("after")), QVariant(true));
    }

    void unsupportedValuesAreRefused()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("refusals"));
        QVERIFY(!suite->set(QStringLiteral("url"), QUrl(QStringLiteral("https://example.invalid"))));
        // A refused value must not stay in memory either, where it would be lost at the next
        // start.
        QVERIFY(!suite->contains(QStringLiteral("url")));
        // The list type itself can be stored; the URL inside it can't, so the elements have to be
        // checked too.
        QVERIFY(!suite->set(QStringLiteral("nested"), QVariantList{QUrl()}));
    }

    void suiteOpensOnlyWhereItsFileCanExist_data()
    {
        // The first four names are unusable by themselves; the last is a fine name whose file
        // can't exist.
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("dot-dot") << QStringLiteral("..");
        QTest::newRow("hidden") << QStringLiteral(".hidden");
        QTest::newRow("empty") << QString();
        QTest::newRow("folder in the way") << QStringLiteral("blocked");
    }

    void suiteOpensOnlyWhereItsFileCanExist()
    {
        QFETCH(QString, name);
        // A folder stands where the file of "blocked" belongs. It is made for the other rows as
        // well, where it changes nothing.
        QDir().mkpath(environment_.configHome() + QStringLiteral("/zarn/blocked.json"));
        QVERIFY(UserDefaults::suite(name) == nullptr);
    }

    void openingCreatesTheFile()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("fresh"));
        QVERIFY(suite);
        // No value was set and nothing flushed: opening alone has to leave the file there.
        QVERIFY(QFile::exists(suite->filePath()));
    }

    void anExistingSuiteOpensOnlyFromItsFile()
    {
        const QString name = QStringLiteral("left-behind");
        const QString path = environment_.configHome() + QStringLiteral("/zarn/left-behind.json");
        // Asking for an existing suite must neither find one nor create its file as a side effect,
        // which the next check confirms.
        QVERIFY(UserDefaults::existingSuite(name) == nullptr);
        QVERIFY(!QFile::exists(path));

        QVERIFY(UserDefaults::suite(name)->set(QStringLiteral("key"), 7));
        QVERIFY(UserDefaults::suite(name)->flush());
        auto* existing = UserDefaults::existingSuite(name);
        QVERIFY(existing);
        QCOMPARE(existing->object(QStringLiteral("key")), QVariant(qlonglong(7)));

        // Gone from disk: no longer there, even though it was open.
        QVERIFY(QFile::remove(path));
        QVERIFY(UserDefaults::existingSuite(name) == nullptr);
        QVERIFY(!QFile::exists(path));
    }

    void corruptFileIsKeptAsideAndTheSuiteStartsEmpty()
    {
        const QString folder = environment_.configHome() + QStringLiteral("/zarn");
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/corrupt.json");
        // The damaged file has to be in place before the suite is first opened, since that is when
        // it gets read.
        writeFile(path, "{ this is not json");

        auto* suite = UserDefaults::suite(QStringLiteral("corrupt"));
        QVERIFY(suite);
        QVERIFY(suite->dictionaryRepresentation().isEmpty());
        // The name of the file set aside ends in a part that varies, hence the pattern. Exactly
        // one match means that it was kept once.
        const QStringList kept = QDir(folder).entryList({QStringLiteral("corrupt.json.corrupt-*")});
        QCOMPARE(kept.size(), 1);
        // The copy holds the damaged bytes unchanged, so they can still be rescued by hand.
        QCOMPARE(readFile(folder + QLatin1Char('/') + kept.front()), QByteArray("{ this is not json"));
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().front().contains(QStringLiteral("unreadable")));

        // The suite stays usable: its old path is free again and takes a normal write.
        QVERIFY(suite->set(QStringLiteral("after"), true));
        QVERIFY(suite->flush());
        QCOMPARE(UserDefaults::decode(readFile(path), nullptr)->value(QStringLiteral("after")), QVariant(true));
    }

    // One unreadable value is reported with its key; the others stay in use and
    // the file as it was is kept beside the suite.
    void malformedValuesAreReportedAndKept_data()
    {
        // The stored column is the JSON of a single value, which the test places under the key
        // "bad"; the reason is the part of the message that must follow that key.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bytes that are not base64") << QByteArray(R"({"data":"s"})") << R"("data" holds "s")";
        // Two characters before the padding carry 12 bits for one 8-bit byte. Here the 4 spare
        // bits aren't zero, so a lenient decoder would take the text, but writing the byte back
        // would give another one.
        QTest::newRow("bytes not as written") << QByteArray(R"({"data":"cx=="})") << R"("data" holds "cx==")";
        QTest::newRow("bytes with a space") << QByteArray(R"({"data":"c w=="})") << R"("data" holds "c w==")";
        QTest::newRow("integer with a fraction") << QByteArray(R"({"int":"12.5"})") << R"("int" holds "12.5")";
        // This is 2 to the power of 63, one more than the largest signed 64-bit integer,
        // 9223372036854775807.
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"int":"9223372036854775808"})")
                                                << R"("int" holds "9223372036854775808")";
        // Integers are stored as text, so a bare JSON number is refused even though its value
        // would fit. The message shows it without quotes.
        QTest::newRow("integer as a number") << QByteArray(R"({"int":12})") << R"("int" holds 12)";
        QTest::newRow("date that is no number") << QByteArray(R"({"date":"soon"})") << R"("date" holds "soon")";
        QTest::newRow("flag as text") << QByteArray(R"({"bool":"yes"})") << R"("bool" holds "yes")";
        // Elements count from 0: the first is fine and the second is named as element 1. The array
        // is dropped as a whole, not shortened.
        QTest::newRow("bad element") << QByteArray(R"({"array":[{"int":"1"},{"int":"x"}]})")
                                     << R"(element 1: "int" holds "x")";
        // The decimal sign has to be a point, and the message names the member that holds the bad
        // value.
        QTest::newRow("bad member") << QByteArray(R"({"dict":{"m":{"double":"1,5"}}})") << R"(member "m": "double" holds "1,5")";
        QTest::newRow("unknown type") << QByteArray(R"({"color":"red"})") << R"(unknown type "color")";
        // A value needs an object around it whose single member names the type; plain text has
        // none.
        QTest::newRow("untyped") << QByteArray(R"("plain")") << "not an object with one typed member";
    }

    void malformedValuesAreReportedAndKept()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, reason);
        // Numbers the suites "malformed-1", "malformed-2" and so on, so each row opens a file that
        // no earlier row has loaded or set aside.
        const QString name = QStringLiteral("malformed-%1").arg(++malformedSuites_);
        const QString folder = environment_.configHome() + QStringLiteral("/zarn");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".json");
        // The document around the value is sound, so the one bad value is all there is to complain
        // about and "good" has to survive.
        const QByteArray original = R"({"version":1,"values":{"good":{"int":"7"},"bad":)" + stored + "}}";
        writeFile(path, original);

        auto* suite = UserDefaults::suite(name);
        QVERIFY(suite);
        // The bad key is left out and not replaced by a default.
        QCOMPARE(suite->dictionaryRepresentation(), (QVariantMap{{QStringLiteral("good"), qlonglong(7)}}));
        QCOMPARE(messages().size(), 1);
        const QString message = messages().front();
        QVERIFY2(message.contains(QStringLiteral(R"(key "bad": )") + reason), qPrintable(message));
        const QStringList kept = QDir(folder).entryList({name + QStringLiteral(".json.corrupt-*")});
        QCOMPARE(kept.size(), 1);
        // The message names the kept file, so a reader of the log can find it.
        QVERIFY(message.contains(kept.front()));

        QVERIFY(suite->set(QStringLiteral("after"), true));
        QVERIFY(suite->flush());
        // Checked after a further write: the suite goes on with its own file and leaves the copy
        // as it was.
        QCOMPARE(readFile(folder + QLatin1Char('/') + kept.front()), original);
        QCOMPARE(UserDefaults::decode(readFile(path), nullptr)->value(QStringLiteral("good")), QVariant(qlonglong(7)));
    }

    void synchronizePicksUpAnotherWriter()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("shared"));
        suite->set(QStringLiteral("mine"), 1);
        QVERIFY(suite->flush());
        QVariantMap changed = suite->dictionaryRepresentation();
        changed.insert(QStringLiteral("theirs"), QStringLiteral("v"));
        // Replaces the file with the suite's own values and one more, as another process would,
        // while the suite knows nothing of it.
        writeFile(suite->filePath(), UserDefaults::encode(changed));
        // Reads the file again, so "theirs" is in memory afterwards without the suite being
        // reopened.
        QVERIFY(suite->synchronize());
        QCOMPARE(suite->object(QStringLiteral("theirs")), QVariant(QStringLiteral("v")));
    }

    // The writer reads a file another process changed without holding up
    // the readers: a file that is slow to read (here a pipe that gives its
    // bytes only when the test says) keeps no one from the values.
    void readersDoNotWaitWhileTheWriterReadsTheFile()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("slow-read"));
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("mine"), 1));
        QVERIFY(suite->flush());
        const QByteArray path = QFile::encodeName(suite->filePath());
        QVERIFY(QFile::remove(suite->filePath()));
        // Reading a pipe waits until someone writes to it, which holds the writer thread inside
        // its read for as long as the test needs.
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);

        // Returns although the file can't be read yet, and gives the writer thread a reason to
        // look at it.
        QVERIFY(suite->set(QStringLiteral("mine"), 2));
        // A pipe opens for writing without waiting only once its reader is
        // there: the writer thread is then reading it.
        int pipe = -1;
        // Opening fails as long as nobody reads the pipe. With 500 tries 10 ms apart this waits
        // about five seconds at most.
        for (int tries = 0; pipe < 0 && tries < 500; ++tries) {
            pipe = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (pipe < 0) QThread::msleep(10);
        }
        QVERIFY2(pipe >= 0, "the writer did not read the file");
        // Asks from a thread of its own, so a reader that does get stuck doesn't take the test
        // with it.
        auto read = std::async(std::launch::async, [suite] { return suite->object(QStringLiteral("mine")); });
        // Only noted here and checked after the pipe is closed. Leaving the function now would
        // destroy the future, whose destructor waits for the reader, while the writer still waits
        // for its bytes.
        const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        const QByteArray theirs = UserDefaults::encode({{QStringLiteral("theirs"), QStringLiteral("v")}});
        // These bytes are what the writer finds in the "file". Closing the pipe afterwards is what
        // ends its read.
        QCOMPARE(::write(pipe, theirs.constData(), size_t(theirs.size())), ssize_t(theirs.size()));
        ::close(pipe);
        QVERIFY2(answered, "a reader waited for the writer's read");
        // The reader got the new value 2, set while the file was still being read.
        QCOMPARE(read.get(), QVariant(2));

        QVERIFY(suite->flush());
        const auto stored = UserDefaults::decode(readFile(suite->filePath()), nullptr);
        QVERIFY(stored);
        // The writer joined its own pending change with the key that came through the pipe.
        QCOMPARE(*stored, (QVariantMap{{QStringLiteral("mine"), 2}, {QStringLiteral("theirs"), QStringLiteral("v")}}));
    }

    // The helper supplies the rows: how large a value the probe writes, and whether reaching the
    // file size limit kills it.
    void aWriteCutShortKeepsTheOldSuite_data() { ZarnTest::addCutShortWriteRows(); }

    void aWriteCutShortKeepsTheOldSuite()
    {
        QFETCH(int, size);
        QFETCH(bool, dieAtLimit);
        // The flag is put in as 0 or 1, so each combination of size and flag has a suite of its
        // own.
        const QString name = QStringLiteral("limited-%1-%2").arg(size).arg(dieAtLimit);
        auto* suite = UserDefaults::suite(name);
        QVERIFY(suite->set(QStringLiteral("kept"), QStringLiteral("old value")));
        QVERIFY(suite->flush());
        const QByteArray before = readFile(suite->filePath());

        // The options for the limit go before the command and apply to the probe only, so this
        // process can still write freely.
        QStringList arguments = ZarnTest::fileSizeLimitOptions(dieAtLimit);
        arguments << QStringLiteral("defaults") << name << QStringLiteral("big") << QString::number(size);
        const auto run = runProbe(QStringLiteral(ZARN_WRITE_PROBE), arguments, environment_.processEnvironment());
        QVERIFY(run.finished);
        if (dieAtLimit) {
            QCOMPARE(run.exitStatus, QProcess::CrashExit);
            // For a process ended by a signal the exit code holds the signal's number, here the
            // one the kernel sends when a file would outgrow its limit.
            QCOMPARE(run.exitCode, SIGXFSZ);
        } else {
            QCOMPARE(run.exitStatus, QProcess::NormalExit);
            // Where the signal doesn't kill, the write itself fails, and the probe reports that
            // through its exit code and its error output.
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.standardError.contains("Couldn't write settings file") &&
                         run.standardError.contains("File too large"),
                     run.standardError.constData());
            // Nothing half-written is left beside the suite either.
            QCOMPARE(QDir(QFileInfo(suite->filePath()).absolutePath()).entryList({name + QStringLiteral("*")}, QDir::Files),
                     QStringList{name + QStringLiteral(".json")});
        }
        // Holds for both endings: the old file is byte for byte what it was, even when the writer
        // died in the middle.
        QCOMPARE(readFile(suite->filePath()), before);
        QVERIFY(suite->synchronize());
        QCOMPARE(suite->object(QStringLiteral("kept")), QVariant(QStringLiteral("old value")));
        // After reading the file again, no part of the failed change has reached this process.
        QVERIFY(!suite->contains(QStringLiteral("big")));
    }

    void keysOfOtherProcessesSurviveOurWrites()
    {
        const QString name = QStringLiteral("two-writers");
        auto* suite = UserDefaults::suite(name);
        QVERIFY(suite->set(QStringLiteral("mine"), 1));
        QVERIFY(suite->set(QStringLiteral("dropped elsewhere"), 2));
        QVERIFY(suite->flush());

        // Runs the probe to its end on the same suite and returns its exit code. The last argument
        // is either the length of a text to store or the word "remove".
        const auto otherProcess = [&](const QString& key, const QString& sizeOrRemove) {
            return runProbe(QStringLiteral(ZARN_WRITE_PROBE), {QStringLiteral("defaults"), name, key, sizeOrRemove},
                            environment_.processEnvironment())
                .exitCode;
        };
        QCOMPARE(otherProcess(QStringLiteral("theirs"), QStringLiteral("3")), 0);
        QCOMPARE(otherProcess(QStringLiteral("dropped elsewhere"), QStringLiteral("remove")), 0);

        // This write has to start from the file as the other process left it. Writing out our
        // whole memory would lose "theirs" and bring back "dropped elsewhere", which we still hold
        // as 2.
        QVERIFY(suite->set(QStringLiteral("later"), true));
        QVERIFY(suite->flush());
        const QVariantMap expected{{QStringLiteral("mine"), qlonglong(1)},
                                   {QStringLiteral("theirs"), QStringLiteral("xxx")},
                                   {QStringLiteral("later"), true}};
        QCOMPARE(UserDefaults::decode(readFile(suite->filePath()), nullptr).value_or(QVariantMap()), expected);
        // Memory takes over the merged result too, not just the file.
        QCOMPARE(suite->dictionaryRepresentation(), expected);
    }

    // Held writes reach the file once, when the last holder goes, with the
    // keys another process wrote meanwhile and the changes of other threads.
    void deferredWritesReachTheFileWhenTheLastHolderGoes()
    {
        const QString name = QStringLiteral("deferred");
        auto* suite = UserDefaults::suite(name);
        QVERIFY(suite);
        QVERIFY(suite->set(QStringLiteral("before"), 1));
        QVERIFY(suite->flush());
        const auto onDisk = [&] { return UserDefaults::decode(readFile(suite->filePath()), nullptr).value_or(QVariantMap()); };
        {
            // Held through a pointer, so that the outer hold can be ended at a chosen point by
            // reset().
            auto outer = std::make_unique<UserDefaults::DeferredWrites>();
            {
                UserDefaults::DeferredWrites inner;
                QVERIFY(suite->set(QStringLiteral("held"), QStringLiteral("x")));
                // Reports success while the writes are held, yet brings nothing to the file, as
                // the check after the inner block shows.
                QVERIFY(suite->synchronize());
                QVERIFY(suite->setValues({{QStringLiteral("pair"), true}, {QStringLiteral("before"), QVariant()}}));
                // The hold covers the changes of other threads as well. Joining makes sure this
                // one is made before the file is looked at.
                std::thread([suite] { QVERIFY(suite->set(QStringLiteral("from a thread"), 2)); }).join();
                // The other process is not bound by our hold and writes to the file at once.
                QCOMPARE(runProbe(QStringLiteral(ZARN_WRITE_PROBE), {QStringLiteral("defaults"), name, QStringLiteral("theirs"), QStringLiteral("3")},
                                  environment_.processEnvironment())
                             .exitCode,
                         0);
                QCOMPARE(suite->object(QStringLiteral("held")), QVariant(QStringLiteral("x")));
            }
            // The inner holder is gone but the outer one remains: the file has the other process's
            // key and still "before", whose removal is waiting.
            QCOMPARE(onDisk(), (QVariantMap{{QStringLiteral("before"), qlonglong(1)}, {QStringLiteral("theirs"), QStringLiteral("xxx")}}));
            outer.reset();
        }
        QVERIFY(suite->flush());
        // "before" is gone, the held changes are in, and the key that the other process wrote
        // meanwhile has not been overwritten.
        const QVariantMap expected{{QStringLiteral("held"), QStringLiteral("x")},
                                   {QStringLiteral("pair"), true},
                                   {QStringLiteral("from a thread"), qlonglong(2)},
                                   {QStringLiteral("theirs"), QStringLiteral("xxx")}};
        QCOMPARE(onDisk(), expected);
        QCOMPARE(suite->dictionaryRepresentation(), expected);
        // Once released, a change is written without a flush again.
        QVERIFY(suite->set(QStringLiteral("after"), 3));
        // Polls the file without calling flush(), so the writer has to act on its own.
        QTRY_COMPARE(onDisk().value(QStringLiteral("after")), QVariant(qlonglong(3)));
    }

    void concurrentProcessesKeepEachOthersKeys()
    {
        const QString name = QStringLiteral("concurrent");
        const int count = 100;
        std::vector<std::unique_ptr<QProcess>> writers;
        // Starts both processes before waiting for either, so that their writes overlap.
        for (const QString& prefix : {QStringLiteral("a"), QStringLiteral("b")}) {
            auto& writer = writers.emplace_back(std::make_unique<QProcess>());
            writer->setProcessEnvironment(environment_.processEnvironment());
            writer->start(QStringLiteral(ZARN_WRITE_PROBE),
                          {QStringLiteral("defaults-many"), name, prefix, QString::number(count)});
        }
        for (auto& writer : writers) {
            const auto run = ZarnTest::collectProbe(*writer);
            QVERIFY2(run.exitCode == 0, run.standardError.constData());
        }
        const QString path = environment_.configHome() + QStringLiteral("/zarn/") + name + QStringLiteral(".json");
        const auto stored = UserDefaults::decode(readFile(path), nullptr);
        QVERIFY(stored);
        // 200 keys in all. A write based on an outdated reading of the file would drop some of the
        // other process's keys and lower the count.
        QCOMPARE(stored->size(), 2 * count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(stored->value(QStringLiteral("a%1").arg(i)), QVariant(qlonglong(i)));
            QCOMPARE(stored->value(QStringLiteral("b%1").arg(i)), QVariant(qlonglong(i)));
        }
        // The lock that orders the writers leaves no file behind once both are done.
        QVERIFY(!QFile::exists(path + QStringLiteral(".lock")));
    }

    void anUncreatableFolderIsReportedAndWritesFail_data()
    {
        QTest::addColumn<bool>("blockedAfterOpening");
        QTest::newRow("at opening") << false;
        QTest::newRow("after opening") << true;
    }

    void anUncreatableFolderIsReportedAndWritesFail()
    {
        QFETCH(bool, blockedAfterOpening);
        // Each row has its own folder, "config-0" or "config-1", so the file that blocks one can't
        // affect the other.
        const QString configHome = environment_.root() + QStringLiteral("/config-") + QString::number(blockedAfterOpening);
        const QString folder = configHome + QStringLiteral("/zarn");
        qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        const auto restore = qScopeGuard([this] { qputenv("XDG_CONFIG_HOME", environment_.configHome().toUtf8()); });
        // Puts a plain file where the settings folder belongs. The parent is created first,
        // because in the row "at opening" nothing has made it yet.
        const auto blockFolder = [&] {
            QDir(folder).removeRecursively();
            QDir().mkpath(configHome);
            writeFile(folder, "a file where the folder belongs");
        };

        UserDefaults* suite = nullptr;
        if (blockedAfterOpening) {
            suite = UserDefaults::suite(QStringLiteral("app"));
            QVERIFY(suite);
            blockFolder();
        } else {
            blockFolder();
            QVERIFY(UserDefaults::suite(QStringLiteral("app")) == nullptr);
            // The program's own suite still answers, from memory.
            suite = UserDefaults::standard();
            // Without a folder there is no file to name, so the path is empty.
            QVERIFY(suite->filePath().isEmpty());
        }
        // The first change learns of the failure by its write.
        suite->set(QStringLiteral("k"), 1);
        QVERIFY(!suite->flush());
        // The same value again, and still a failure: unlike a value the file already holds, this
        // one was never stored.
        QVERIFY(!suite->set(QStringLiteral("k"), 1));
        QVERIFY(!suite->remove(QStringLiteral("other")));
        QVERIFY(!suite->synchronize());
        QCOMPARE(suite->object(QStringLiteral("k")), QVariant(qlonglong(1)));  // for the rest of this run

        // Several failed attempts above, but a single line in the log.
        const QStringList reports = messages().filter(QStringLiteral("Couldn't create the settings folder"));
        QCOMPARE(reports.size(), 1);
        // The system's reason depends on which step runs into the file first, so either text is
        // accepted.
        QVERIFY2(reports.front().contains(folder) && (reports.front().contains(QStringLiteral("Not a directory")) ||
                                                      reports.front().contains(QStringLiteral("File exists"))),
                 qPrintable(reports.front()));
    }

    void withoutSettingsFolderNorKeyringTheLogTellsTheIdentifierIsNotKept()
    {
        const QString blocker = environment_.root() + QStringLiteral("/config-file");
        writeFile(blocker, "not a folder");
        // Works on a copy, so the other probes keep their usable settings folder and session bus.
        QProcessEnvironment environment = environment_.processEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), blocker);
        // Nothing listens at this path, so no keyring can be reached over the session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/zarn-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        const auto run = runProbe(QStringLiteral(ZARN_SETUP_PROBE), {QStringLiteral("setup")}, environment);
        QCOMPARE(run.exitCode, 0);
        const QString log = ZarnTest::readTextFile(run.report.value(QStringLiteral("currentLogFile")).toString());
        // The folder would have to lie inside the blocker, which is a plain file.
        QVERIFY2(log.contains(QStringLiteral("Couldn't create the settings folder %1/zarn").arg(blocker)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("could not be kept in the settings, it will change at the next launch")),
                 qPrintable(log));
        // The log must not also claim that the identifier was put in the settings, since that has
        // just failed.
        QVERIFY2(!log.contains(QStringLiteral("keeping the device identifier in the settings")), qPrintable(log));
    }

    // The program reads its settings before its log is set up: the line that
    // tells where the damaged file went still reaches the log.
    void aFileSetAsideBeforeTheLogIsSetUpIsLogged()
    {
        const QString folder = environment_.configHome() + QStringLiteral("/zarn");
        QVERIFY(QDir().mkpath(folder));
        // The program's own suite is the one it reads so early, so this is the file to damage.
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(UserDefaults::kStandardSuiteName) +
                             QStringLiteral(".json");
        // Valid JSON up to the point where it breaks off, like a file that was cut short.
        writeFile(path, "{\"version\": 1, \"values\": ");
        const auto run = runProbe(QStringLiteral(ZARN_SETUP_PROBE), {QStringLiteral("setup"), QStringLiteral("settings-first")},
                                  environment_.processEnvironment());
        QCOMPARE(run.exitCode, 0);
        const QStringList kept = QDir(folder).entryList({QFileInfo(path).fileName() + QStringLiteral(".corrupt-*")});
        QCOMPARE(kept.size(), 1);
        const QString log = ZarnTest::readTextFile(run.report.value(QStringLiteral("currentLogFile")).toString());
        const QString line = QStringLiteral("Settings file %1 is unreadable (").arg(path);
        // Exactly once: the line must neither be lost before the log exists nor be repeated when
        // it is set up.
        QCOMPARE(log.count(line), 1);
        QVERIFY2(log.contains(QStringLiteral("; kept it as %1/%2 and started empty\n").arg(folder, kept.front())),
                 qPrintable(log));
        // Clears the copy out of the folder that the whole run shares.
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + kept.front()));
    }

    void removingTheDomainEmptiesTheSuite()
    {
        auto* suite = UserDefaults::suite(QStringLiteral("removable"));
        // Not flushed on purpose of the check: this change may still be waiting when the domain is
        // removed and must not turn up in the file afterwards.
        suite->set(QStringLiteral("k"), 1);
        UserDefaults::removePersistentDomain(QStringLiteral("removable"));
        QVERIFY(suite->dictionaryRepresentation().isEmpty());
        // There is no flush before this, so the removal must have reached the file by the time it
        // returned. The file stays and holds an empty set of values.
        QVERIFY(UserDefaults::decode(readFile(suite->filePath()), nullptr)->isEmpty());
    }

private:
    // A file that can't be opened reads as empty bytes, so a missing file and an empty one look
    // the same to the caller.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }
    // A QVERIFY that fails here marks the test as failed but returns only from this helper; the
    // calling test goes on. The file is closed on return, so it is complete for whoever reads it
    // next.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Lives as long as the test object, so what one case leaves in the settings folder is still
    // there for the next. Cases that point XDG_CONFIG_HOME elsewhere set it back through a scope
    // guard.
    ZarnTest::TestEnvironment environment_;
    // Every message logged since the case began, of any level (writer threads log too).
    QStringList messages() const
    {
        QStringList all;
        for (const Platform::LogRecord& record : sink_->records()) all << record.message;
        return all;
    }

    // Empty until initTestCase() installs the capture.
    std::shared_ptr<ZarnTest::LogCapture> sink_;
    // Goes up with each row of malformedValuesAreReportedAndKept() and is not reset between rows,
    // which keeps the suite names apart.
    int malformedSuites_ = 0;
};

ZARN_TEST_GUILESS_MAIN(UserDefaultsTest)
#include "tst_UserDefaults.moc"
