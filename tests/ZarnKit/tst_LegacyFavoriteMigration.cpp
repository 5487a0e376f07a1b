// The legacy favourites recovery over a fake legacy cloud store (none runs on
// this platform), importing into a real favourites store, with its completion
// record in a settings suite.
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/SettingsEntries.h"
#include "ZarnKit/Storage/Sync/LegacyFavoriteMigration.h"

#include "Velmora/App.h"
#include "Velmora/PersistStoreEntry.h"

#include "Platform/Await.h"

#include "ZarnKit/AppConfig.h"

#include "tests/support/FakeLegacyCloudStore.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

using namespace ZarnKit;
using Platform::LegacyCloudError;
using Platform::LegacyCloudRecord;
using Platform::LogFlag;
using ZarnTest::FakeLegacyCloudStore;

namespace {

// One settings entry holds a map with a key for each completed step, such as "local" or
// "cloud|icloud-user|alice", and the completion date as its value.
const QString kCompletionKey = Velmora::settingsKey(ZarnUserSettingsEntry::favoritesRecoveryCompleted);
const QString kAlice = QStringLiteral("alice");

// A successful answer of the fake store. The defaults describe a last page: nothing deleted, no
// token to continue from and nothing more to come.
FakeLegacyCloudStore::Page page(QList<LegacyCloudRecord> records, QStringList deletions = {},
                                std::optional<QByteArray> token = std::nullopt, bool moreComing = false)
{
    return {.changes = {.records = std::move(records), .deletions = std::move(deletions), .token = std::move(token),
                        .moreComing = moreComing}};
}

// An answer that fails with the given cloud error code instead of returning changes.
FakeLegacyCloudStore::Page failing(int code)
{
    return {.failure = LegacyCloudError(code, QStringLiteral("error %1").arg(code))};
}

// A record for wallpaper 9 that has only the payloads given here. A null payload leaves the field
// out, which is not the same case as a payload that is present but empty, such as "{}".
LegacyCloudRecord withPayloads(std::optional<QByteArray> zarn, std::optional<QByteArray> plain, bool isDeleted = false)
{
    LegacyCloudRecord record = FakeLegacyCloudStore::favorite(QStringLiteral("r"), 9, isDeleted, {});
    if (zarn) record.fields.insert(QStringLiteral("zarnWallpaperPayload"), *zarn);
    if (plain) record.fields.insert(QStringLiteral("wallpaperPayload"), *plain);
    return record;
}

}  // namespace

// These two let records and optional error kinds be used as test data columns.
Q_DECLARE_METATYPE(Platform::LegacyCloudRecord)
Q_DECLARE_METATYPE(std::optional<LegacyFavoriteMigrationError::Kind>)

class LegacyFavoriteMigrationTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    // The import closure made in init() reads this member when it is called, so the store has to
    // exist whenever a recovery runs.
    std::unique_ptr<FavoriteDataActor> store_;
    // Shared with the source inside migration_, so a test can set pages, identities and hooks
    // after init() and still read the counts afterwards.
    std::shared_ptr<FakeLegacyCloudStore> cloud_;
    // Borrowed from the settings code and not deleted here.
    Platform::UserDefaults* defaults_ = nullptr;
    std::unique_ptr<LegacyFavoriteMigration> migration_;
    // Counts calls of the third callback handed to recoverCloudFavorites(); init() sets it back to
    // 0.
    int commits_ = 0;
    // Not reset between tests, so that each one gets a settings suite of its own name.
    int suites_ = 0;

    // Runs one recovery to its end and returns the number of imported rows. validate is called
    // around the import and stops the recovery by throwing; by default it accepts. Exceptions pass
    // through to the test.
    int recover(std::optional<QString> userId, std::function<void()> validate = [] {},
                Platform::CancellationToken token = {})
    {
        return Platform::waitFor(
            migration_->recoverCloudFavorites(std::move(userId), std::move(validate), [this] { ++commits_; }, token));
    }
    bool needsRecovery(std::optional<QString> userId)
    {
        return Platform::waitFor(migration_->needsCloudRecovery(std::move(userId)));
    }
    // Soft-deleted rows are included, as the deleted record 103 in the first test shows. The ids
    // are sorted so that comparisons do not depend on the order of the rows.
    QList<qint64> stored(std::optional<QString> userId = kAlice)
    {
        QList<qint64> ids;
        for (const auto& row : Platform::waitFor(store_->getFavorites(true, std::move(userId)))) ids << row.wallpaperId;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // A missing entry, or one that is not a map, reads as an empty map.
    QVariantMap completionRecord() const { return defaults_->object(kCompletionKey).toMap(); }

private slots:
    void initTestCase()
    {
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        log_ = ZarnTest::LogCapture::install();
    }

    // Every test and data row gets an empty store, a new fake cloud and an unused settings suite,
    // so no completion record carries over from the test before.
    void init()
    {
        store_ = std::make_unique<FavoriteDataActor>(ModelContainer::inMemory(QStringLiteral("migration")));
        cloud_ = std::make_shared<FakeLegacyCloudStore>();
        // Numbered names, migration-test-1, migration-test-2 and so on, keep the suites apart
        // within one run.
        defaults_ = Platform::UserDefaults::suite(QStringLiteral("migration-test-%1").arg(++suites_));
        migration_ = std::make_unique<LegacyFavoriteMigration>(
            [this](QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId, std::function<void()> before) {
                return store_->importLegacyFavorites(std::move(snapshots), std::move(userId), std::move(before));
            },
            CloudKitLegacyFavoriteSource::over(cloud_), [] { return QList<LegacyFavoriteSnapshot>{}; },
            LegacyFavoriteMigration::completionReader(defaults_), LegacyFavoriteMigration::completionWriter(defaults_));
        commits_ = 0;
        log_->clear();
    }

    // Every page is read with the previous page's token; later pages replace
    // and delete what earlier ones brought.
    void readsEveryPageWithItsDeletions()
    {
        // A record of another type in the same zone. It has to be passed over, so 300 must not
        // appear among the stored ids.
        LegacyCloudRecord note = FakeLegacyCloudStore::favorite(QStringLiteral("n"), 300, false);
        note.recordType = QStringLiteral("Note");
        LegacyCloudRecord changed = FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false);
        changed.fields.insert(QStringLiteral("zarnWallpaperPayload"), QByteArray("{\"mediumThumbnail\":\"https://img/new\"}"));
        // After page 1 the records are a and b. Page 2 replaces a, adds c and removes b. Page 3
        // brings d and deletes it at once, and the deletion wins. That leaves a and c, wallpapers
        // 101 and 103.
        cloud_->pages = {
            page({FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false),
                  FakeLegacyCloudStore::favorite(QStringLiteral("b"), 102, false), note},
                 {QStringLiteral("c")}, "t1", true),
            // "b" changed in page 1 and deleted here; "c" deleted in page 1 and made again here.
            page({changed, FakeLegacyCloudStore::favorite(QStringLiteral("c"), 103, true, {})}, {QStringLiteral("b")}, "t2",
                 true),
            page({FakeLegacyCloudStore::favorite(QStringLiteral("d"), 104, false)}, {QStringLiteral("d")}, "t3", false),
        };
        // The soft-deleted c counts as imported, so the result is 2 and not 1.
        QCOMPARE(recover(kAlice), 2);
        // The first request has no token. "t3" is never sent, because page 3 says that nothing
        // more is coming.
        QCOMPARE(cloud_->tokens, (QList<std::optional<QByteArray>>{std::nullopt, QByteArray("t1"), QByteArray("t2")}));
        QCOMPARE(cloud_->zones, QStringList(3, QStringLiteral("FavoritesZone")));
        QCOMPARE(stored(), (QList<qint64>{101, 103}));
        const auto a = Platform::waitFor(store_->getFavorite(101, kAlice));
        QCOMPARE(a->wallpaperMediumThumbnail, QStringLiteral("https://img/new"));
        // The import uses the creation date for both times.
        QCOMPARE(a->updatedAt, a->createdAt);
        // A deleted favourite is kept as a soft-deleted row, and may lack a thumbnail.
        const auto c = Platform::waitFor(store_->getFavorite(103, kAlice));
        QVERIFY(c->isSoftDeleted);
        QCOMPARE(c->wallpaperMediumThumbnail, QString());
        // Called once for the whole recovery, not for each page or row.
        QCOMPARE(commits_, 1);
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("LegacyFavoriteMigration")),
                 QStringList{QStringLiteral("Legacy iCloud favorites recovery completed, imported 2 records")});

        // Recorded for this identity and user only.
        QVERIFY(completionRecord().value(QStringLiteral("cloud|icloud-user|alice")).typeId() == QMetaType::QDateTime);
        QVERIFY(!needsRecovery(kAlice));
        QVERIFY(needsRecovery(std::nullopt));
        // A completed recovery returns 0 without asking the cloud again: the fetch count stays at
        // the three pages read before.
        QCOMPARE(recover(kAlice), 0);
        QCOMPARE(cloud_->fetches, 3);
    }

    // Rows for converting one record: first how the thumbnail is chosen, then which records are
    // refused and with which kind of error.
    void convertsALegacyRecord_data()
    {
        QTest::addColumn<LegacyCloudRecord>("record");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<std::optional<LegacyFavoriteMigrationError::Kind>>("failure");
        using Kind = LegacyFavoriteMigrationError::Kind;
        // Typed, because a bare std::nullopt would not fit the type of the column.
        const auto none = std::optional<Kind>();
        // The size counts before the source: a medium thumbnail in either payload wins over a
        // small one. Between two of the same size, zarnWallpaperPayload wins over
        // wallpaperPayload.
        QTest::newRow("medium of the second over small of the first")
            << withPayloads("{\"smallThumbnail\":\"s1\"}", "{\"mediumThumbnail\":\"m2\"}") << "m2" << none;
        QTest::newRow("medium of the first first")
            << withPayloads("{\"mediumThumbnail\":\"m1\"}", "{\"mediumThumbnail\":\"m2\"}") << "m1" << none;
        // An empty string counts as no thumbnail, so the search goes on to the small one.
        QTest::newRow("small when no medium")
            << withPayloads("{\"mediumThumbnail\":\"\",\"smallThumbnail\":\"s1\"}", "{}") << "s1" << none;
        QTest::newRow("snake case") << withPayloads("{\"medium_thumbnail\":\"m1\"}", std::nullopt) << "m1" << none;
        // A number where text is expected spoils that whole payload but not the record. Unknown
        // fields, like "extra" in the second payload, do no harm.
        QTest::newRow("a payload that does not decode is skipped")
            << withPayloads("{\"mediumThumbnail\":5}", "{\"small_thumbnail\":\"s2\",\"extra\":[1]}") << "s2" << none;
        QTest::newRow("bytes that are not JSON") << withPayloads("not json", "{\"mediumThumbnail\":\"m2\"}") << "m2" << none;
        // The text would decode to m1, but a payload is read only when its value is stored as
        // bytes, so the second one is used.
        LegacyCloudRecord textPayload = withPayloads(std::nullopt, "{\"mediumThumbnail\":\"m2\"}");
        textPayload.fields.insert(QStringLiteral("zarnWallpaperPayload"), QStringLiteral("{\"mediumThumbnail\":\"m1\"}"));
        QTest::newRow("a payload that is not bytes is skipped") << textPayload << "m2" << none;
        // Only a live favourite needs a thumbnail; a deleted one converts with an empty text.
        QTest::newRow("deleted without payloads") << withPayloads(std::nullopt, std::nullopt, true) << "" << none;
        QTest::newRow("live without payloads")
            << withPayloads(std::nullopt, std::nullopt) << "" << std::optional(Kind::missingThumbnail);
        // A payload that decodes but has only empty thumbnails is treated like no payload at all.
        QTest::newRow("live with empty thumbnails")
            << withPayloads("{\"mediumThumbnail\":\"\",\"smallThumbnail\":\"\"}", std::nullopt) << ""
            << std::optional(Kind::missingThumbnail);
        // Starts from a record that converts and spoils one field, so the refusal can come only
        // from that field. A null value removes the field.
        const auto invalid = [](const QString& field, std::optional<Platform::LegacyCloudValue> value) {
            LegacyCloudRecord record = FakeLegacyCloudStore::favorite(QStringLiteral("r"), 9, false);
            if (value) record.fields.insert(field, *value);
            else record.fields.remove(field);
            return record;
        };
        // Types are checked strictly and not converted: 9.0 is no wallpaperID although it equals
        // 9, the number 1 is no isDeleted, and a date written as text is no date. The id must also
        // be greater than 0.
        for (const auto& [name, record] : QList<std::pair<const char*, LegacyCloudRecord>>{
                 {"wallpaperID 0", invalid(QStringLiteral("wallpaperID"), qint64(0))},
                 {"negative wallpaperID", invalid(QStringLiteral("wallpaperID"), qint64(-4))},
                 {"wallpaperID a double", invalid(QStringLiteral("wallpaperID"), 9.0)},
                 {"no wallpaperID", invalid(QStringLiteral("wallpaperID"), std::nullopt)},
                 {"no creation date", invalid(QStringLiteral("favoriteCreatedAt"), std::nullopt)},
                 {"creation date a text", invalid(QStringLiteral("favoriteCreatedAt"), QStringLiteral("2020-01-01"))},
                 {"isDeleted a number", invalid(QStringLiteral("isDeleted"), qint64(1))},
                 {"no isDeleted", invalid(QStringLiteral("isDeleted"), std::nullopt)}})
            QTest::newRow(name) << record << "" << std::optional(Kind::invalidRecord);
    }

    void convertsALegacyRecord()
    {
        QFETCH(LegacyCloudRecord, record);
        QFETCH(QString, thumbnail);
        QFETCH(std::optional<LegacyFavoriteMigrationError::Kind>, failure);
        try {
            const LegacyFavoriteSnapshot snapshot = LegacyFavoriteMigration::snapshot(record);
            // Reached only when the conversion succeeded, so a row that expects a failure ends
            // here.
            QVERIFY(!failure);
            // The id 9 and the creation date are those the fake favourite is made with; the
            // expected deletion flag is read from the record itself.
            QCOMPARE(snapshot, (LegacyFavoriteSnapshot{.wallpaperId = 9,
                                                       .mediumThumbnail = thumbnail,
                                                       .createdAt = Platform::Timestamp::fromSecondsSince1970(1'600'000'000),
                                                       .isDeleted = std::get<bool>(record.fields.value("isDeleted"))}));
        } catch (const LegacyFavoriteMigrationError& error) {
            // A row that expects success has no kind here, so an unexpected error fails the
            // comparison.
            QCOMPARE(std::optional(error.kind()), failure);
        }
    }

    // One record that does not convert fails the whole reading: nothing is
    // imported and the recovery stays due.
    void aBadRecordFailsTheRecovery()
    {
        // The first record is good and the second has the id 0, which is refused. The good one
        // must not be stored either, so all records are converted before the import starts.
        cloud_->pages = {page({FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false),
                               FakeLegacyCloudStore::favorite(QStringLiteral("b"), 0, false)})};
        QVERIFY_THROWS_EXCEPTION(LegacyFavoriteMigrationError, recover(kAlice));
        QVERIFY(stored().isEmpty());
        QVERIFY(needsRecovery(kAlice));
    }

    // A zone that does not exist on the first request means that this account has no legacy
    // favourites, which is a finished recovery. The same error after a page was read means that
    // the data is incomplete, and has to fail like other errors.
    void aMissingZoneOnlyOnTheFirstPageMeansNothingToRecover_data()
    {
        QTest::addColumn<QList<FakeLegacyCloudStore::Page>>("pages");
        QTest::addColumn<bool>("completes");
        QTest::newRow("zone not found first") << QList{failing(LegacyCloudError::kZoneNotFound)} << true;
        // Page 1 promises more, so the error comes while reading page 2. Its record 101 must not
        // be stored.
        QTest::newRow("zone not found later")
            << QList{page({FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false)}, {}, "t1", true),
                     failing(LegacyCloudError::kZoneNotFound)}
            << false;
        QTest::newRow("other failure first") << QList{failing(4)} << false;
    }

    void aMissingZoneOnlyOnTheFirstPageMeansNothingToRecover()
    {
        QFETCH(QList<FakeLegacyCloudStore::Page>, pages);
        QFETCH(bool, completes);
        cloud_->pages = pages;
        if (completes) QCOMPARE(recover(std::nullopt), 0);
        else QVERIFY_THROWS_EXCEPTION(LegacyCloudError, recover(std::nullopt));
        // A failed recovery stays due and leaves no key, so it is tried again; a completed one is
        // not.
        QCOMPARE(needsRecovery(std::nullopt), !completes);
        // Without a user the key ends in "__anonymous__", which keeps that completion apart from a
        // named user's.
        QCOMPARE(completionRecord().contains(QStringLiteral("cloud|icloud-user|__anonymous__")), completes);
        QVERIFY(stored(std::nullopt).isEmpty());
        // The callback is not called when the zone is missing, even though the recovery is
        // recorded as completed.
        QCOMPARE(commits_, 0);
    }

    // Covers the points where a recovery can lose its account or user: while reading the cloud,
    // before the import and after it.
    void stopsWhenTheAccountOrUserChanges()
    {
        cloud_->pages = {page({FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false)})};
        // The fake answers with another identity the second time it is asked, so the account
        // differs before and after the reading. The record read belongs to neither for certain and
        // is not imported.
        cloud_->identities = {QStringLiteral("first"), QStringLiteral("second")};
        QCOMPARE(ZarnTest::failureOf<LegacyFavoriteMigrationError>(
                     migration_->recoverCloudFavorites(kAlice, [] {}, [] {})),
                 LegacyFavoriteMigrationError::accountChanged());
        QVERIFY(stored().isEmpty());

        // A user gone before the import: nothing stored. Gone after it: the
        // rows stay, the key is not recorded.
        cloud_->identities = {QStringLiteral("same")};
        // The account stays the same here; it is validate that throws, at its first call, before
        // anything is written.
        QVERIFY_THROWS_EXCEPTION(LegacyFavoriteMigrationError, recover(kAlice, [] {
            throw LegacyFavoriteMigrationError::accountChanged();
        }));
        QVERIFY(stored().isEmpty());
        int checks = 0;
        // The first check, before the import, passes and the second, after it, throws. The row for
        // 101 is already stored by then, but the completion is not recorded, so the recovery stays
        // due.
        QVERIFY_THROWS_EXCEPTION(LegacyFavoriteMigrationError, recover(kAlice, [&checks] {
            if (++checks == 2) throw LegacyFavoriteMigrationError::accountChanged();
        }));
        QCOMPARE(stored(), QList<qint64>{101});
        // Leaving the key out is what allows the next run; recording it too early would hide an
        // unfinished recovery.
        QVERIFY(needsRecovery(kAlice));
        // Run again, it completes and imports nothing twice.
        QCOMPARE(recover(kAlice), 0);
        QVERIFY(!needsRecovery(kAlice));
    }

    // Cancelling takes effect between two pages: the page being fetched is finished, the next is
    // not asked for, and nothing of the first is stored.
    void stopsWhenCancelledBetweenPages()
    {
        Platform::CancellationToken token;
        cloud_->pages = {page({FakeLegacyCloudStore::favorite(QStringLiteral("a"), 101, false)}, {}, "t1", true),
                         page({})};
        // Cancels during the first fetch. The captured token shares its state with the one given
        // to recover(). The closure is kept in onFetch, which the coroutine needs because captures
        // live in the closure and not in the coroutine's own frame.
        cloud_->onFetch = [token](int) -> QCoro::Task<> {
            token.cancel();
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(Platform::CancelledError, recover(kAlice, [] {}, token));
        QCOMPARE(cloud_->fetches, 1);
        QVERIFY(stored().isEmpty());
        QVERIFY(needsRecovery(kAlice));
    }

    // Uses an import that can be made to fail and a counted local source, to see when the local
    // favourites are read and when the step counts as done.
    void theLocalImportRunsOnce()
    {
        int reads = 0;
        bool fails = true;
        LegacyFavoriteMigration migration(
            [&fails](QList<LegacyFavoriteSnapshot>, std::optional<QString>, std::function<void()>) -> QCoro::Task<int> {
                // Stands for a store that cannot write. It throws inside the coroutine, so the
                // error arrives where the task is awaited.
                if (fails) throw Platform::SimpleError(QStringLiteral("disk full"));
                co_return 0;
            },
            CloudKitLegacyFavoriteSource::over(cloud_),
            [&reads] {
                ++reads;
                return QList<LegacyFavoriteSnapshot>{};
            },
            LegacyFavoriteMigration::completionReader(defaults_), LegacyFavoriteMigration::completionWriter(defaults_));
        QVERIFY_THROWS_EXCEPTION(Platform::SimpleError, Platform::waitFor(migration.importLocalFavoritesIfNeeded(kAlice, {})));
        // A failed import must not be recorded, or the local favourites would never be read again.
        QVERIFY(!completionRecord().contains(QStringLiteral("local")));
        fails = false;
        QCOMPARE(Platform::waitFor(migration.importLocalFavoritesIfNeeded(kAlice, {})), 0);
        QVERIFY(completionRecord().contains(QStringLiteral("local")));
        // The key "local" has no user in it, so the run for alice also settles the step for no
        // user.
        QCOMPARE(Platform::waitFor(migration.importLocalFavoritesIfNeeded(std::nullopt, {})), 0);
        // One read for the failed run and one for the successful run; the third call returns
        // before it reads.
        QCOMPARE(reads, 2);
    }

    void aCompletionRecordOfAnotherTypeCountsAsEmpty()
    {
        // A text in place of the map. It is taken as nothing completed, so the recovery is due,
        // and completing it replaces the text with a map of one key.
        defaults_->set(kCompletionKey, QStringLiteral("done"));
        cloud_->pages = {page({})};
        QVERIFY(needsRecovery(kAlice));
        QCOMPARE(recover(kAlice), 0);
        QCOMPARE(completionRecord().keys(), QStringList{QStringLiteral("cloud|icloud-user|alice")});
    }

    // This machine has no legacy cloud account: the recovery completes at
    // once with nothing, and is not tried again.
    void theProgramsSourceCompletesOnceWithNothing()
    {
        LegacyFavoriteMigration migration(
            [this](QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId, std::function<void()> before) {
                return store_->importLegacyFavorites(std::move(snapshots), std::move(userId), std::move(before));
            },
            CloudKitLegacyFavoriteSource::over(Platform::makeLegacyCloudStore()), [] { return QList<LegacyFavoriteSnapshot>{}; },
            LegacyFavoriteMigration::completionReader(defaults_), LegacyFavoriteMigration::completionWriter(defaults_));
        // The first pass finds the recovery due and completes it; the second finds it recorded.
        // Both return 0, so only the need for recovery tells them apart.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(Platform::waitFor(migration.needsCloudRecovery(std::nullopt)), pass == 0);
            QCOMPARE(Platform::waitFor(migration.recoverCloudFavorites(std::nullopt, [] {}, [] {})), 0);
        }
        // One line for two passes: the second returns before it logs a completion.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("LegacyFavoriteMigration")),
                 QStringList{QStringLiteral("Legacy iCloud favorites recovery completed, imported 0 records")});
        QVERIFY(log_->messages(LogFlag::error).isEmpty());
        QVERIFY(stored(std::nullopt).isEmpty());
    }
};

// As the class with Q_OBJECT is defined in this source file, its moc include has to follow it.
ZARN_TEST_MAIN(LegacyFavoriteMigrationTest)
#include "tst_LegacyFavoriteMigration.moc"
