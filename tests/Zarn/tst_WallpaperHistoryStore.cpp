// The applied-wallpaper history in a real settings file of a fresh home.
#include "Zarn/Menu/WallpaperHistoryStore.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Json.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Zarn::WallpaperHistoryStore;

namespace {

// Stores built without a key use the default one, so load() and the raw reads below must use the
// same name to see their data.
const QString kKey = QString::fromLatin1(WallpaperHistoryStore::kDefaultKey);

// The date follows from the id: id 2 gives 700000002 seconds, so a higher id is also a later
// entry. The UUID is new on each call, so a test that compares whole entries has to keep the
// object it recorded.
WallpaperHistoryEntry entry(long long wallpaperID, std::optional<WallpaperSource> source,
                            WallpaperChangeTrigger trigger = WallpaperChangeTrigger::manual)
{
    return WallpaperHistoryEntry(QUuid::createUuid(), Platform::Timestamp::fromSecondsSince2001(700000000 + wallpaperID),
                                 source, trigger, wallpaperID,
                                 QStringLiteral("http://127.0.0.1/images/%1").arg(wallpaperID),
                                 QStringLiteral("All Displays"), 0);
}

// Reduces a list to its ids in order, which is enough to check what was kept and where it stands.
QList<long long> idsOf(const QList<WallpaperHistoryEntry>& entries)
{
    QList<long long> ids;
    for (const auto& e : entries) ids.append(e.wallpaperID());
    return ids;
}

// A suite of the test's own, emptied first.
Platform::UserDefaults& freshSuite(const QString& name)
{
    Platform::UserDefaults::removePersistentDomain(name);
    Platform::UserDefaults* suite = Platform::UserDefaults::suite(name);
    Q_ASSERT(suite);
    return *suite;
}

// What a reader of the settings file finds under the key.
QVariant storedInFile(Platform::UserDefaults& suite)
{
    // The value may so far exist only in memory, so it is flushed before the file is opened. A
    // failed flush, open or decode gives an invalid QVariant, as does an absent key, and the
    // comparison in the calling test then fails.
    if (!suite.flush()) return {};
    QFile file(suite.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString error;
    const auto values = Platform::UserDefaults::decode(file.readAll(), &error);
    return values ? values->value(kKey) : QVariant();
}

// Stored elements that do not decode as entries.
QJsonObject withoutKey(const QString& key)
{
    // Starting from a valid element makes the removed key the only reason for it not to decode.
    QJsonObject element = entry(1, WallpaperSource::today).toJson();
    element.remove(key);
    return element;
}
QJsonObject withMember(const QString& key, const QJsonValue& value)
{
    // insert() replaces the member if it exists, so again just one thing is wrong with the
    // element.
    QJsonObject element = entry(1, WallpaperSource::today).toJson();
    element.insert(key, value);
    return element;
}
// Both constants are built before main() runs, so the helpers they call must not depend on the
// test environment. Both carry wallpaper id 1, like the good entry they are made from.
const QJsonObject missingKey = withoutKey(QStringLiteral("displayTargetTitle"));
const QJsonObject unknownSource = withMember(QStringLiteral("source"), QStringLiteral("yesterday"));

// Ids run from 0 to count - 1 in array order, and the dates grow with them. The first element is
// therefore the oldest by date, which shows that the store takes newest from the position in the
// array and not from the date.
QByteArray handWrittenArray(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) array.append(entry(i, WallpaperSource::today).toJson());
    return Platform::Json::serialize(array);
}

}  // namespace

// Each test takes an emptied suite, puts a value in it if needed, and then builds the store, which
// reads the suite in its constructor. Results are compared on up to three levels: the live
// entries(), a separate load() from the same suite, and the bytes in the settings file. The
// environment is created before any suite is opened, so the files land in the fresh home.
class WallpaperHistoryStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { environment_ = std::make_unique<ZarnTest::TestEnvironment>(); }

    void startsEmptyWithNothingStored()
    {
        WallpaperHistoryStore store(freshSuite(QStringLiteral("history-empty")));
        QVERIFY(store.entries().isEmpty());
        QVERIFY(store.randomEntries().isEmpty());
    }

    void roundTripThroughTheSettingsFile()
    {
        auto& suite = freshSuite(QStringLiteral("history-round-trip"));
        // An entry without a source is the special case of the format: the member is left out on
        // writing and comes back as an empty optional.
        const auto sourceless = entry(1, std::nullopt, WallpaperChangeTrigger::automatic);
        const auto random = entry(2, WallpaperSource::random);
        {
            // The inner block destroys this store, so the checks after it depend on what reached
            // the suite and not on its list in memory.
            WallpaperHistoryStore store(suite, kKey);
            QSignalSpy changed(&store, &WallpaperHistoryStore::entriesChanged);
            store.record(sourceless);
            store.record(random);
            QCOMPARE(changed.count(), 2);
            // The entry recorded last comes first.
            QCOMPARE(store.entries(), (QList{random, sourceless}));
        }

        // One bytes value holding a JSON array, newest first.
        const QVariant stored = storedInFile(suite);
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        const QJsonArray array = Platform::Json::parseValue(stored.toByteArray()).toArray();
        QCOMPARE(array.size(), 2);
        const QJsonObject newest = array.at(0).toObject();
        QCOMPARE(newest.value(QStringLiteral("source")).toString(), QStringLiteral("random"));
        // 700000000 plus wallpaper id 2, as set by entry().
        QCOMPARE(newest.value(QStringLiteral("date")).toDouble(), 700000002.0);
        QCOMPARE(newest.value(QStringLiteral("wallpaperID")).toInteger(), 2);
        const QJsonObject oldest = array.at(1).toObject();
        // The key itself is absent; it is not written as null or as an empty text.
        QVERIFY(!oldest.contains(QStringLiteral("source")));
        QCOMPARE(oldest.value(QStringLiteral("trigger")).toString(), QStringLiteral("automatic"));

        const auto reloaded = WallpaperHistoryStore::load(suite, kKey);
        // Compares whole entries, not just their ids.
        QCOMPARE(reloaded, (QList{random, sourceless}));
        QVERIFY(!reloaded.at(1).source().has_value());
    }

    void keepsTheFiftyNewest()
    {
        auto& suite = freshSuite(QStringLiteral("history-cap"));
        WallpaperHistoryStore store(suite);
        // One more than the limit: recording 51 pushes out id 1, which leaves 51 down to 2.
        for (int i = 1; i <= 51; ++i) store.record(entry(i, WallpaperSource::random));
        QCOMPARE(store.entries().size(), 50);
        QCOMPARE(store.entries().first().wallpaperID(), 51);
        QCOMPARE(store.entries().last().wallpaperID(), 2);
        // The limit holds for the saved list as well, not just for the one in memory.
        QCOMPARE(idsOf(WallpaperHistoryStore::load(suite, kKey)), idsOf(store.entries()));
    }

    // A longer array (not written by this store) is cut to the fifty newest
    // when it is read.
    void longerStoredArrayIsCutWhenRead_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("60 entries") << 60;
        QTest::newRow("10,000 entries") << 10000;
    }
    void longerStoredArrayIsCutWhenRead()
    {
        QFETCH(int, stored);
        auto& suite = freshSuite(QStringLiteral("history-long-%1").arg(stored));
        // Written straight to the suite, past record() and its limit, and before the store is
        // built, since the constructor does the reading.
        suite.set(kKey, handWrittenArray(stored));
        WallpaperHistoryStore store(suite);
        QCOMPARE(store.entries().size(), 50);
        // The cut takes elements off the end, so ids 0 to 49 stay whether 60 or 10,000 were
        // stored.
        QCOMPARE(store.entries().first().wallpaperID(), 0);
        QCOMPARE(store.entries().last().wallpaperID(), 49);
        QCOMPARE(WallpaperHistoryStore::load(suite, kKey).size(), 50);

        // The new entry goes to the front and id 49 drops off the end, leaving 100000 followed by
        // 0 to 48.
        store.record(entry(100000, WallpaperSource::today));
        QCOMPARE(store.entries().size(), 50);
        QCOMPARE(store.entries().first().wallpaperID(), 100000);
        QCOMPARE(store.entries().last().wallpaperID(), 48);
        QCOMPARE(idsOf(WallpaperHistoryStore::load(suite, kKey)), idsOf(store.entries()));
    }

    void clearRandomHistoryKeepsTheRestInOrder()
    {
        auto& suite = freshSuite(QStringLiteral("history-clear"));
        WallpaperHistoryStore store(suite);
        // Recorded oldest first: the list reads 7 6 5 4 3 2 1.
        store.record(entry(1, WallpaperSource::today, WallpaperChangeTrigger::automatic));
        store.record(entry(2, WallpaperSource::random));
        store.record(entry(3, std::nullopt));
        store.record(entry(4, WallpaperSource::random, WallpaperChangeTrigger::automatic));
        store.record(entry(5, WallpaperSource::today));
        store.record(entry(6, std::nullopt, WallpaperChangeTrigger::automatic));
        store.record(entry(7, WallpaperSource::random));
        // The random entries keep the newest first order of the full list.
        QCOMPARE(idsOf(store.randomEntries()), (QList<long long>{7, 4, 2}));

        // Connected after the seven calls to record(), so it counts only what clearing announces:
        // one signal, though three entries go.
        QSignalSpy changed(&store, &WallpaperHistoryStore::entriesChanged);
        store.clearRandomHistory();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(idsOf(store.entries()), (QList<long long>{6, 5, 3, 1}));
        QVERIFY(store.randomEntries().isEmpty());
        // The clear is saved at once; a reload does not bring the random entries back.
        QCOMPARE(idsOf(WallpaperHistoryStore::load(suite, kKey)), (QList<long long>{6, 5, 3, 1}));

        // Nothing left to clear: no change to announce.
        store.clearRandomHistory();
        QCOMPARE(changed.count(), 1);
    }

    // A value that is no history at all is logged and kept under a key of
    // its own; one whose elements all fail is left to the element lines.
    void unreadableStoredValueGivesAnEmptyHistory_data()
    {
        QTest::addColumn<QVariant>("stored");
        // The part of the log line that gives the reason. Empty marks a value that is a JSON array
        // with only bad elements: it is not set aside and gets no line for the value as a whole.
        QTest::addColumn<QString>("problem");
        const QJsonObject good = entry(2, WallpaperSource::today).toJson();

        QTest::newRow("not JSON") << QVariant(QByteArray("[{\"id\":")) << QStringLiteral("(Decoding failed");
        QTest::newRow("an object, not an array") << QVariant(Platform::Json::serialize(good))
                                                 << QStringLiteral("(not a JSON array)");
        QTest::newRow("only an element without a required key")
            << QVariant(Platform::Json::serialize(QJsonArray{missingKey})) << QString();
        QTest::newRow("only an element with an unknown source")
            << QVariant(Platform::Json::serialize(QJsonArray{unknownSource})) << QString();
        // The text itself would decode; only its type is wrong, so the store does not convert a
        // string to bytes.
        QTest::newRow("text instead of bytes") << QVariant(QString::fromUtf8(handWrittenArray(1)))
                                               << QStringLiteral("(a value of type QString, not bytes)");
        QTest::newRow("a list of the right records") << QVariant(QVariantList{QVariant(handWrittenArray(1))})
                                                     << QStringLiteral("(a value of type QVariantList, not bytes)");
    }

    void unreadableStoredValueGivesAnEmptyHistory()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, problem);
        auto& suite = freshSuite(QStringLiteral("history-unreadable"));
        QVERIFY(suite.set(kKey, stored));

        // Installed before the store is built, because the lines to check are logged by the
        // constructor.
        const auto log = ZarnTest::LogCapture::install();
        WallpaperHistoryStore store(suite);
        QVERIFY(store.entries().isEmpty());
        // A value that is no history moves aside; one whose elements fail
        // stays as it was until the next save replaces it.
        QCOMPARE(suite.object(kKey), problem.isEmpty() ? stored : QVariant());
        // Keeps only the lines about the value as a whole; those about single elements are checked
        // in keepsEveryEntryThatDecodes().
        const QStringList lines = log->messages(Platform::LogFlag::error, QStringLiteral("WallpaperHistoryStore"))
                                      .filter(QStringLiteral("Wallpaper history is unreadable"));
        // The name is the key, then .corrupt- and groups of 8, 6 and 3 digits, such as
        // .corrupt-20250301-080500-123. The key is escaped so that a dot in it matches only a dot.
        QStringList asideKeys = suite.dictionaryRepresentation().keys().filter(QRegularExpression(
            QStringLiteral("^%1\\.corrupt-\\d{8}-\\d{6}-\\d{3}$").arg(QRegularExpression::escape(kKey))));
        if (problem.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
            QVERIFY(asideKeys.isEmpty());
        } else {
            QCOMPARE(lines.size(), 1);
            QCOMPARE(asideKeys.size(), 1);
            // The line must give the reason and end with the new key, so that a reader of the log
            // can find the copy.
            QVERIFY2(lines.front().contains(problem) && lines.front().endsWith(asideKeys.front()), qPrintable(lines.front()));
            QCOMPARE(suite.object(asideKeys.front()), stored);
            // A later start has nothing to copy again.
            QTest::qWait(2);
            // After the short wait a second copy would get another number in its last group, and
            // so would show up in the count below instead of replacing the first.
            const WallpaperHistoryStore nextStart(suite);
            QVERIFY(nextStart.entries().isEmpty());
            QCOMPARE(suite.dictionaryRepresentation().keys().filter(QStringLiteral(".corrupt-")).size(), 1);
        }
        // Whatever was stored before, the store can still be used: the next save holds the new
        // entry alone, without the bad elements.
        store.record(entry(9, WallpaperSource::random));
        QCOMPARE(idsOf(WallpaperHistoryStore::load(suite, kKey)), (QList<long long>{9}));
        // The set-aside copy outlives the save, also in the file.
        if (!asideKeys.isEmpty()) {
            // storedInFile() reads only kKey, so the set-aside key is looked up here by hand.
            QFile file(suite.filePath());
            QVERIFY(suite.flush() && file.open(QIODevice::ReadOnly));
            QCOMPARE(Platform::UserDefaults::decode(file.readAll(), nullptr)->value(asideKeys.front()), stored);
        }
    }

    // Each element that does not decode is left out alone, with one error
    // line that names it; the stored value stays as it was until the next
    // change is saved.
    void keepsEveryEntryThatDecodes_data()
    {
        QTest::addColumn<QJsonArray>("stored");
        QTest::addColumn<QList<long long>>("kept");
        QTest::addColumn<QStringList>("leftOut");
        // The ids follow the order in the arrays below, so a list of kept ids also shows that the
        // order was preserved.
        const QJsonValue first = entry(1, WallpaperSource::today).toJson();
        const QJsonValue second = entry(2, WallpaperSource::random).toJson();
        const QJsonValue third = entry(3, std::nullopt).toJson();

        // The log counts entries from 1, while the path counts from 0, so the second of four
        // elements is "entry 2 of 4" and "[1]".
        QTest::newRow("a missing key among good entries")
            << QJsonArray{first, missingKey, second, third} << QList<long long>{1, 2, 3}
            << QStringList{QStringLiteral("entry 2 of 4: Decoding failed at \"[1].displayTargetTitle\"")};
        // The bad element has id 1 as well; if it were kept, the ids would read 1, 1, 2.
        QTest::newRow("a later version's source first")
            << QJsonArray{unknownSource, first, second} << QList<long long>{1, 2}
            << QStringList{QStringLiteral("entry 1 of 3: Decoding failed at \"[0].source\"")};
        // Values are not converted: the text "12" is no number and true is no date.
        QTest::newRow("members of the wrong type")
            << QJsonArray{first, withMember(QStringLiteral("wallpaperID"), QStringLiteral("12")),
                          withMember(QStringLiteral("date"), true), second}
            << QList<long long>{1, 2}
            << QStringList{QStringLiteral("entry 2 of 4: Decoding failed at \"[1].wallpaperID\""),
                           QStringLiteral("entry 3 of 4: Decoding failed at \"[2].date\"")};
        // The nested array holds a valid entry with id 2, but it is not unwrapped, so 2 is not
        // among the kept ids. Null counts as a bad element too and gets its own line.
        QTest::newRow("elements that are no objects")
            << QJsonArray{42, first, QStringLiteral("entry"), QJsonArray{second}, QJsonValue::Null, third}
            << QList<long long>{1, 3}
            << QStringList{QStringLiteral("entry 1 of 6: "), QStringLiteral("entry 3 of 6: "),
                           QStringLiteral("entry 4 of 6: "), QStringLiteral("entry 5 of 6: ")};
        QTest::newRow("all bad") << QJsonArray{missingKey, unknownSource, 7} << QList<long long>{}
                                 << QStringList{QStringLiteral("entry 1 of 3: "), QStringLiteral("entry 2 of 3: "),
                                                QStringLiteral("entry 3 of 3: ")};
    }

    void keepsEveryEntryThatDecodes()
    {
        QFETCH(QJsonArray, stored);
        QFETCH(QList<long long>, kept);
        QFETCH(QStringList, leftOut);
        auto& suite = freshSuite(QStringLiteral("history-partly-readable"));
        // Held on to so that the stored value can later be compared byte for byte.
        const QByteArray bytes = Platform::Json::serialize(stored);
        QVERIFY(suite.set(kKey, bytes));

        const auto log = ZarnTest::LogCapture::install();
        WallpaperHistoryStore store(suite);
        QCOMPARE(idsOf(store.entries()), kept);
        const QStringList lines = log->messages(Platform::LogFlag::error, QStringLiteral("WallpaperHistoryStore"));
        // Checked before the loop, since a differing count would let the index run past the end of
        // leftOut.
        QCOMPARE(lines.size(), leftOut.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(QStringLiteral("Left out wallpaper history ") + leftOut.at(i)),
                     qPrintable(lines.at(i)));

        // Reading writes nothing, nor does a clear that finds nothing to clear.
        QCOMPARE(storedInFile(suite), QVariant(bytes));
        // Works on a copy. If removing the random entries changes nothing, the store has none and
        // the clear must not write. That is so in the last two data rows: one keeps ids 1 and 3,
        // the other keeps nothing. The first three rows keep the random entry 2 and skip this
        // step.
        auto withoutRandom = store.entries();
        withoutRandom.removeIf([](const WallpaperHistoryEntry& e) { return e.source() == WallpaperSource::random; });
        if (withoutRandom.size() == store.entries().size()) {
            store.clearRandomHistory();
            QCOMPARE(storedInFile(suite), QVariant(bytes));
        }
        // The next change writes what was kept, in order, after the new entry.
        store.record(entry(9, WallpaperSource::today));
        // This save also drops the elements that did not decode: what is left is 9, then the kept
        // ids in their old order.
        QCOMPARE(idsOf(WallpaperHistoryStore::load(suite, kKey)), QList<long long>{9} + kept);
    }

private:
    // Held by the test object, so the fresh home lasts until after the final test.
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
};

ZARN_TEST_GUILESS_MAIN(WallpaperHistoryStoreTest)
#include "tst_WallpaperHistoryStore.moc"
