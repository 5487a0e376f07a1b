// The favourites store over real SQLite files: the record, the container, the
// data actor's operations as tables of cases, their notifications, failures in
// the middle of an operation, a second process and text that looks like SQL.
#include "ZarnKit/Favorites/DataProvider.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/FavoriteStoreError.h"
#include "ZarnKit/Favorites/FavoriteStoreSession.h"
#include "ZarnKit/Favorites/SchemaV1.h"

#include "Platform/Await.h"
#include "Platform/NotificationCenter.h"

#include "ZarnKit/Storage/Sync/FavoriteSyncState.h"

#include "Platform/UserDefaults.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TinyTmpfs.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace ZarnKit;
using Platform::Timestamp;
using SchemaV1::ZarnFavorite;

namespace {
// Owner for nearly every case; kUser and kOtherUser differ so that a query that ignores the owner
// returns a record too many.
const QString kUser = QStringLiteral("user-1");
const QString kOtherUser = QStringLiteral("user-2");

// Dates a microsecond apart, so that "one instant earlier" is exact.
Timestamp at(qint64 microseconds) { return Timestamp::fromMicroseconds(1'765'000'000'000'000 + microseconds); }
// Stands for a date read from the clock while the operation ran.
const Timestamp kFresh = Timestamp::max();

// Every call draws a new uuid, so two records built from the same arguments are still different
// records. The expected states in the tables are built here too, which is why sameState() leaves
// the uuid out and operations() checks it against the seeded copy instead.
ZarnFavorite record(qint64 wallpaperId, std::optional<QString> userId, Timestamp createdAt, Timestamp updatedAt,
                    bool isSoftDeleted = false, QString thumbnail = QStringLiteral("thumb"))
{
    return ZarnFavorite(wallpaperId, std::move(thumbnail), std::move(userId), QUuid::createUuid(), createdAt, updatedAt,
                        isSoftDeleted);
}

// The default thumbnail "server" differs from record()'s "thumb", so after a merge the thumbnail
// shows which side's fields were taken.
ZarnRemoteFavorite remote(qint64 wallpaperId, Timestamp createdAt, Timestamp updatedAt, bool isDeleted = false,
                          QString thumbnail = QStringLiteral("server"))
{
    return {.wallpaper = {.id = wallpaperId, .mediumThumbnail = std::move(thumbnail)},
            .isDeleted = isDeleted,
            .createdAt = createdAt,
            .updatedAt = updatedAt};
}

// What a record must be after an operation: `seed` is the index of the seeded
// record whose identity (row and uuid) it keeps, -1 for a new record.
struct Expected {
    int seed;
    // Compared field by field by sameState(); a date set to kFresh here accepts any moment at
    // which the operation ran.
    ZarnFavorite state;
};
// The index refers to the seed list, not to the result: kept(1, own) as the first expected record
// means that seed 0 is gone and seed 1 now comes first.
Expected kept(int seed, ZarnFavorite state) { return {seed, std::move(state)}; }
Expected added(ZarnFavorite state) { return {-1, std::move(state)}; }

using Operation = std::function<QCoro::Task<QVariant>(FavoriteDataActor&)>;

// Counts "favoritesDidChange" as the main thread receives it.
class NotificationCount {
public:
    // The observer captures `this`, so the counter has to stay where it was built; its QObject
    // member already rules out copying and moving.
    NotificationCount()
    {
        Platform::NotificationCenter::defaultCenter().addObserver(FavoriteDataActor::favoritesDidChange(), &context_,
                                                                  [this](const Platform::Notification&) { ++count_; });
    }
    // Everything the worker posted before its last operation ended is in the
    // main thread's queue by then (the caller may resume before it runs).
    int count() const
    {
        // Delivers what is still queued for the calling thread. Without it a notification posted
        // just before the awaited operation ended could be missed, so this has to be called on the
        // main thread.
        QCoreApplication::sendPostedEvents();
        return count_;
    }

private:
    QObject context_;
    int count_ = 0;
};

// A store file in a temporary folder, the actor under test over it, and a
// connection of the test's own for seeding, reading and raw SQL.
class StoreFixture {
public:
    // The initialisers run in the order the members are declared: the folder first, then the
    // container over a path in it, then the actor and the two connections that need the container.
    StoreFixture()
        : container_(ModelContainer::onDisk(dir_.filePath(QStringLiteral("zarn/default.store")))),
          actor_(std::make_unique<FavoriteDataActor>(container_)),
          direct_(std::make_unique<FavoriteStoreSession>(*container_, name(QStringLiteral("direct")))),
          sql_(container_->connect(name(QStringLiteral("sql"))))
    {
    }
    // QSqlDatabase::removeDatabase() wants no handle to the connection left. The name is therefore
    // read first, then the connection is closed and the handle replaced by an empty one, and only
    // then is the name removed. The actor and the session go before that, while the container they
    // use still exists.
    ~StoreFixture()
    {
        const QString sqlName = sql_.connectionName();
        actor_.reset();
        direct_.reset();
        sql_.close();
        sql_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(sqlName);
    }

    FavoriteDataActor& actor() { return *actor_; }
    ModelContainer& container() { return *container_; }
    // Read through the test's own session and not through the actor, so it shows what was
    // committed to the file and not what an open transaction of the actor holds.
    QList<ZarnFavorite> records() { return direct_->allRecords(); }
    // Works on its own copy of the list and returns it after the inserts. Callers that compare row
    // ids, such as operations(), must use the returned records, not the ones they passed in.
    QList<ZarnFavorite> seed(QList<ZarnFavorite> favorites)
    {
        for (ZarnFavorite& favorite : favorites) direct_->insert(favorite);
        return favorites;
    }
    // A failed statement leaves the query inactive, so the result is false and the SQLite message
    // is in the test's output.
    bool exec(const QString& statement)
    {
        QSqlQuery query(sql_);
        if (!query.exec(statement)) qWarning() << statement << query.lastError().text();
        return query.isActive();
    }
    // Whether the test's connection can begin writing now: false while a
    // write transaction of the actor is open (with no wait for it).
    bool canBeginWriting()
    {
        // With a timeout of 0 a locked database answers at once instead of waiting for the other
        // writer. The setting stays on this connection for its later statements.
        QSqlQuery(sql_).exec(QStringLiteral("PRAGMA busy_timeout = 0"));
        QSqlQuery query(sql_);
        // IMMEDIATE asks for the write lock right away. A plain BEGIN takes no lock until the
        // first statement and would succeed even while the actor is writing.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
        // Gives the lock back at once; a transaction left open here would block the actor's own
        // writes.
        query.exec(QStringLiteral("ROLLBACK"));
        return true;
    }
    // A failed statement or an empty result gives an invalid QVariant, which converts to 0 or to
    // an empty string, so a comparison with a real value fails.
    QVariant scalar(const QString& statement)
    {
        QSqlQuery query(sql_);
        return query.exec(statement) && query.next() ? query.value(0) : QVariant();
    }

private:
    // Connection names are global to the process, so the counter is shared by all fixtures. The
    // first fixture gets "test-direct-1" and "test-sql-2", the next one "test-direct-3" and
    // "test-sql-4".
    static QString name(const QString& role)
    {
        static int counter = 0;
        return QStringLiteral("test-%1-%2").arg(role).arg(++counter);
    }

    // Declared first and therefore destroyed last: the folder is deleted after the container, the
    // actor and both connections have let go of the files in it.
    QTemporaryDir dir_;
    std::shared_ptr<ModelContainer> container_;
    std::unique_ptr<FavoriteDataActor> actor_;
    std::unique_ptr<FavoriteStoreSession> direct_;
    QSqlDatabase sql_;
};

// Compares what a record says, not which record it is: the row id and the uuid are left to the
// caller. `start` and `end` are clock readings taken around the operation.
bool sameState(const ZarnFavorite& actual, const ZarnFavorite& expected, Timestamp start, Timestamp end)
{
    const auto dateMatches = [&](Timestamp value, Timestamp wanted) {
        // A wanted kFresh matches any value from start to end, both included. Any other date must
        // match to the microsecond, so at(10) does not pass for at(11).
        return wanted == kFresh ? (start <= value && value <= end) : value == wanted;
    };
    return actual.wallpaperId == expected.wallpaperId && actual.userId == expected.userId &&
           dateMatches(actual.createdAt, expected.createdAt) && dateMatches(actual.updatedAt, expected.updatedAt) &&
           actual.isSoftDeleted == expected.isSoftDeleted &&
           actual.wallpaperMediumThumbnail == expected.wallpaperMediumThumbnail;
}

// Used in failure messages. Dates appear as raw microseconds, so at(10) reads 1765000000000010 and
// the last digits are the offset used in the tables.
QString text(const ZarnFavorite& favorite)
{
    return QStringLiteral("{w %1, user %2, created %3, updated %4, deleted %5, thumb %6}")
        .arg(favorite.wallpaperId)
        .arg(favorite.userId.value_or(QStringLiteral("<none>")))
        .arg(favorite.createdAt.microsecondsSince1970())
        .arg(favorite.updatedAt.microsecondsSince1970())
        .arg(favorite.isSoftDeleted)
        .arg(favorite.wallpaperMediumThumbnail);
}

// Wraps an actor call that yields a value as an Operation, so that calls of different types fit in
// one table column. A ZarnFavorite is reduced to its wallpaperId, which is why the "add" rows
// expect 7; other types go into the QVariant unchanged.
template <typename T>
Operation returning(std::function<QCoro::Task<T>(FavoriteDataActor&)> call)
{
    // The captured `call` lives in the lambda object and not in the coroutine, so the Operation
    // must outlive the task it returns. The tests hold it in a QFETCH variable until waitFor()
    // returns.
    return [call](FavoriteDataActor& actor) -> QCoro::Task<QVariant> {
        QCoro::Task<T> running = call(actor);
        const T value = co_await std::move(running);
        if constexpr (std::is_same_v<T, ZarnFavorite>)
            co_return QVariant::fromValue<qlonglong>(value.wallpaperId);
        else
            co_return QVariant::fromValue(value);
    };
}
// The counterpart for calls without a value. It answers with an invalid QVariant, and the rows
// that use it leave their expected result invalid too, which makes operations() skip that
// comparison.
Operation nothing(std::function<QCoro::Task<>(FavoriteDataActor&)> call)
{
    return [call](FavoriteDataActor& actor) -> QCoro::Task<QVariant> {
        QCoro::Task<> running = call(actor);
        co_await std::move(running);
        co_return QVariant();
    };
}
// A missing file, a folder and an unreadable file all give empty bytes. noStoreCanBeMade() relies
// on this: where no store existed before, "unchanged" means empty both times.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The copies of the store at `path` kept aside (without their journals).
QStringList keptAside(const QString& path)
{
    const QFileInfo store(path);
    QStringList kept;
    // Folders are listed as well as files, because a folder found in the store's place is itself
    // kept aside. The -wal and -shm companions are skipped so that the number of entries equals
    // the number of stores replaced.
    for (const QFileInfo& entry : QDir(store.absolutePath()).entryInfoList({store.fileName() + QStringLiteral(".corrupt-*")},
                                                                           QDir::AllEntries | QDir::Hidden))
        if (!entry.fileName().endsWith(QStringLiteral("-wal")) && !entry.fileName().endsWith(QStringLiteral("-shm")))
            kept << entry.absoluteFilePath();
    return kept;
}

// Puts `fault` where the store at `path` goes; returns the bytes it left there.
QByteArray plantFault(const QString& path, const QString& fault)
{
    // QFile does not create missing folders, so the "zarn" folder has to exist before any of the
    // faults can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file inside keeps the folder from being empty, so simply removing the folder would not
    // clear the place. There are no bytes to return; the caller checks that the kept entry is
    // still a folder.
    if (fault == QStringLiteral("folder")) {
        QDir().mkpath(path);
        QFile(path + QStringLiteral("/inside")).open(QIODevice::WriteOnly);
        return {};
    }
    if (fault == QStringLiteral("random")) {
        // 16384 random bytes lack the header that SQLite expects, which gives "file is not a
        // database" rather than a report of damaged pages.
        QByteArray bytes(16384, Qt::Uninitialized);
        for (char& byte : bytes) byte = char(QRandomGenerator::global()->bounded(256));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return bytes;
    }
    {
        // The remaining faults start from a real store with 20 favourites. The block ends the
        // writer before the file is changed, so that no connection is still working on it.
        FavoriteDataActor writer(ModelContainer::onDisk(path));
        for (qint64 id = 1; id <= 20; ++id) Platform::waitFor(writer.addFavorite(id, QStringLiteral("t"), kUser));
    }
    if (fault == QStringLiteral("truncated")) {
        // 1000 bytes keep SQLite's 100-byte header but cut into the first page: the file is still
        // recognised as a database, and then found malformed.
        QFile::resize(path, 1000);
    } else {
        const auto container = ModelContainer::onDisk(path);
        QSqlDatabase database = container->connect(QStringLiteral("newer"));
        // One more than the version 1 that this program writes. The store is otherwise intact, so
        // the version alone has to make it unusable.
        QSqlQuery(database).exec(QStringLiteral("PRAGMA user_version = 2"));
        // The query above was a temporary and is already gone. Closing, dropping the handle and
        // removing the name in this order leaves nothing open when the bytes are read below.
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    }
    // Read last, after every connection is closed, because the callers expect the copy kept aside
    // to be identical to these bytes.
    return readAll(path);
}

// Opens the store at `path` when the actor first needs it, as the program's
// does, counting the stores replaced.
FavoriteDataActor::ContainerSource openedOnFirstUse(const QString& path, int& replaced)
{
    // The path is copied but the counter is captured by reference, so the caller's `replaced` must
    // be declared before the actor and outlive it. Since nothing is opened until the actor calls
    // the source, an opening error comes out of an operation and not out of the constructor.
    return [path, &replaced] { return ModelContainer::onDisk(path, [&replaced] { ++replaced; }); };
}

}  // namespace

// The data tables keep these types in columns, which store their values through Qt's meta-type
// system. The declarations have to stand outside any namespace, hence after the anonymous one
// closes.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(QList<ZarnFavorite>)
Q_DECLARE_METATYPE(QList<Expected>)

class FavoriteStoreTest : public QObject {
    Q_OBJECT

private:
    // Supplies the data folder that DataProvider::main() uses in this process and the environment
    // handed to the child processes, so both sides open the same store.
    ZarnTest::TestEnvironment environment_;
    // One capture serves all the test functions, so a test that counts messages clears it right
    // before the step it examines.
    std::shared_ptr<ZarnTest::LogCapture> log_ = ZarnTest::LogCapture::install();

    // The macro comes from the build and must expand to a string literal, as QStringLiteral
    // accepts nothing else.
    static QString probe() { return QStringLiteral(ZARN_FAVORITES_PROBE); }
    // Runs the probe program in a process of its own. An empty environment stands for the shared
    // one; a caller that wants another data folder passes a complete environment, not just the
    // variable it changes.
    ZarnTest::ProbeRun runProbe(const QStringList& arguments, QProcessEnvironment environment = {})
    {
        if (environment.isEmpty()) environment = environment_.processEnvironment();
        return ZarnTest::runProbe(probe(), arguments, environment);
    }

private slots:
    void recordDefaultsAndInitialiser()
    {
        // The two readings enclose the construction of both records, so the default dates can be
        // checked as a range without knowing the exact instant.
        const Timestamp before = Timestamp::now();
        const ZarnFavorite first;
        const ZarnFavorite second;
        const Timestamp after = Timestamp::now();
        QCOMPARE(first.wallpaperId, 0);
        QCOMPARE(first.userId, std::nullopt);
        QVERIFY(!first.uuid.isNull());
        QVERIFY(first.uuid != second.uuid);
        // createdAt and updatedAt may come from two separate clock readings, so the test asks for
        // their order and not for equality.
        QVERIFY(before <= first.createdAt && first.createdAt <= first.updatedAt && first.updatedAt <= after);
        QVERIFY(!first.isSoftDeleted);
        QCOMPARE(first.wallpaperMediumThumbnail, QString());

        const QUuid uuid = QUuid::createUuid();
        // No two arguments of the same type are equal and the flag is not its default, so swapped
        // or ignored parameters would show in the checks below.
        const ZarnFavorite given(7, QStringLiteral("t"), kUser, uuid, at(1), at(2), true);
        QCOMPARE(given.wallpaperId, 7);
        QCOMPARE(given.wallpaperMediumThumbnail, QStringLiteral("t"));
        QCOMPARE(given.userId, kUser);
        QCOMPARE(given.uuid, uuid);
        QCOMPARE(given.createdAt, at(1));
        QCOMPARE(given.updatedAt, at(2));
        QVERIFY(given.isSoftDeleted);
    }

    // The file a second reader opens: schema version 1, WAL, the seven
    // fields under their own names; two owners of one wallpaper both kept.
    void storeFile()
    {
        StoreFixture store;
        QCOMPARE(store.scalar(QStringLiteral("PRAGMA user_version")).toInt(), SchemaV1::storedVersion);
        QCOMPARE(store.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QStringList columns;
        // A connection of its own, because the name has to be removed again within this test.
        QSqlQuery info(store.container().connect(QStringLiteral("columns")));
        QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(favorites)")));
        while (info.next()) columns << info.value(1).toString();
        // The query still refers to the connection; replacing it with an empty one lets
        // removeDatabase() drop the name without a connection in use.
        info = QSqlQuery();
        QSqlDatabase::removeDatabase(QStringLiteral("columns"));
        // Compares the order as well as the names: the row id first, then the seven fields.
        QCOMPARE(columns, QStringList({"id", "wallpaperId", "userId", "uuid", "createdAt", "updatedAt", "isSoftDeleted",
                                       "wallpaperMediumThumbnail"}));

        // Reopening an existing store keeps what it holds.
        store.seed({record(7, kUser, at(1), at(2)), record(7, std::nullopt, at(3), at(4))});
        // A second container over the same path, while the first is still open, has to find the
        // existing tables and leave their rows alone.
        const auto reopened = ModelContainer::onDisk(store.container().path());
        FavoriteDataActor second(reopened);
        // Both seeded records are for wallpaper 7. A store that allowed one record for a wallpaper
        // would lose one of them, and a query that ignored the owner would return two here.
        QCOMPARE(Platform::waitFor(second.getFavorites(true, kUser)).size(), 1);
        QCOMPARE(Platform::waitFor(second.getFavorites(true, std::nullopt)).size(), 1);
    }

    // The queries: owner equals U (absent: anonymous), newest first,
    // tombstones as asked, "after" strictly later, exact microseconds.
    void reads()
    {
        StoreFixture store;
        // createdAt is the same everywhere and the updatedAt order differs from the insertion
        // order, so only sorting by updatedAt can give 2, 3, 1 for kUser. Wallpapers 4 and 5 carry
        // the latest dates and would come first if the owner were not checked.
        const QList<ZarnFavorite> seeded = store.seed({
            record(1, kUser, at(0), at(10)),
            record(2, kUser, at(0), at(30), true),
            record(3, kUser, at(0), at(20)),
            record(4, kOtherUser, at(0), at(40)),
            record(5, std::nullopt, at(0), at(50)),
        });
        FavoriteDataActor& actor = store.actor();
        // Reduces a list to its wallpaper ids in the order received, so one comparison covers both
        // the selection and the sorting.
        const auto ids = [](const QList<ZarnFavorite>& list) {
            QList<qint64> result;
            for (const ZarnFavorite& favorite : list) result << favorite.wallpaperId;
            return result;
        };
        QCOMPARE(ids(Platform::waitFor(actor.getFavorites(false, kUser))), QList<qint64>({3, 1}));
        QCOMPARE(ids(Platform::waitFor(actor.getFavorites(true, kUser))), QList<qint64>({2, 3, 1}));
        // An absent owner selects the records without an owner; it does not mean "any owner",
        // which would return five.
        QCOMPARE(ids(Platform::waitFor(actor.getFavorites(true, std::nullopt))), QList<qint64>({5}));
        // Wallpaper 3 was updated exactly at(20) and is left out; with at(19) below it is in.
        // Wallpaper 2 appears although it is a tombstone, so this query reports deletions as well.
        QCOMPARE(ids(Platform::waitFor(actor.getFavorites(at(20), kUser))), QList<qint64>({2}));
        QCOMPARE(ids(Platform::waitFor(actor.getFavorites(at(19), kUser))), QList<qint64>({2, 3}));

        const auto found = Platform::waitFor(actor.getFavorite(2, kUser));
        QVERIFY(found);
        QCOMPARE(*found, seeded.at(1));
        // Wallpaper 4 exists, but for kOtherUser: the lookup goes by wallpaper and owner together.
        QCOMPARE(Platform::waitFor(actor.getFavorite(4, kUser)), std::nullopt);
        QCOMPARE(Platform::waitFor(actor.getFavorite(5, std::nullopt)), seeded.at(4));

        QVERIFY(Platform::waitFor(actor.isFavorite(1, kUser)));
        QVERIFY(!Platform::waitFor(actor.isFavorite(2, kUser)));   // a tombstone
        QVERIFY(!Platform::waitFor(actor.isFavorite(99, kUser)));  // no record
        QVERIFY(!Platform::waitFor(actor.isFavorite(5, kUser)));   // someone else's
    }

    // One row for each case. The columns are filled by position, so their order has to match the
    // chain of << in `row` below, where the result comes before the number of notifications.
    void operations_data()
    {
        QTest::addColumn<QList<ZarnFavorite>>("seeds");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QList<Expected>>("expected");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<int>("notifications");

        const auto add = [](qint64 id, QString thumbnail, std::optional<QString> user) {
            // Everything is captured by value, because the Operation runs in operations(), long
            // after the locals of this function are gone.
            return returning<ZarnFavorite>([=](FavoriteDataActor& actor) { return actor.addFavorite(id, thumbnail, user); });
        };
        // The time of removal is a parameter here, so the tombstone's updatedAt can be expected
        // exactly, unlike the dates that adding takes from the clock.
        const auto removal = [](qint64 id, std::optional<QString> user, Timestamp now) {
            return nothing([=](FavoriteDataActor& actor) { return actor.removeFavorite(id, user, now); });
        };
        const auto merge = [](QList<ZarnRemoteFavorite> list) {
            return nothing([=](FavoriteDataActor& actor) { return actor.merge(list, kUser); });
        };
        const auto hide = [](qint64 id) {
            return nothing([=](FavoriteDataActor& actor) { return actor.hideUnavailableFavorites(id); });
        };
        // The result is whether anonymous records existed, and how often the action ran.
        const auto assign = Operation([](FavoriteDataActor& actor) -> QCoro::Task<QVariant> {
            // The counter is shared between the coroutine and the action given to the actor, so it
            // exists as long as either still refers to it.
            auto runs = std::make_shared<int>(0);
            QCoro::Task<bool> assigning = actor.assignUserIdIfNeeded(kUser, [runs] { ++*runs; });
            const bool existed = co_await std::move(assigning);
            // Both facts travel in one list, so {true, 1} fails when the answer is right but the
            // action ran twice or not at all.
            co_return QVariant(QVariantList{existed, *runs});
        });
        // The result is the count, and how often the action ran.
        const auto import = [](QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> user) {
            // Same scheme as `assign`: the number of records inserted, then the number of times
            // the action ran.
            return Operation([=](FavoriteDataActor& actor) -> QCoro::Task<QVariant> {
                auto runs = std::make_shared<int>(0);
                QCoro::Task<int> importing = actor.importLegacyFavorites(snapshots, user, [runs] { ++*runs; });
                const int count = co_await std::move(importing);
                co_return QVariant(QVariantList{count, *runs});
            });
        };
        // Takes the result last so that rows without one can omit it; the invalid default tells
        // operations() not to compare the answer.
        const auto row = [](const char* name, QList<ZarnFavorite> seeds, Operation operation, QList<Expected> expected,
                            int notifications, QVariant result = {}) {
            QTest::newRow(name) << seeds << operation << expected << result << notifications;
        };
        // The reference point for the rows below, created at(5) and updated at(10). Server dates
        // are picked around it: at(9) is older, at(10) a tie and at(11) newer, while at(1) and
        // at(8) lie before and after its creation.
        const ZarnFavorite own = record(7, kUser, at(5), at(10), false, QStringLiteral("own"));
        // Same wallpaper and dates as `own`, so that the owner and the thumbnail alone tell which
        // of the two an operation picked.
        const ZarnFavorite anonymous = record(7, std::nullopt, at(5), at(10), false, QStringLiteral("anonymous"));
        // Changes a copy, so the shared records above stay as they are for the rows that follow.
        const auto with = [](ZarnFavorite favorite, std::function<void(ZarnFavorite&)> change) {
            change(favorite);
            return favorite;
        };
        const auto stamped = [&](ZarnFavorite favorite, Timestamp updatedAt, bool deleted) {
            return with(favorite, [&](ZarnFavorite& f) {
                f.updatedAt = updatedAt;
                f.isSoftDeleted = deleted;
            });
        };

        // Adding.
        row("add: new", {}, add(7, "t", kUser), {added(record(7, kUser, kFresh, kFresh, false, "t"))}, 1, 7);
        // Reviving keeps the row, the uuid and createdAt at(5); the thumbnail is the new one and
        // updatedAt comes from the clock.
        row("add: revives the user's tombstone", {stamped(own, at(10), true)}, add(7, "new", kUser),
            {kept(0, record(7, kUser, at(5), kFresh, false, "new"))}, 1, 7);
        // The anonymous row itself changes owner. If a second row were inserted, the wallpaper
        // would later be handed over to a user who already has it.
        row("add: a user adopts the anonymous record", {anonymous}, add(7, "new", kUser),
            {kept(0, record(7, kUser, at(5), kFresh, false, "new"))}, 1, 7);
        // With both present the user's own tombstone is revived and the anonymous record stays
        // untouched, although it was stored first.
        row("add: the user's own record before the anonymous one", {anonymous, stamped(own, at(10), true)},
            add(7, "new", kUser), {kept(0, anonymous), kept(1, record(7, kUser, at(5), kFresh, false, "new"))}, 1, 7);
        row("add: signed out never looks at users' records", {own}, add(7, "t", std::nullopt),
            {kept(0, own), added(record(7, std::nullopt, kFresh, kFresh, false, "t"))}, 1, 7);

        // Removing: a user's record always leaves a tombstone, synchronised or not.
        row("remove: no record", {own}, removal(8, kUser, at(99)), {kept(0, own)}, 0);
        // The row stays, marked as deleted and stamped with the time passed in.
        row("remove: a user's record", {own}, removal(7, kUser, at(99)), {kept(0, stamped(own, at(99), true))}, 1);
        // Removing a tombstone is still a change: updatedAt moves from at(10) to at(99), and a
        // notification is posted.
        row("remove: a tombstone again", {stamped(own, at(10), true)}, removal(7, kUser, at(99)),
            {kept(0, stamped(own, at(99), true))}, 1);
        // A record without an owner is deleted outright, so nothing is expected to remain.
        row("remove: signed out", {anonymous}, removal(7, std::nullopt, at(99)), {}, 1);
        row("remove: only the owner's record", {anonymous, own}, removal(7, std::nullopt, at(99)), {kept(1, own)}, 1);
        // Three commits give three notifications. The row and its createdAt at(5) survive
        // throughout, with the thumbnail of the second adding. The last removal uses the clock
        // because the adding before it did, which lets the final updatedAt be checked as kFresh.
        row("remove: removed, added again and removed between two syncs", {own},
            nothing([](FavoriteDataActor& actor) -> QCoro::Task<> {
                QCoro::Task<> removing = actor.removeFavorite(7, kUser, at(20));
                co_await std::move(removing);
                QCoro::Task<ZarnFavorite> adding = actor.addFavorite(7, QStringLiteral("again"), kUser);
                co_await std::move(adding);
                QCoro::Task<> removingAgain = actor.removeFavorite(7, kUser, Timestamp::now());
                co_await std::move(removingAgain);
            }),
            {kept(0, record(7, kUser, at(5), kFresh, true, "again"))}, 3);

        // Merging: newer updatedAt wins, createdAt only moves earlier.
        row("merge: newer server record, earlier createdAt", {own}, merge({remote(7, at(1), at(11), true, "s")}),
            {kept(0, record(7, kUser, at(1), at(11), true, "s"))}, 1);
        // The server wins with at(11), yet createdAt stays at(5) because the server's at(8) is
        // later: the earlier of the two dates is kept.
        row("merge: newer server record, later createdAt", {own}, merge({remote(7, at(8), at(11), false, "s")}),
            {kept(0, record(7, kUser, at(5), at(11), false, "s"))}, 1);
        // The comparison is strict. On a tie nothing is taken over, not even the earlier createdAt
        // at(1), and no notification is posted.
        row("merge: same updatedAt", {own}, merge({remote(7, at(1), at(10), true)}), {kept(0, own)}, 0);
        row("merge: older server record", {own}, merge({remote(7, at(1), at(9), true)}), {kept(0, own)}, 0);
        // at(10) beats at(9), so the thumbnail and the visible state stay local. The record still
        // passes to the user and takes the earlier createdAt at(1), unlike the row above, where
        // the user's own record is left entirely alone. That change of owner is what the
        // notification is for.
        row("merge: older server record still adopts the anonymous one", {anonymous},
            merge({remote(7, at(1), at(9), true, "s")}), {kept(0, record(7, kUser, at(1), at(10), false, "anonymous"))}, 1);
        // Adoption and the newer server fields in one step: deleted state, thumbnail and updatedAt
        // come from the server, createdAt remains at(5) as it is before at(8).
        row("merge: newer server record over the anonymous one", {anonymous},
            merge({remote(7, at(8), at(11), true, "s")}), {kept(0, record(7, kUser, at(5), at(11), true, "s"))}, 1);
        // A deletion of something unknown here is stored as a tombstone and not skipped.
        row("merge: deleted on the server, never here", {}, merge({remote(9, at(1), at(2), true, "s")}),
            {added(record(9, kUser, at(1), at(2), true, "s"))}, 1);
        // The second entry has to find the row that the first one inserted in the same
        // transaction. It is newer, at(3) against at(2), so it wins; createdAt falls from at(1) to
        // at(0), and one record and one notification result.
        row("merge: the same wallpaper twice finds its own insert", {},
            merge({remote(9, at(1), at(2)), remote(9, at(0), at(3), true, "later")}),
            {added(record(9, kUser, at(0), at(3), true, "later"))}, 1);
        // Absence from the server's list is not a deletion; wallpaper 8 keeps its dates and its
        // state.
        row("merge: records the server does not send stay", {record(8, kUser, at(1), at(2))},
            merge({remote(9, at(1), at(2))}),
            {kept(0, record(8, kUser, at(1), at(2))), added(record(9, kUser, at(1), at(2), false, "server"))}, 1);
        row("merge: empty list", {own}, merge({}), {kept(0, own)}, 0);
        // The overload that takes a single record must give the same outcome as a list of one.
        row("merge: one record", {own},
            nothing([](FavoriteDataActor& actor) { return actor.merge(remote(7, at(1), at(11), true, "s"), kUser); }),
            {kept(0, record(7, kUser, at(1), at(11), true, "s"))}, 1);

        // Hiding.
        const ZarnFavorite otherOwn = record(7, kOtherUser, at(1), at(3), true);
        const ZarnFavorite otherWallpaper = record(8, kUser, at(1), at(3));
        // Hiding does not count as a newer edit: updatedAt remains at(10), so a server record from
        // at(11) still wins a later merge. The other owner's record is a tombstone already and is
        // not written again.
        row("hide: every owner's visible records, updatedAt kept", {own, anonymous, otherOwn, otherWallpaper}, hide(7),
            {kept(0, stamped(own, at(10), true)), kept(1, stamped(anonymous, at(10), true)), kept(2, otherOwn),
             kept(3, otherWallpaper)},
            1);
        // With tombstones alone there is nothing to hide, so there is no notification either.
        row("hide: no visible record", {otherOwn}, hide(7), {kept(0, otherOwn)}, 0);

        // Handing anonymous records to a user.
        const ZarnFavorite anonymousTombstone = record(8, std::nullopt, at(1), at(2), true);
        // The owner is the one field that changes; the tombstone is handed over like the visible
        // record, and both keep their dates.
        row("assign: hands every anonymous record over", {anonymous, anonymousTombstone}, assign,
            {kept(0, with(anonymous, [](ZarnFavorite& f) { f.userId = kUser; })),
             kept(1, with(anonymousTombstone, [](ZarnFavorite& f) { f.userId = kUser; }))},
            1, QVariantList{true, 1});
        // at(11) is newer than at(10), so the user's row takes over the deletion and the
        // thumbnail, and createdAt becomes the earlier at(3). The anonymous row disappears,
        // leaving one record.
        row("assign: a strictly newer anonymous record is merged into the user's",
            {own, record(7, std::nullopt, at(3), at(11), true, "anonymous")}, assign,
            {kept(0, record(7, kUser, at(3), at(11), true, "anonymous"))}, 1, QVariantList{true, 1});
        // On a tie the user's record stays exactly as it was, even its createdAt at(5) against the
        // earlier at(3). Deleting the anonymous row is still a change, hence one notification and
        // one run of the action.
        row("assign: an anonymous record as new as the user's is dropped", {own, record(7, std::nullopt, at(3), at(10), true)},
            assign, {kept(0, own)}, 1, QVariantList{true, 1});
        // Without anonymous records the action does not run either, so whatever it would record is
        // not recorded.
        row("assign: no anonymous record", {own}, assign, {kept(0, own)}, 0, QVariantList{false, 0});

        // The legacy import.
        const LegacyFavoriteSnapshot snapshot{.wallpaperId = 8, .mediumThumbnail = "t8", .createdAt = at(3), .isDeleted = false};
        // Wallpaper 7 is present as a tombstone, which counts as present: the import does not
        // revive it. The first entry for 8 is used and the second ignored, and 9 arrives as a
        // tombstone. Two inserts, for 8 and 9, give the count of 2.
        row("import: new wallpapers once each, updatedAt = createdAt", {stamped(own, at(10), true)},
            import({{.wallpaperId = 7, .mediumThumbnail = "x", .createdAt = at(1), .isDeleted = false}, snapshot,
                    {.wallpaperId = 8, .mediumThumbnail = "again", .createdAt = at(4), .isDeleted = true},
                    {.wallpaperId = 9, .mediumThumbnail = "", .createdAt = at(5), .isDeleted = true}},
                   kUser),
            {kept(0, stamped(own, at(10), true)), added(record(8, kUser, at(3), at(3), false, "t8")),
             added(record(9, kUser, at(5), at(5), true, ""))},
            1, QVariantList{2, 1});
        row("import: anonymous", {}, import({snapshot}, std::nullopt),
            {added(record(8, std::nullopt, at(3), at(3), false, "t8"))}, 1, QVariantList{1, 1});
        // A tombstone alone is enough to block the import. With nothing inserted there is neither
        // a notification nor a run of the action.
        row("import: every wallpaper already there", {record(8, kUser, at(1), at(2), true)}, import({snapshot}, kUser),
            {kept(0, record(8, kUser, at(1), at(2), true))}, 0, QVariantList{0, 0});
        row("import: nothing", {}, import({}, kUser), {}, 0, QVariantList{0, 0});
    }
    // Runs one row: seed, count notifications, run the operation between two clock readings, then
    // compare the stored records with the expected ones in storage order. Expected lists therefore
    // name kept records before added ones.
    void operations()
    {
        QFETCH(QList<ZarnFavorite>, seeds);
        QFETCH(Operation, operation);
        QFETCH(QList<Expected>, expected);
        QFETCH(QVariant, result);
        QFETCH(int, notifications);

        StoreFixture store;
        const QList<ZarnFavorite> seeded = store.seed(seeds);
        NotificationCount posted;
        // Taken after seeding and directly around the operation, to keep the range that kFresh
        // accepts as narrow as possible.
        const Timestamp start = Timestamp::now();
        const QVariant answer = Platform::waitFor(operation(store.actor()));
        const Timestamp end = Timestamp::now();
        if (result.isValid()) QCOMPARE(answer, result);

        const QList<ZarnFavorite> records = store.records();
        QStringList actualText;
        for (const ZarnFavorite& favorite : records) actualText << text(favorite);
        // Checked before the loop because the loop uses one index for both lists; the message
        // lists all the records found.
        QVERIFY2(records.size() == expected.size(), qPrintable(actualText.join(QLatin1Char('\n'))));
        for (qsizetype i = 0; i < records.size(); ++i) {
            const ZarnFavorite& actual = records.at(i);
            const Expected& wanted = expected.at(i);
            QVERIFY2(sameState(actual, wanted.state, start, end),
                     qPrintable(QStringLiteral("record %1 is %2, expected %3").arg(i).arg(text(actual), text(wanted.state))));
            // A kept record must be the same row with the same uuid. This is what tells an update
            // in place from a delete followed by an insert with equal contents.
            if (wanted.seed >= 0) {
                QCOMPARE(actual.id, seeded.at(wanted.seed).id);
                QCOMPARE(actual.uuid, seeded.at(wanted.seed).uuid);
            } else {
                // A new record may not reuse the uuid of any seeded one.
                QVERIFY(std::none_of(seeded.begin(), seeded.end(), [&](const ZarnFavorite& s) { return s.uuid == actual.uuid; }));
            }
            QVERIFY(actual.createdAt <= actual.updatedAt || wanted.seed >= 0);
        }
        QCOMPARE(posted.count(), notifications);
    }

    // Two changes given at once: each commits and posts on its own.
    void twoQuickChangesPostTwoNotifications()
    {
        StoreFixture store;
        NotificationCount posted;
        // Both calls are made before either is awaited, so the second is requested while the first
        // may still be running.
        auto first = store.actor().addFavorite(1, QStringLiteral("a"), kUser);
        auto second = store.actor().addFavorite(2, QStringLiteral("b"), kUser);
        Platform::waitFor(std::move(first));
        Platform::waitFor(std::move(second));
        // Everything is committed by now, so this extra save has nothing to report and the count
        // below stays at 2.
        Platform::waitFor(store.actor().saveAndNotify());
        QCOMPARE(posted.count(), 2);
        QCOMPARE(store.records().size(), 2);
    }

    // A failure in the middle of an operation leaves the store as it was, and
    // the next unrelated operation commits nothing of it.
    void failureInTheMiddleChangesNothing_data()
    {
        // Holds the part between the trigger's name and its body, so a row chooses the kind of
        // statement and the record that fails.
        QTest::addColumn<QString>("trigger");  // the failure, as a trigger on the table
        QTest::addColumn<Operation>("operation");
        const auto row = [](const char* name, const char* when, Operation operation) {
            QTest::newRow(name) << QString::fromUtf8(when) << operation;
        };
        // Wallpaper 7 is updated first, as at(50) is newer than at(10); then the insert of 9
        // fails, and the update has to be undone with it.
        row("merge: the second record's insert", "BEFORE INSERT ON favorites WHEN NEW.wallpaperId = 9",
            nothing([](FavoriteDataActor& actor) {
                return actor.merge({remote(7, at(1), at(50), true), remote(9, at(1), at(2))}, kUser);
            }));
        // Wallpaper 8 is handed over by an update. The anonymous 7 from at(2) is older than the
        // user's at(10), so it is to be deleted, and that is the statement that fails.
        row("assign: dropping the anonymous record after a hand-over", "BEFORE DELETE ON favorites",
            returning<bool>([](FavoriteDataActor& actor) { return actor.assignUserIdIfNeeded(kUser); }));
        // The user's row for wallpaper 7 comes before the anonymous one and has already been
        // hidden when the trigger fires.
        row("hide: the second record", "BEFORE UPDATE ON favorites WHEN OLD.userId IS NULL",
            nothing([](FavoriteDataActor& actor) { return actor.hideUnavailableFavorites(7); }));
        // Wallpaper 5 is already inserted when 6 fails, so a missing rollback would leave exactly
        // one record too many.
        row("import: the second insert", "BEFORE INSERT ON favorites WHEN NEW.wallpaperId = 6",
            returning<int>([](FavoriteDataActor& actor) {
                return actor.importLegacyFavorites({{.wallpaperId = 5, .createdAt = at(1)}, {.wallpaperId = 6, .createdAt = at(1)}},
                                                   kUser, [] {});
            }));
        // The anonymous record for 7 exists, so adding it again while signed out is an update and
        // not an insert.
        row("add: the revival's write", "BEFORE UPDATE ON favorites",
            returning<ZarnFavorite>([](FavoriteDataActor& actor) { return actor.addFavorite(7, QStringLiteral("t"), std::nullopt); }));
        // This row and the next use the two ways of removing: without an owner the row is deleted,
        // with one it is updated into a tombstone.
        row("remove: the deletion", "BEFORE DELETE ON favorites",
            nothing([](FavoriteDataActor& actor) { return actor.removeFavorite(7, std::nullopt, at(99)); }));
        row("remove: the tombstone", "BEFORE UPDATE ON favorites",
            nothing([](FavoriteDataActor& actor) { return actor.removeFavorite(7, kUser, at(99)); }));
    }
    void failureInTheMiddleChangesNothing()
    {
        QFETCH(QString, trigger);
        QFETCH(Operation, operation);
        StoreFixture store;
        // Anonymous records are visited in storage order: 8 is handed over
        // before 7 meets the user's own record.
        store.seed({record(7, kUser, at(5), at(10)), record(8, std::nullopt, at(1), at(2)),
                    record(7, std::nullopt, at(1), at(2)), record(7, kOtherUser, at(1), at(60))});
        const QList<ZarnFavorite> before = store.records();
        // A trigger belongs to the database file, so it also fires for the actor's connection.
        // RAISE(ABORT) undoes the failing statement alone and leaves the transaction open; undoing
        // the earlier statements is up to the actor, which is what this test examines.
        QVERIFY(store.exec(QStringLiteral("CREATE TRIGGER injected %1 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                               .arg(trigger)));
        NotificationCount posted;
        try {
            Platform::waitFor(operation(store.actor()));
            QFAIL("the operation did not fail");
        } catch (const FavoriteStoreError& error) {
            // The trigger's own text in the description shows that the intended statement failed,
            // and not something else on the way there.
            QVERIFY2(error.describe().contains(QStringLiteral("injected failure")), qPrintable(error.describe()));
        }
        QCOMPARE(store.records(), before);
        QVERIFY(store.exec(QStringLiteral("DROP TRIGGER injected")));

        // If the failed operation had left its transaction open or changes pending, this commit
        // would write them too, and the comparison below would find them.
        Platform::waitFor(store.actor().addFavorite(1000, QStringLiteral("unrelated"), QStringLiteral("someone")));
        QList<ZarnFavorite> after = store.records();
        QCOMPARE(after.size(), before.size() + 1);
        // The new record comes last in storage order; once it is taken off, the rest has to equal
        // the state from before the failure.
        QCOMPARE(after.takeLast().wallpaperId, 1000);
        QCOMPARE(after, before);
        // One for the unrelated adding and none for the operation that failed.
        QCOMPARE(posted.count(), 1);
    }

    // Closing (the program quits) does not wait for a long change to end: it
    // stops at its next statement and rolls back whole.
    void closingStopsTheChangeUnderWay()
    {
        StoreFixture store;
        QList<ZarnRemoteFavorite> many;
        // So many records that the merge is still running when the polling below notices it.
        for (qint64 id = 1; id <= 200000; ++id) many.push_back(remote(id, at(1), at(2)));
        QCoro::Task<> merging = store.actor().merge(many, kUser);
        // Waits until the merge holds the write lock. Closing earlier might stop a change that has
        // not begun, and then the rollback would not be tested.
        QTRY_VERIFY_WITH_TIMEOUT(!store.canBeginWriting(), 60000);
        store.actor().close();
        try {
            Platform::waitFor(std::move(merging));
            QFAIL("the change went on to its end");
        } catch (const FavoriteStoreError& error) {
            // The change must end with an error that names the closing, rather than appear to have
            // succeeded.
            QVERIFY2(error.describe().contains(QStringLiteral("closing")), qPrintable(error.describe()));
        }
        // Read through the test's own connection: none of the records inserted before the stop may
        // have been committed.
        QVERIFY(store.records().isEmpty());
    }

    // The action runs inside the transaction: its failure leaves nothing
    // behind, so what it records (the full-upload mark) never disagrees
    // with a committed change.
    void failingBeforeCommitActionRollsBack_data()
    {
        QTest::addColumn<QList<ZarnFavorite>>("seeds");
        QTest::addColumn<Operation>("operation");
        // Throws a type other than FavoriteStoreError, so the test can tell that the action's own
        // exception reaches the caller unchanged.
        const auto refuse = [] { throw Platform::SimpleError(QStringLiteral("no")); };
        QTest::newRow("import") << QList<ZarnFavorite>{}
                                << returning<int>([refuse](FavoriteDataActor& actor) {
                                       return actor.importLegacyFavorites({{.wallpaperId = 5, .createdAt = at(1)}}, kUser,
                                                                          refuse);
                                   });
        // Two records, so that a hand-over undone for just one of them would show.
        QTest::newRow("hand-over") << QList<ZarnFavorite>{record(7, std::nullopt, at(1), at(2)), record(8, std::nullopt, at(1), at(2))}
                                   << returning<bool>([refuse](FavoriteDataActor& actor) {
                                          return actor.assignUserIdIfNeeded(kUser, refuse);
                                      });
    }

    void failingBeforeCommitActionRollsBack()
    {
        QFETCH(QList<ZarnFavorite>, seeds);
        QFETCH(Operation, operation);
        StoreFixture store;
        store.seed(seeds);
        const QList<ZarnFavorite> before = store.records();
        NotificationCount posted;
        QVERIFY_THROWS_EXCEPTION(Platform::SimpleError, Platform::waitFor(operation(store.actor())));
        QCOMPARE(store.records(), before);
        // A notification here would announce a change that was rolled back.
        QCOMPARE(posted.count(), 0);
    }

    // Owners and thumbnails are bound values: quotes and SQL text are stored
    // and found as they are, and match nothing else.
    void textIsStoredAsPlainValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << QStringLiteral("o'brien");
        // Pasted into a condition, this would make it true for every row, and the owner queries
        // would return the seeded records as well.
        QTest::newRow("injection") << QStringLiteral("x' OR '1'='1");
        QTest::newRow("statement") << QStringLiteral("'); DROP TABLE favorites; --");
        // In SQL, double quotes mark a name, so pasted text would be read as the column itself and
        // compared with its own value.
        QTest::newRow("double quotes") << QStringLiteral("\"userId\"");
        // Tells an owner whose name is the word from a record without an owner.
        QTest::newRow("the word NULL") << QStringLiteral("NULL");
        QTest::newRow("empty") << QStringLiteral("");
        // Both are wildcards for LIKE; a lookup by pattern instead of equality would match other
        // owners.
        QTest::newRow("percent and underscore") << QStringLiteral("%_%");
    }
    void textIsStoredAsPlainValues()
    {
        QFETCH(QString, text);
        StoreFixture store;
        store.seed({record(1, kUser, at(1), at(2)), record(1, std::nullopt, at(1), at(2))});
        // The text is used as the thumbnail and as the owner, so it passes through both the insert
        // and the conditions of the queries below.
        Platform::waitFor(store.actor().addFavorite(7, text, text));
        const auto found = Platform::waitFor(store.actor().getFavorite(7, text));
        QVERIFY(found);
        QCOMPARE(found->userId, text);
        QCOMPARE(found->wallpaperMediumThumbnail, text);
        // Each of the three owners finds exactly one record, so the text matches neither the named
        // user nor the missing owner.
        QCOMPARE(Platform::waitFor(store.actor().getFavorites(true, text)).size(), 1);
        QCOMPARE(Platform::waitFor(store.actor().getFavorites(true, kUser)).size(), 1);
        QCOMPARE(Platform::waitFor(store.actor().getFavorites(true, std::nullopt)).size(), 1);
        QVERIFY(!Platform::waitFor(store.actor().isFavorite(7, std::nullopt)));
        // The two seeded records and the added one: the table is still there with its contents.
        QCOMPARE(store.records().size(), 3);
    }

    void inMemoryStores()
    {
        // Adding through the preview and looking through both shows that the two in-memory
        // containers are separate databases.
        FavoriteDataActor preview(DataProvider::preview().container());
        FavoriteDataActor watch(DataProvider::watch().container());
        QVERIFY(DataProvider::preview().container()->isStoredInMemoryOnly());
        Platform::waitFor(preview.addFavorite(1, QStringLiteral("t"), kUser));
        QVERIFY(Platform::waitFor(preview.isFavorite(1, kUser)));
        QVERIFY(!Platform::waitFor(watch.isFavorite(1, kUser)));
        QCOMPARE(DataProvider::preview().name(), QStringLiteral("PreviewApp"));
        QCOMPARE(DataProvider::watch().name(), QStringLiteral("WatchApp"));
    }

    // The program's store outlives its process, and another process reads it
    // while this one's worker holds a write transaction open.
    void storeSurvivesTheProcessAndIsReadWhileWritten()
    {
        // The child writes the record and exits before this process reads the store, so finding it
        // below means it came from the file.
        const ZarnTest::ProbeRun written = runProbe({QStringLiteral("add"), QStringLiteral("42"), kUser, QStringLiteral("t42")});
        QVERIFY2(written.exitCode == 0, written.standardError.constData());
        QCOMPARE(DataProvider::main().name(), QStringLiteral("MainApp"));
        // Confirms that this process and the child use one file; otherwise the checks on shared
        // contents would say nothing.
        QCOMPARE(DataProvider::main().container()->path(), environment_.dataHome() + QStringLiteral("/zarn/default.store"));
        FavoriteDataActor& actor = FavoriteDataActor::shared();
        QVERIFY(Platform::waitFor(actor.isFavorite(42, kUser)));

        ZarnTest::ProbeRun duringWrite;
        // The action runs inside the transaction, and runProbe() returns when the child is done,
        // so the write transaction stays open for the child's whole run. Under WAL a reader is not
        // blocked by it and sees the last committed state. `duringWrite` is filled by the action
        // and may be read once the import has ended.
        const auto inserted = Platform::waitFor(actor.importLegacyFavorites(
            {{.wallpaperId = 43, .mediumThumbnail = QStringLiteral("t43"), .createdAt = at(1)}}, kUser,
            [&] { duringWrite = runProbe({QStringLiteral("list"), kUser}); }));
        QCOMPARE(inserted, 1);
        QVERIFY2(duringWrite.exitCode == 0, duringWrite.standardError.constData());
        const QJsonArray seen = duringWrite.report.value(QStringLiteral("favorites")).toArray();
        QCOMPARE(seen.size(), 1);  // the committed record, not the one being written
        QCOMPARE(seen.at(0).toObject().value(QStringLiteral("wallpaperId")).toInteger(), 42);

        // After the commit a new process sees both 42 and 43.
        const ZarnTest::ProbeRun afterwards = runProbe({QStringLiteral("list"), kUser});
        QCOMPARE(afterwards.report.value(QStringLiteral("favorites")).toArray().size(), 2);
    }

    // A store file the program cannot use, found when it opens or at the
    // first read: kept aside with its journal, the reason in the log, a fresh
    // store in its place that the operation then uses.
    void unusableStoreIsKeptAside_data()
    {
        // Names a fault of plantFault(); the second column is text that must appear in the logged
        // error.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated file") << "truncated" << "database disk image is malformed";
        QTest::newRow("random bytes") << "random" << "file is not a database";
        QTest::newRow("a folder in its place") << "folder" << "not a file";
        QTest::newRow("newer schema") << "newer" << "schema version 2, newer than 1";
    }
    void unusableStoreIsKeptAside()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("zarn/default.store"));
        const QByteArray planted = plantFault(path, fault);
        // Planting some of the faults opens stores itself, so whatever that logged is dropped
        // before the messages are counted.
        log_->clear();
        int replaced = 0;
        FavoriteDataActor actor(openedOnFirstUse(path, replaced));
        // The first read opens the store, finds it unusable, replaces it and answers from the
        // fresh one: an empty list and no exception.
        QVERIFY(Platform::waitFor(actor.getFavorites(true, kUser)).isEmpty());
        QCOMPARE(replaced, 1);
        QCOMPARE(actor.storeGeneration(), quint64(1));

        const QStringList kept = keptAside(path);
        QCOMPARE(kept.size(), 1);
        if (fault == QStringLiteral("folder")) {
            QVERIFY(QFileInfo(kept.first()).isDir());
        } else {
            // Identical bytes mean that nothing was written to the bad file before it was moved.
            QCOMPARE(readAll(kept.first()), planted);
        }
        const QStringList errors = log_->messages(Platform::LogFlag::error, QStringLiteral("ModelContainer"));
        // A single error has to carry everything a reader of the log needs: that the store is
        // unusable, why, and where the old one went.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("cannot be used")) && errors.first().contains(reason) &&
                     errors.first().contains(kept.first()),
                 qPrintable(errors.first()));

        // The fresh store works and stays.
        Platform::waitFor(actor.addFavorite(5, QStringLiteral("t5"), kUser));
        // Opens the result once more through a new container. The fresh store must be accepted as
        // it is, so the record is found and no second copy is kept aside.
        FavoriteDataActor reopened(ModelContainer::onDisk(path));
        QCOMPARE(Platform::waitFor(reopened.getFavorites(true, kUser)).size(), 1);
        QCOMPARE(keptAside(path).size(), 1);
    }

    // Damaged pages that SQLite meets only when it reads them: the operation
    // that meets them runs again on a fresh store, and a connection made
    // before moves to the fresh store too.
    void corruptionFoundAfterOpen()
    {
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("zarn/default.store"));
        int replaced = 0;
        const std::shared_ptr<ModelContainer> container = ModelContainer::onDisk(path, [&] { ++replaced; });
        {
            FavoriteDataActor writer(container);
            QList<LegacyFavoriteSnapshot> snapshots;
            // 400 thumbnails of 200 characters are about 80000 bytes, which takes the file well
            // past the 8 pages, 32768 bytes, required below.
            for (qint64 id = 1; id <= 400; ++id)
                snapshots.push_back({.wallpaperId = id, .mediumThumbnail = QString(200, QLatin1Char('t')), .createdAt = at(id)});
            QCOMPARE(Platform::waitFor(writer.importLegacyFavorites(snapshots, kUser, {})), 400);
        }
        // Reading here makes this actor connect to the store while it is still good, so that it
        // holds an old connection when the store is replaced.
        FavoriteDataActor earlier(container);
        QVERIFY(Platform::waitFor(earlier.isFavorite(400, kUser)));
        // The pages of the table, past the schema's, become junk.
        {
            QSqlDatabase checkpoint = container->connect(QStringLiteral("checkpoint"));
            // Moves everything from the journal into the main file and empties the journal.
            // Otherwise later reads could take good pages from the journal and not meet the
            // damage.
            QVERIFY(QSqlQuery(checkpoint).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            // The handle goes out of scope with the block, so the name can be removed right after
            // it.
            checkpoint.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("checkpoint"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        // The first two pages, 8192 bytes, stay intact, so the file still opens and its schema can
        // be read. From there to the end it is overwritten without changing its size.
        QVERIFY(file.seek(2 * 4096));
        file.write(QByteArray(file.size() - 2 * 4096, '\xff'));
        file.close();
        log_->clear();

        FavoriteDataActor reader(container);
        // This read meets the damage, and the caller sees an empty list from the fresh store
        // instead of the error.
        QVERIFY(Platform::waitFor(reader.getFavorites(true, kUser)).isEmpty());
        QCOMPARE(replaced, 1);
        QCOMPARE(keptAside(path).size(), 1);
        QVERIFY(log_->messages(Platform::LogFlag::error, QStringLiteral("ModelContainer"))
                    .first()
                    .contains(QStringLiteral("database disk image is malformed")));
        Platform::waitFor(reader.addFavorite(7, QStringLiteral("t7"), kUser));
        // The older actor finds the one record just added and not its former 400, so it has moved
        // to the fresh store, and without replacing it a second time.
        QCOMPARE(Platform::waitFor(earlier.getFavorites(true, kUser)).size(), 1);
        QCOMPARE(replaced, 1);
    }

    // Damage reported by a connection to a store already replaced (its
    // statement began before another connection replaced the store) leaves
    // the fresh store alone: the store is replaced once and the operation
    // runs again there.
    void damageFromAReplacedStoreReplacesOnce()
    {
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("zarn/default.store"));
        int replaced = 0;
        const std::shared_ptr<ModelContainer> container = ModelContainer::onDisk(path, [&] { ++replaced; });
        FavoriteDataActor late(container);
        // Makes this actor connect to the first store, the one that is about to be replaced
        // underneath it.
        QVERIFY(Platform::waitFor(late.getFavorites(true, kUser)).isEmpty());
        const FavoriteStoreError damage(QStringLiteral("Cannot read the favourites"),
                                        QStringLiteral("database disk image is malformed"), true);
        bool reported = false;
        // On the late connection, inside its transaction: another connection
        // replaces the store, then this one reports the damage it met.
        const std::function<void()> replacedMeanwhile = [&] {
            // The operation runs twice, and so does this action. The first run replaces the store
            // and throws; the second returns at once, so that the import can commit.
            if (std::exchange(reported, true)) return;
            // Passing the current generation makes this replacement count. The error thrown next
            // then comes from a connection that still belongs to the generation before.
            container->replaceDamaged(container->generation(), damage);
            throw damage;
        };
        QList<LegacyFavoriteSnapshot> snapshots;
        for (qint64 id = 1; id <= 3; ++id) snapshots.push_back({.wallpaperId = id, .createdAt = at(id)});
        // All three are inserted by the second run; what the first run wrote went to the store
        // that was set aside.
        QCOMPARE(Platform::waitFor(late.importLegacyFavorites(snapshots, kUser, replacedMeanwhile)), 3);
        QVERIFY(reported);
        // A second replacement would also discard the fresh store, and two copies would then be
        // kept aside.
        QCOMPARE(replaced, 1);
        QCOMPARE(keptAside(path).size(), 1);
        // Opened by path through a new container, which shows that the records are in the store
        // now in place and not in the copy kept aside.
        FavoriteDataActor reopened(ModelContainer::onDisk(path));
        QCOMPARE(Platform::waitFor(reopened.getFavorites(true, kUser)).size(), 3);
    }

    // Where not even a fresh store can be made, an operation fails with the
    // reason, a good store is left as it is, and once the disk can be written
    // again the next operation works.
    void noStoreCanBeMade_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("isKeptAside");
        QTest::newRow("full disk, no store yet") << "full" << "database or disk is full" << false;
        // A good store on a full disk fails with a different SQLite message. It is not damage, so
        // the store must not be moved aside.
        QTest::newRow("full disk under a good store") << "full-good" << "disk I/O error" << false;
        // The one case with a copy kept aside: the bad file is moved, and then there is no room
        // for the fresh store.
        QTest::newRow("random bytes on a full disk") << "full-random" << "database or disk is full" << true;
        QTest::newRow("read-only folder") << "read-only" << "Cannot make the folder" << false;
        QTest::newRow("container folder is a file") << "folder-file" << "Cannot make the folder" << false;
    }
    void noStoreCanBeMade()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(bool, isKeptAside);
        // A small file system of 256 KiB that the test can fill or make read-only without touching
        // the real disk. Where it cannot be mounted the test is skipped.
        ZarnTest::TinyTmpfs disk(256 * 1024);
        if (!disk.isMounted()) QSKIP(qPrintable(disk.failure()));
        const QString path = disk.path() + QStringLiteral("/zarn/default.store");
        if (fault == QStringLiteral("full")) {
            // The folder is made while there is still room, so that the failure comes from making
            // the store itself.
            QVERIFY(QDir().mkpath(disk.path() + QStringLiteral("/zarn")));
        } else if (fault == QStringLiteral("full-good")) {
            // The writer ends with this branch, so its record is in the store and its connection
            // gone before the disk is filled.
            FavoriteDataActor writer(ModelContainer::onDisk(path));
            Platform::waitFor(writer.addFavorite(1, QStringLiteral("t1"), kUser));
        } else if (fault == QStringLiteral("full-random")) {
            plantFault(path, QStringLiteral("random"));
        } else if (fault == QStringLiteral("folder-file")) {
            QFile file(disk.path() + QStringLiteral("/zarn"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Taken after planting and before the disk is filled or locked, so it is the state that
        // must survive the failed operation.
        const QByteArray before = readAll(path);
        // The prefix covers the three faults "full", "full-good" and "full-random". The read-only
        // state is likewise set last, after everything that has to be written.
        if (fault.startsWith(QStringLiteral("full"))) QVERIFY(disk.fill());
        if (fault == QStringLiteral("read-only")) QVERIFY2(disk.setReadOnly(true), qPrintable(disk.failure()));

        int replaced = 0;
        FavoriteDataActor actor(openedOnFirstUse(path, replaced));
        // A flag, checked after the block, catches the case in which the read succeeds although it
        // should not.
        bool failed = false;
        try {
            Platform::waitFor(actor.getFavorites(true, kUser));
        } catch (const FavoriteStoreError& error) {
            failed = true;
            QVERIFY2(error.describe().contains(reason), qPrintable(error.describe()));
            // A full disk reads in the user's words; SQLite's stay in the description for the log.
            const bool full = reason == QStringLiteral("database or disk is full");
            // Only SQLite's own "full" message counts as a full disk; the I/O error on the good
            // store does not, although the disk is full there too.
            QCOMPARE(error.isDiskFull(), full);
            if (full)
                QCOMPARE(error.localizedDescription(),
                         QStringLiteral("Your favourites cannot be saved because the disk is full. "
                                        "Free up some space and try again."));
        }
        QVERIFY(failed);
        QCOMPARE(keptAside(path).size(), isKeptAside ? 1 : 0);
        // Left out for the store that was moved, since its bytes are no longer at this path.
        if (!isKeptAside && fault != QStringLiteral("folder-file")) QCOMPARE(readAll(path), before);

        disk.freeSpace();
        if (fault == QStringLiteral("read-only")) QVERIFY(disk.setReadOnly(false));
        if (fault == QStringLiteral("folder-file")) QVERIFY(QFile::remove(disk.path() + QStringLiteral("/zarn")));
        // The same actor is used again: its earlier failure must not stick. The good store still
        // has its one record, the other cases start empty.
        QCOMPARE(Platform::waitFor(actor.getFavorites(true, kUser)).size(), fault == QStringLiteral("full-good") ? 1 : 0);
        // Counted over both attempts: the failed one and the one that worked add up to a single
        // replacement for the random bytes.
        QCOMPARE(replaced, isKeptAside ? 1 : 0);
    }

    // The program's store (a process of its own, set up as the program is):
    // a store of random bytes leaves the process running, is kept aside, is
    // logged in zarn's log, and every sync anchor goes, so that the next
    // sync pulls and pushes everything.
    void theProgramReplacesAnUnusableStore()
    {
        QTemporaryDir data;
        const QString store = data.filePath(QStringLiteral("zarn/default.store"));
        const QByteArray planted = plantFault(store, QStringLiteral("random"));
        Platform::UserDefaults* group = Platform::UserDefaults::suite(QStringLiteral("group.com.tavelorn.zarn"));
        QVERIFY(group);
        // Six dates, three kinds for two users. Clearing them for the user given to the probe
        // alone would leave kOtherUser's behind and fail the last check.
        FavoriteSyncState anchors(group);
        for (ZarnUserSettingsEntry entry : {ZarnUserSettingsEntry::favoritesLastSyncAt, ZarnUserSettingsEntry::favoritesServerSyncAt,
                                            ZarnUserSettingsEntry::favoritesFullUploadAt}) {
            anchors.setDate(at(0), entry, kUser);
            anchors.setDate(at(0), entry, kOtherUser);
        }

        QProcessEnvironment environment = environment_.processEnvironment();
        // Only the data folder is changed, so the child opens the planted store but shares the
        // rest of the environment, the user defaults included.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const ZarnTest::ProbeRun run = runProbe({QStringLiteral("list"), kUser}, environment);
        // Finishing, ending normally and the exit code are checked apart, so a hang, a crash and a
        // reported error can be told from each other.
        QVERIFY(run.finished);
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        QVERIFY(run.report.value(QStringLiteral("favorites")).toArray().isEmpty());
        const QStringList kept = keptAside(store);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(kept.first()), planted);

        // The replacement happened in the child, so it cannot appear in this process's log
        // capture; the child's log file is read instead.
        QDir logs(data.filePath(QStringLiteral("zarn/logs")));
        const QStringList files = logs.entryList({QStringLiteral("zarn-*.log")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString log = ZarnTest::readTextFile(logs.filePath(files.first()));
        // Switching to WAL is the step at which random bytes are refused, and the log must name
        // that step, SQLite's reason and the copy's path.
        QVERIFY2(log.contains(QStringLiteral("cannot be used (Cannot switch the favourites store to WAL: file is not a database")) &&
                     log.contains(kept.first()),
                 qPrintable(log));

        // Another process changed these settings; without this the checks might see the dates that
        // this process wrote itself.
        group->synchronize();
        for (ZarnUserSettingsEntry entry : {ZarnUserSettingsEntry::favoritesLastSyncAt, ZarnUserSettingsEntry::favoritesServerSyncAt,
                                            ZarnUserSettingsEntry::favoritesFullUploadAt})
            QVERIFY(anchors.storedDates(entry).isEmpty());
    }
};

// QtTest calls the private slots in turn, running each test with a matching _data slot once for
// every row. The generated .moc file is included after the class because a class with Q_OBJECT
// defined in a .cpp file needs its meta-object code in the same unit.
ZARN_TEST_GUILESS_MAIN(FavoriteStoreTest)
#include "tst_FavoriteStore.moc"
