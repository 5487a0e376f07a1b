// The favourites synchroniser against the local catalogue server and the local
// identity service, a signed-in test user and favourites stores on disk: two
// stores in two data folders stand for two machines of the same user.
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/ContentIdentity.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/FavoriteStoreError.h"
#include "ZarnKit/SettingsEntries.h"
#include "ZarnKit/Storage/Sync/FavoriteSyncActor.h"

#include "CatalogueServer.h"

#include "Velmora/PersistStoreEntry.h"

#include "Platform/ApplicationLifetime.h"
#include "Platform/Await.h"

#include "tests/support/FakeLegacyCloudStore.h"
#include "tests/support/FavoritesServers.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SwitchableReachability.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using Platform::Timestamp;
using ZarnTest::FakeLegacyCloudStore;
using Reachability = QNetworkInformation::Reachability;
using std::chrono::minutes;

namespace {

const QString kPath = QStringLiteral("/v3/users/favorites");
const QString kAlice = QStringLiteral("alice");
const QString kSyncFile = QStringLiteral("FavoriteSyncActor");

// The debounce's waits, ended when the test says.
class ManualSleeps {
public:
    QList<std::chrono::milliseconds> requested;

    FavoriteSyncActor::Sleep sleep()
    {
        return [this](std::chrono::milliseconds duration, Platform::CancellationToken token) {
            requested << duration;
            // Ended by elapse() or by the caller's token, long before this.
            Platform::CancellationToken wait;
            Platform::CancellationState* ends = wait.state();
            QObject::connect(token.state(), &Platform::CancellationState::cancelled, ends,
                             [ends] { ends->cancel(); });
            if (token.isCancelled()) wait.cancel();
            waits_ << wait;
            return Platform::sleepFor(std::chrono::hours(1), wait);
        };
    }
    // Every wait so far ends.
    void elapse()
    {
        const QList<Platform::CancellationToken> waits = std::exchange(waits_, {});
        for (const auto& wait : waits) wait.cancel();
    }

private:
    QList<Platform::CancellationToken> waits_;
};

// One machine: its own store file, settings suite, legacy store and synchroniser.
struct Machine {
    QTemporaryDir folder;
    std::unique_ptr<FavoriteDataActor> store;
    Platform::UserDefaults* settings = nullptr;
    std::shared_ptr<Platform::LegacyCloudStore> legacy;
    std::unique_ptr<LegacyFavoriteMigration> migration;
    ManualSleeps sleeps;
    std::unique_ptr<FavoriteSyncActor> sync;
    // Runs once, before the next legacy import of this machine.
    std::function<QCoro::Task<>()> beforeImport;

    // Without `options`, the synchroniser's waits are the test's to end.
    Machine(const QString& name, AuthManager& auth, std::shared_ptr<Platform::LegacyCloudStore> legacyStore,
            std::optional<FavoriteSyncActor::Options> options = std::nullopt)
        : legacy(std::move(legacyStore))
    {
        // As the program's store: a replaced store takes the anchors with it.
        store = std::make_unique<FavoriteDataActor>(ModelContainer::onDisk(
            folder.path() + QStringLiteral("/default.store"), [this] { FavoriteSyncState(settings).forgetAll(); }));
        settings = Platform::UserDefaults::suite(name + QStringLiteral(".") + QFileInfo(folder.path()).fileName());
        migration = std::make_unique<LegacyFavoriteMigration>(
            [this](QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId, std::function<void()> before) {
                return importLegacy(std::move(snapshots), std::move(userId), std::move(before));
            },
            CloudKitLegacyFavoriteSource::over(legacy), [] { return QList<LegacyFavoriteSnapshot>{}; },
            LegacyFavoriteMigration::completionReader(settings), LegacyFavoriteMigration::completionWriter(settings));
        sync = std::make_unique<FavoriteSyncActor>(*store, Platform::NotificationCenter::defaultCenter(), auth,
                                                   FavoriteSyncState(settings), *migration,
                                                   options.value_or(FavoriteSyncActor::Options{.sleep = sleeps.sleep()}));
    }

    QCoro::Task<int> importLegacy(QList<LegacyFavoriteSnapshot> snapshots, std::optional<QString> userId,
                                  std::function<void()> before)
    {
        if (const auto hook = std::exchange(beforeImport, nullptr)) {
            QCoro::Task<> waiting = hook();
            co_await std::move(waiting);
        }
        QCoro::Task<int> importing = store->importLegacyFavorites(std::move(snapshots), std::move(userId), std::move(before));
        const int count = co_await std::move(importing);
        co_return count;
    }

    void pass() { Platform::waitFor(sync->performSync()); }
    void add(qint64 id) { Platform::waitFor(store->addFavorite(id, QStringLiteral("https://img/%1").arg(id), kAlice)); }
    void remove(qint64 id)
    {
        Platform::waitFor(store->removeFavorite(id, kAlice, Timestamp::now()));
    }
    std::optional<Timestamp> anchor(ZarnUserSettingsEntry entry) const { return sync->syncState().date(entry, kAlice); }
    // (wallpaper, removed, updatedAt to the millisecond, as the wire carries it), by wallpaper.
    QList<std::tuple<qint64, bool, qint64>> rows() const
    {
        QList<std::tuple<qint64, bool, qint64>> result;
        for (const auto& row : Platform::waitFor(store->getFavorites(true, kAlice)))
            result.push_back({row.wallpaperId, row.isSoftDeleted, row.updatedAt.microsecondsSince1970() / 1000});
        std::sort(result.begin(), result.end());
        return result;
    }
    QList<qint64> visible() const
    {
        QList<qint64> ids;
        for (const auto& row : Platform::waitFor(store->getFavorites(false, kAlice))) ids << row.wallpaperId;
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

}  // namespace

Q_DECLARE_METATYPE(ZarnKit::ZarnUserSettingsEntry)

class FavoriteSyncTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    ZarnTest::FavoritesServers servers_;
    std::shared_ptr<AuthManager> auth_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    std::optional<quint16> stoppedPort_;

    ZarnTesting::CatalogueServer& server() { return servers_.server(); }
    std::unique_ptr<Machine> machine(const QString& name,
                                     std::shared_ptr<Platform::LegacyCloudStore> legacy = Platform::makeLegacyCloudStore(),
                                     std::optional<FavoriteSyncActor::Options> options = std::nullopt)
    {
        return std::make_unique<Machine>(name, *auth_, std::move(legacy), std::move(options));
    }
    QList<ZarnTesting::CatalogueServer::RecordedRequest> requests(const QByteArray& method)
    {
        QList<ZarnTesting::CatalogueServer::RecordedRequest> found;
        for (const auto& recorded : server().requests(kPath))
            if (recorded.request.method == method) found << recorded;
        return found;
    }
    static qsizetype uploaded(const ZarnTesting::CatalogueServer::RecordedRequest& post)
    {
        return QJsonDocument::fromJson(post.request.body).array().size();
    }
    QStringList lines(LogFlag flag) const { return log_->messages(flag, kSyncFile); }
    // The wallpapers of every push so far, in the order sent.
    QList<qint64> pushedIds()
    {
        QList<qint64> ids;
        for (const auto& post : requests("POST"))
            for (const QJsonValue& item : QJsonDocument::fromJson(post.request.body).array())
                ids << item[QLatin1String("wallpaperId")].toInteger();
        return ids;
    }
    // The `push`th push of the next pass (1 the first) is answered 500; the
    // pull before it and the pushes before it go through. (The server has
    // already kept what the failed request carried.)
    void failPush(int push)
    {
        ZarnTesting::CatalogueFault passing;
        passing.headers = {{"X-Passed", "1"}};
        passing.times = push;
        server().setFault(kPath, passing);
        ZarnTesting::CatalogueFault failing = ZarnTesting::CatalogueFault::withStatus(500);
        failing.times = 1;
        server().setFault(QStringLiteral("*"), failing);
    }
    // `count` favourites of the user, changed at distinct times long ago.
    // The catalogue is down until restartCatalogue() or the guard's end
    // (also when the test fails).
    [[nodiscard]] auto stopCatalogue()
    {
        stoppedPort_ = quint16(server().serverURL().port());
        server().stop();
        return qScopeGuard([this] { restartCatalogue(); });
    }
    void restartCatalogue()
    {
        if (stoppedPort_) server().start(*std::exchange(stoppedPort_, std::nullopt));
    }
    int runs() const { return log_->count(LogFlag::debug, QStringLiteral("Favorites sync run")); }
    int failedRuns() const { return log_->count(LogFlag::error, QStringLiteral("Favorite sync failed: ")); }
    int retries() const { return log_->count(LogFlag::info, QStringLiteral("Retrying favorites sync in")); }
    int cancelledRuns() const { return log_->count(LogFlag::info, QStringLiteral("Current sync task is cancelled")); }
    // `count` favourites of the user on the server, changed long ago.
    void seedServer(qint64 count)
    {
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
        auto& listed = server().favorites()[kAlice];
        for (qint64 id = 1; id <= count; ++id)
            listed.insert(id, {.createdAt = old, .updatedAt = old.addSecs(id), .receivedAt = old});
    }
    static void importMany(Machine& m, int count)
    {
        QList<LegacyFavoriteSnapshot> snapshots;
        for (qint64 id = 1; id <= count; ++id)
            snapshots.push_back({.wallpaperId = id, .createdAt = Timestamp::fromSecondsSince1970(1'600'000'000 + id)});
        QCOMPARE(Platform::waitFor(m.store->importLegacyFavorites(snapshots, kAlice, {})), count);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(servers_.start(), qPrintable(servers_.failure()));
        auth_ = servers_.signedIn(kAlice);
        ContentIdentity::setCurrent(auth_);
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        if (!auth_->userId()) servers_.signIn(*auth_, kAlice);
        servers_.reset();
        log_->clear();
    }

    void cleanupTestCase()
    {
        ContentIdentity::setCurrent(nullptr);
        ZarnTest::identityClientKeychain().removeAll();
    }

    void anchorsOfAnotherTypeReadAsEmpty_data()
    {
        QTest::addColumn<ZarnUserSettingsEntry>("entry");
        QTest::addColumn<QVariant>("stored");
        for (const ZarnUserSettingsEntry entry :
             {ZarnUserSettingsEntry::favoritesLastSyncAt, ZarnUserSettingsEntry::favoritesServerSyncAt,
              ZarnUserSettingsEntry::favoritesFullUploadAt}) {
            const QByteArray name = toRaw(entry).toLatin1();
            QTest::newRow(name + " text") << entry << QVariant(QStringLiteral("2024-01-01"));
            QTest::newRow(name + " one date among texts")
                << entry << QVariant(QVariantMap{{kAlice, QDateTime::currentDateTimeUtc()}, {"bob", QStringLiteral("x")}});
        }
    }

    void anchorsOfAnotherTypeReadAsEmpty()
    {
        QFETCH(ZarnUserSettingsEntry, entry);
        QFETCH(QVariant, stored);
        Platform::UserDefaults* defaults = Platform::UserDefaults::suite(QStringLiteral("anchors-") + QTest::currentDataTag());
        defaults->set(Velmora::settingsKey(entry), stored);
        FavoriteSyncState state(defaults);
        QVERIFY(state.storedDates(entry).isEmpty());
        QVERIFY(!state.date(entry, kAlice));
        const Timestamp date = Timestamp::fromMicroseconds(1'700'000'000'123'000);
        state.setDate(date, entry, QStringLiteral("carol"));
        QCOMPARE(state.storedDates(entry), (QMap<QString, Timestamp>{{QStringLiteral("carol"), date}}));
    }

    void theUploadAnchorNeedsAFullUpload()
    {
        FavoriteSyncState state(Platform::UserDefaults::suite(QStringLiteral("upload-anchor")));
        const Timestamp last = Timestamp::fromSecondsSince1970(1'700'000'000);
        state.setDate(last, ZarnUserSettingsEntry::favoritesLastSyncAt, kAlice);
        QVERIFY(!state.uploadAnchor(kAlice));
        state.setDate(last, ZarnUserSettingsEntry::favoritesFullUploadAt, kAlice);
        QCOMPARE(state.uploadAnchor(kAlice), std::optional(last));
        state.clearFullUpload(kAlice);
        QVERIFY(!state.uploadAnchor(kAlice));
        QCOMPARE(state.date(ZarnUserSettingsEntry::favoritesLastSyncAt, kAlice), std::optional(last));
    }

    // Adds, removals (tombstones) and re-adds on two machines of one user meet
    // on the server; the first pass of each is a full pull and push, later
    // ones incremental.
    void twoMachinesConverge()
    {
        auto a = machine(QStringLiteral("a"));
        auto b = machine(QStringLiteral("b"));
        const auto roundTrip = [&] {
            a->pass();
            b->pass();
            a->pass();
        };

        for (qint64 id : {1, 2, 3}) a->add(id);
        a->pass();
        for (qint64 id : {3, 4}) b->add(id);
        b->pass();
        a->pass();
        // First passes: no anchor, every row pushed.
        auto gets = requests("GET");
        auto posts = requests("POST");
        // A new machine's legacy recovery is due, which asks for the whole list.
        const auto anchorOf = [](const ZarnTesting::CatalogueServer::RecordedRequest& get) {
            return get.request.query.queryItemValue(QStringLiteral("lastUpdatedAt"), QUrl::FullyDecoded);
        };
        QCOMPARE(gets.size(), 3);
        QCOMPARE(anchorOf(gets[0]), QStringLiteral("1970-01-01T00:00:00.000Z"));
        QCOMPARE(anchorOf(gets[1]), QStringLiteral("1970-01-01T00:00:00.000Z"));
        QVERIFY(anchorOf(gets[2]) > QStringLiteral("2020"));
        // (A's second pass sends back what it merged from B: changed after its last push.)
        QVERIFY(posts.size() >= 2);
        QCOMPARE(uploaded(posts[0]), 3);
        QCOMPARE(uploaded(posts[1]), 4);
        QCOMPARE(a->visible(), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(a->rows(), b->rows());

        a->remove(2);
        a->add(5);
        b->remove(3);
        b->remove(4);
        b->add(4);
        server().clearRequests();
        roundTrip();
        QCOMPARE(a->visible(), (QList<qint64>{1, 4, 5}));
        QCOMPARE(a->rows(), b->rows());
        QCOMPARE(a->rows().size(), 5);  // 2 and 3 as tombstones
        for (const auto& get : requests("GET")) QVERIFY(anchorOf(get) > QStringLiteral("2020"));
        // Incremental pushes: never every row again.
        for (const auto& post : requests("POST")) QVERIFY(uploaded(post) < 5);

        b->add(2);
        a->add(3);
        roundTrip();
        QCOMPARE(a->visible(), (QList<qint64>{1, 2, 3, 4, 5}));
        QCOMPARE(a->rows(), b->rows());

        // Nothing left to move.
        const auto settled = a->rows();
        QVERIFY(lines(LogFlag::error).isEmpty());
        server().clearRequests();
        log_->clear();
        a->pass();
        b->pass();
        QVERIFY(requests("POST").isEmpty());
        QCOMPARE(a->rows(), settled);
        QCOMPARE(b->rows(), settled);
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("No local favorites changes to upload")), 2);

        // The anchors are the user's: the last server date, the last push.
        for (Machine* m : {a.get(), b.get()}) {
            QVERIFY(m->anchor(ZarnUserSettingsEntry::favoritesServerSyncAt));
            QVERIFY(m->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
            QCOMPARE(m->sync->currentSyncAnchor(), m->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt));
            QVERIFY(!m->sync->currentSyncAnchor(QStringLiteral("bob")));
            QCOMPARE(m->sync->syncState().storedDates(ZarnUserSettingsEntry::favoritesLastSyncAt).keys(), QStringList{kAlice});
        }
        QVERIFY(lines(LogFlag::error).isEmpty());
    }

    // A sign-out after the pull (here while the legacy recovery runs) ends the
    // pass before the push: nothing is sent for the wrong account.
    void aSignOutBetweenPullAndPushFailsThePass()
    {
        auto cloud = std::make_shared<FakeLegacyCloudStore>();
        cloud->pages = {{}};
        cloud->onFetch = [this](int) -> QCoro::Task<> {
            QCoro::Task<> signingOut = auth_->logOut();
            co_await std::move(signingOut);
        };
        auto a = machine(QStringLiteral("signout"), cloud);
        a->add(11);
        a->pass();
        QVERIFY(!auth_->userId());
        QCOMPARE(lines(LogFlag::error),
                 (QStringList{QStringLiteral("Legacy iCloud favorites recovery failed: accountChanged"),
                              QStringLiteral("Favorite sync failed: ") +
                                  LegacyFavoriteMigrationError::accountChanged().localizedDescription()}));
        QCOMPARE(requests("GET").size(), 1);
        QVERIFY(requests("POST").isEmpty());
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesServerSyncAt));
        QVERIFY(!a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt));
        QVERIFY(!a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
    }

    // A request during a debounced pass (a change by the user, the tray menu
    // opening) never cuts it short, before its checkpoint or during its
    // push: the pass completes and one more follows it.
    void aRequestDuringAPassComesAfterIt_data()
    {
        QTest::addColumn<bool>("duringThePush");
        QTest::newRow("before the checkpoint") << false;
        QTest::newRow("during the push") << true;
    }

    void aRequestDuringAPassComesAfterIt()
    {
        QFETCH(bool, duringThePush);
        auto cloud = std::make_shared<FakeLegacyCloudStore>();
        cloud->pages = {{}};
        Machine* self = nullptr;
        cloud->onFetch = [&self, duringThePush](int) -> QCoro::Task<> {
            if (!duringThePush) self->sync->scheduleSync();
            co_return;
        };
        auto a = machine(QStringLiteral("request-during-pass"), cloud);
        self = a.get();
        a->add(21);
        if (duringThePush) {
            // The pull and the push are answered late; the push is recorded
            // when it arrives, before its answer.
            ZarnTesting::CatalogueFault late = ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(1500));
            late.times = 2;
            server().setFault(kPath, late);
        }
        a->sync->scheduleSync();
        a->sleeps.elapse();
        if (duringThePush) {
            QTRY_COMPARE_WITH_TIMEOUT(requests("POST").size(), 1, 20000);
            a->sync->scheduleSync();
        }
        QTRY_VERIFY_WITH_TIMEOUT(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), 20000);
        QTRY_VERIFY(!a->sync->isSyncing());
        QCOMPARE(lines(LogFlag::error), QStringList());
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Current sync task is cancelled")), 0);
        QCOMPARE(pushedIds(), QList<qint64>{21});
        // The request is the next run, after this one.
        QCOMPARE(a->sleeps.requested.size(), 2);
        a->sleeps.elapse();
        QTRY_COMPARE(log_->count(LogFlag::debug, QStringLiteral("Favorites sync run")), 2);
        QTRY_VERIFY(!a->sync->isSyncing());
        QCOMPARE(a->sleeps.requested.size(), 2);
    }

    // The first run after a sign-in merges the server's list: that change is
    // the run's own and asks for no further run, so nothing cancels the push.
    void theFirstRunAfterASignInCompletes()
    {
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-60);
        for (qint64 id : {41, 42})
            server().favorites()[kAlice][id] = {.createdAt = earlier, .updatedAt = earlier, .receivedAt = earlier};
        auto a = machine(QStringLiteral("first-after-sign-in"));
        a->add(43);
        QCoreApplication::processEvents();
        // Observing since start-up.
        a->sync->scheduleSync();
        Platform::NotificationCenter::defaultCenter().post(AuthNotifications::userLoggedIn());
        QTRY_COMPARE(a->sleeps.requested.size(), 2);
        a->sleeps.elapse();
        QTRY_VERIFY_WITH_TIMEOUT(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), 20000);
        QTRY_VERIFY(!a->sync->isSyncing());
        QCOMPARE(lines(LogFlag::error), QStringList());
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Current sync task is cancelled")), 0);
        QCOMPARE(a->visible(), (QList<qint64>{41, 42, 43}));
        QCOMPARE(requests("POST").size(), 1);
        // Its own merge scheduled nothing.
        QCoreApplication::processEvents();
        QCOMPARE(a->sleeps.requested.size(), 2);
    }

    // Machine A removes a favourite it took from the server before any push
    // of its own completed: the removal still reaches the server and B.
    void aRemovalBeforeTheFirstPushReachesTheOtherMachine()
    {
        auto a = machine(QStringLiteral("remove-a"));
        auto b = machine(QStringLiteral("remove-b"));
        b->add(41);
        b->add(42);
        b->pass();
        failPush(1);
        a->pass();
        QCOMPARE(a->visible(), (QList<qint64>{41, 42}));
        QVERIFY(!a->sync->currentSyncAnchor());
        log_->clear();

        a->remove(41);
        a->pass();
        b->pass();
        QCOMPARE(b->visible(), QList<qint64>{42});
        QCOMPARE(a->visible(), QList<qint64>{42});
        QVERIFY(server().favorites()[kAlice][41].isDeleted);
        QVERIFY(lines(LogFlag::error).isEmpty());
    }

    // A failed push leaves the last-sync anchor and the full-upload mark
    // where they were; the next pass sends the same rows again.
    void aFailedPushKeepsTheAnchors()
    {
        auto a = machine(QStringLiteral("failed-push"));
        a->add(51);
        a->pass();
        const auto lastSync = a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt);
        const auto fullUpload = a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt);
        QVERIFY(lastSync && fullUpload);
        a->add(52);
        server().clearRequests();
        failPush(1);
        a->pass();
        QCOMPARE(requests("POST").size(), 1);
        QCOMPARE(requests("POST").at(0).status, 500);
        QCOMPARE(lines(LogFlag::error).size(), 1);
        QVERIFY(lines(LogFlag::error).at(0).startsWith(QStringLiteral("Favorite sync failed: ")));
        QCOMPARE(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), lastSync);
        QCOMPARE(a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt), fullUpload);

        server().clearRequests();
        a->pass();
        QCOMPARE(pushedIds(), QList<qint64>{52});
        QVERIFY(*a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt) > *lastSync);
    }

    // A long list goes in requests of a bounded size, oldest first.
    void aLongListIsPushedInBatches()
    {
        auto a = machine(QStringLiteral("batches"));
        importMany(*a, 2500);
        a->pass();
        QVERIFY(lines(LogFlag::error).isEmpty());
        QList<qsizetype> sizes;
        for (const auto& post : requests("POST")) {
            QCOMPARE(post.status, 204);
            sizes << uploaded(post);
        }
        QCOMPARE(sizes, (QList<qsizetype>{1000, 1000, 500}));
        const QList<qint64> pushed = pushedIds();
        QCOMPARE(pushed.first(), 1);
        QCOMPARE(pushed.last(), 2500);
        QCOMPARE(server().favorites()[kAlice].size(), 2500);
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
    }

    // A pass stopped by a failed batch resumes after the batches that went
    // through: they are not sent again.
    void anInterruptedPushResumesWhereItStopped()
    {
        auto a = machine(QStringLiteral("resume"));
        importMany(*a, 2500);
        failPush(2);
        a->pass();
        QCOMPARE(requests("POST").size(), 2);
        QCOMPARE(requests("POST").at(1).status, 500);
        QCOMPARE(lines(LogFlag::error).size(), 1);

        server().clearRequests();
        a->pass();
        QVERIFY(lines(LogFlag::error).size() == 1);
        const QList<qint64> pushed = pushedIds();
        QCOMPARE(pushed.size(), 1500);
        QCOMPARE(pushed.first(), 1001);
        QCOMPARE(pushed.last(), 2500);
        QCOMPARE(server().favorites()[kAlice].size(), 2500);

        server().clearRequests();
        a->pass();
        QVERIFY(requests("POST").isEmpty());
    }

    // Anonymous favourites handed to the user make the next push carry every
    // row, whether they are found at the start of the run or inside the pass;
    // the mark is gone before the hand-over commits, so a stop between the
    // two cannot lose the full push.
    void anAnonymousHandOverPushesEveryRow_data()
    {
        QTest::addColumn<bool>("insideThePass");
        QTest::newRow("at the start of the run") << false;
        QTest::newRow("inside the pass") << true;
    }

    void anAnonymousHandOverPushesEveryRow()
    {
        QFETCH(bool, insideThePass);
        auto a = machine(QStringLiteral("hand-over"));
        a->add(61);
        a->add(62);
        a->pass();
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
        server().clearRequests();
        log_->clear();

        // At each change the hand-over announces: whether the mark was still there.
        QList<bool> markAtHandOver;
        QObject context;
        connect(&Platform::NotificationCenter::defaultCenter(), &Platform::NotificationCenter::posted, &context,
                [&](const Platform::Notification& notification) {
                    if (notification.name == FavoriteDataActor::favoritesDidChange() &&
                        notification.userInfo.value(FavoriteDataActor::writtenBySyncKey()).toBool())
                        markAtHandOver << a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt).has_value();
                });
        std::optional<QCoro::Task<SchemaV1::ZarnFavorite>> anonymousAdd;
        if (insideThePass) {
            // Made while the pull waits for its answer.
            ZarnTesting::CatalogueFault late = ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(1500));
            late.times = 1;
            server().setFault(kPath, late);
            QCoro::Task<> passing = a->sync->performSync();
            QTRY_COMPARE_WITH_TIMEOUT(requests("GET").size(), 1, 20000);
            anonymousAdd.emplace(a->store->addFavorite(63, QStringLiteral("https://img/63"), std::nullopt));
            Platform::waitFor(std::move(passing));
            Platform::waitFor(std::move(*anonymousAdd));
        } else {
            Platform::waitFor(a->store->addFavorite(63, QStringLiteral("https://img/63"), std::nullopt));
            a->pass();
        }
        QVERIFY(lines(LogFlag::error).isEmpty());
        QList<qint64> pushed = pushedIds();
        std::sort(pushed.begin(), pushed.end());
        QCOMPARE(pushed, (QList<qint64>{61, 62, 63}));
        QCOMPARE(a->visible(), (QList<qint64>{61, 62, 63}));
        QTRY_VERIFY(!markAtHandOver.isEmpty());
        QCOMPARE(markAtHandOver, QList<bool>(markAtHandOver.size(), false));
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
    }

    // The pull anchor is the server's clock: with the server an hour behind
    // (or ahead of) the client, the other machine's favourite still arrives.
    void theOtherMachinesFavoriteArrivesWhateverTheServersClock_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::newRow("server an hour behind") << -3600;
        QTest::newRow("server an hour ahead") << 3600;
    }

    void theOtherMachinesFavoriteArrivesWhateverTheServersClock()
    {
        QFETCH(int, offsetSeconds);
        server().setClockOffset(std::chrono::seconds(offsetSeconds));
        auto a = machine(QStringLiteral("clock-a"));
        auto b = machine(QStringLiteral("clock-b"));
        a->add(71);
        a->pass();
        a->pass();
        b->add(72);
        b->pass();
        a->pass();
        QCOMPARE(a->visible(), (QList<qint64>{71, 72}));
        QCOMPARE(b->visible(), (QList<qint64>{71, 72}));
        QVERIFY(lines(LogFlag::error).isEmpty());
    }

    // Without the server's clock the server anchor stays where it was; the
    // changes of the answer are still merged.
    void anAnswerWithoutADateKeepsTheServerAnchor()
    {
        auto a = machine(QStringLiteral("undated"));
        a->pass();
        const auto anchor = a->anchor(ZarnUserSettingsEntry::favoritesServerSyncAt);
        QVERIFY(anchor);

        server().favorites()[kAlice][31] = {.createdAt = QDateTime::currentDateTimeUtc(),
                                            .updatedAt = QDateTime::currentDateTimeUtc(),
                                            .receivedAt = QDateTime::currentDateTimeUtc().addSecs(5)};
        ZarnTesting::CatalogueFault undated;
        undated.removedHeaders = {"Date"};
        undated.times = 1;
        server().setFault(kPath, undated);
        a->pass();
        QCOMPARE(a->visible(), QList<qint64>{31});
        QCOMPARE(a->anchor(ZarnUserSettingsEntry::favoritesServerSyncAt), anchor);
        QCOMPARE(log_->count(LogFlag::warning, QStringLiteral("No server date in the favorites answer")), 1);
    }

    void fiveRequestsGiveOneRun()
    {
        auto a = machine(QStringLiteral("debounce"));
        for (int i = 0; i < 5; ++i) a->sync->scheduleSync();
        QCOMPARE(a->sleeps.requested, QList<std::chrono::milliseconds>(5, std::chrono::seconds(10)));
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Schedule favorites sync")), 5);
        a->sleeps.elapse();
        QTRY_COMPARE(log_->count(LogFlag::debug, QStringLiteral("Favorites sync run")), 1);
        QTRY_VERIFY(!a->sync->isSyncing());
        QCOMPARE(requests("GET").size(), 1);
    }

    void requestsDuringARunGiveOneFollowUp()
    {
        auto a = machine(QStringLiteral("follow-up"));
        QCoro::Task<> first = a->sync->performSync();
        QVERIFY(a->sync->isSyncing());
        for (int i = 0; i < 3; ++i) Platform::waitFor(a->sync->performSync());
        QVERIFY(a->sleeps.requested.isEmpty());
        Platform::waitFor(std::move(first));
        QCOMPARE(a->sleeps.requested.size(), 1);
        a->sleeps.elapse();
        QTRY_VERIFY(log_->count(LogFlag::debug, QStringLiteral("Favorites sync run")) == 2);
        QTRY_VERIFY(!a->sync->isSyncing());
        QCOMPARE(a->sleeps.requested.size(), 1);
        QCOMPARE(requests("GET").size(), 2);
    }

    // Sign-in, sign-out and store changes ask for a run while the synchroniser exists.
    void observersAskForRunsWhileItLives()
    {
        auto a = machine(QStringLiteral("observers"));
        a->sync->scheduleSync();
        for (const QString& name : {AuthNotifications::userLoggedIn(), AuthNotifications::userLoggedOut(),
                                    FavoriteDataActor::favoritesDidChange()})
            Platform::NotificationCenter::defaultCenter().post(name);
        QTRY_COMPARE(a->sleeps.requested.size(), 4);
        ManualSleeps& sleeps = a->sleeps;
        const qsizetype before = sleeps.requested.size();
        a->sync.reset();
        Platform::NotificationCenter::defaultCenter().post(AuthNotifications::userLoggedIn());
        QCoreApplication::processEvents();
        QCOMPARE(sleeps.requested.size(), before);
    }

    // A list far longer than one JSON answer is otherwise allowed to be
    // (4 MiB: some 21,000 favourites) is pulled whole, on the first pass and
    // after another machine changed all of it, and each pass goes on to push
    // this machine's own change.
    void aLongServerListSyncsBothWays()
    {
        constexpr qint64 count = 25'000;
        seedServer(count);
        auto a = machine(QStringLiteral("long-list"));
        a->add(count + 1);
        a->pass();
        QCOMPARE(lines(LogFlag::error), QStringList());
        QCOMPARE(a->visible().size(), count + 1);
        QVERIFY(server().favorites()[kAlice].contains(count + 1));
        // The allocator keeps what the long lists freed unless asked.
        QCOMPARE(a->sync->freedMemoryReleases(), 1);

        // Another machine changed every favourite since; this one removes its own.
        const QDateTime changed = server().favorites()[kAlice][1].updatedAt.addDays(1);
        for (qint64 id = 1; id <= count; ++id)
            server().favorites()[kAlice][id] = {.createdAt = changed, .updatedAt = changed, .receivedAt = server().now()};
        a->remove(count + 1);
        server().clearRequests();
        log_->clear();
        a->pass();
        QCOMPARE(log_->messages(LogFlag::error), QStringList());
        // Their changes and this machine's own push, which came after the last pull.
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Received %1 remote favorites").arg(count + 1)), 1);
        QCOMPARE(pushedIds(), QList<qint64>{count + 1});
        QVERIFY(server().favorites()[kAlice][count + 1].isDeleted);
        QCOMPARE(a->visible().size(), count);
        QCOMPARE(a->sync->freedMemoryReleases(), 2);
    }

    // The wait before each retry of a failed run: it doubles from one minute
    // and stays at thirty.
    void theRetryWaitDoublesUpToItsCap_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("minutesToWait");
        const std::pair<int, int> schedule[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 30}, {7, 30}, {8, 30},
                                                {64, 30}, {100000, 30}};
        for (const auto& [failures, wait] : schedule)
            QTest::addRow("after %d failures", failures) << failures << wait;
    }

    void theRetryWaitDoublesUpToItsCap()
    {
        QFETCH(int, failures);
        QFETCH(int, minutesToWait);
        QCOMPARE(FavoriteSyncActor::retryDelay(failures, FavoriteSyncActor::Options{}.firstRetryDelay),
                 std::chrono::milliseconds(minutes(minutesToWait)));
    }

    // With the catalogue down each failed run waits the next step of the
    // schedule, one run per wait and nothing in between; the first run after
    // it is back syncs and schedules nothing more, and the next failure starts
    // the schedule again.
    void aFailedRunIsRetriedWithABoundedBackOff()
    {
        auto a = machine(QStringLiteral("retry"));
        a->add(81);
        auto restart = stopCatalogue();
        a->pass();
        QCOMPARE(failedRuns(), 1);
        const QList<minutes> schedule{minutes(1), minutes(2), minutes(4), minutes(8), minutes(16), minutes(30), minutes(30)};
        for (int failures = 2; failures <= schedule.size(); ++failures) {
            QCOMPARE(a->sleeps.requested.size(), failures - 1);
            QCOMPARE(runs(), failures - 1);
            a->sleeps.elapse();
            QTRY_COMPARE_WITH_TIMEOUT(failedRuns(), failures, 20000);
            QTRY_VERIFY(!a->sync->isSyncing());
        }
        QCOMPARE(a->sleeps.requested, (QList<std::chrono::milliseconds>{schedule.begin(), schedule.end()}));
        QCOMPARE(runs(), schedule.size());
        QVERIFY(!server().favorites()[kAlice].contains(81));

        restartCatalogue();
        a->sleeps.elapse();
        QTRY_VERIFY_WITH_TIMEOUT(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), 20000);
        QTRY_VERIFY(!a->sync->isSyncing());
        QVERIFY(server().favorites()[kAlice].contains(81));
        // A short list's run leaves the allocator be.
        QCOMPARE(a->sync->freedMemoryReleases(), 0);
        QCOMPARE(failedRuns(), schedule.size());
        QCOMPARE(a->sleeps.requested.size(), schedule.size());

        auto restartAgain = stopCatalogue();
        a->pass();
        QCOMPARE(failedRuns(), schedule.size() + 1);
        QCOMPARE(a->sleeps.requested.size(), schedule.size() + 1);
        QCOMPARE(a->sleeps.requested.last(), std::chrono::milliseconds(minutes(1)));
    }

    // Without anyone asking: the catalogue down and back, the retry (its
    // first wait shortened) syncs once it is back.
    void theCatalogueBackIsSyncedWithoutARequest()
    {
        auto a = machine(QStringLiteral("back"), Platform::makeLegacyCloudStore(),
                         FavoriteSyncActor::Options{.firstRetryDelay = std::chrono::milliseconds(200)});
        a->add(82);
        auto restart = stopCatalogue();
        a->pass();
        QCOMPARE(failedRuns(), 1);
        QVERIFY(!a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt));
        QTRY_VERIFY_WITH_TIMEOUT(failedRuns() >= 2, 20000);
        restartCatalogue();
        QTRY_VERIFY_WITH_TIMEOUT(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), 30000);
        QTRY_VERIFY(!a->sync->isSyncing());
        QVERIFY(server().favorites()[kAlice].contains(82));
    }

    // A network path that becomes satisfied retries a failed run at once
    // (and drops its wait); with no failed run it starts nothing.
    void aSatisfiedNetworkPathRetriesAtOnce()
    {
        auto* network = new ZarnTest::SwitchableReachability;
        Platform::NetworkPathMonitor monitor{std::unique_ptr<Platform::ReachabilitySource>(network)};
        QSignalSpy paths(&monitor, &Platform::NetworkPathMonitor::pathUpdated);
        auto a = machine(QStringLiteral("network"));
        a->sync->observeNetworkPath(monitor);
        monitor.start();
        QTRY_COMPARE(paths.size(), 1);
        network->change(Reachability::Online);
        QCOMPARE(paths.size(), 2);
        QCoreApplication::processEvents();
        QCOMPARE(runs(), 0);

        network->change(Reachability::Disconnected);
        a->add(83);
        auto restart = stopCatalogue();
        a->pass();
        QCOMPARE(failedRuns(), 1);
        QCOMPARE(a->sleeps.requested, QList<std::chrono::milliseconds>{minutes(1)});
        restartCatalogue();
        network->change(Reachability::Online);
        QTRY_VERIFY_WITH_TIMEOUT(a->anchor(ZarnUserSettingsEntry::favoritesLastSyncAt), 20000);
        QTRY_VERIFY(!a->sync->isSyncing());
        QVERIFY(server().favorites()[kAlice].contains(83));
        QCOMPARE(runs(), 2);
        // The wait it replaced starts nothing when it ends; nor does another path.
        a->sleeps.elapse();
        network->change(Reachability::Site);
        QCoreApplication::processEvents();
        QCOMPARE(runs(), 2);
        QCOMPARE(a->sleeps.requested.size(), 1);
    }

    // A store that SQLite reports damaged is replaced by a fresh one and the
    // anchors go: the next pass pulls the whole list back and pushes every row.
    void aReplacedStoreIsFilledAgainByTheNextPass()
    {
        auto a = machine(QStringLiteral("replaced"));
        for (qint64 id : {1, 2, 3}) a->add(id);
        a->pass();
        a->pass();
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesServerSyncAt));
        server().clearRequests();
        a->pass();
        QVERIFY(!requests("GET").isEmpty());
        const QString incremental = requests("GET").first().request.query.queryItemValue(QStringLiteral("lastUpdatedAt"));
        QVERIFY(incremental > QStringLiteral("2020"));

        a->store->modelContainer()->replaceDamaged(
            a->store->storeGeneration(), FavoriteStoreError(QStringLiteral("Cannot read the favourites"),
                                                            QStringLiteral("database disk image is malformed"), true));
        QVERIFY(a->visible().isEmpty());
        for (ZarnUserSettingsEntry entry : {ZarnUserSettingsEntry::favoritesLastSyncAt, ZarnUserSettingsEntry::favoritesServerSyncAt,
                                            ZarnUserSettingsEntry::favoritesFullUploadAt})
            QVERIFY(!a->anchor(entry));

        server().clearRequests();
        a->pass();
        const auto gets = requests("GET");
        QCOMPARE(gets.size(), 1);
        QVERIFY(!gets.first().request.query.hasQueryItem(QStringLiteral("lastUpdatedAt")));
        QCOMPARE(a->visible(), (QList<qint64>{1, 2, 3}));
        QCOMPARE(pushedIds().size(), 3);
        QVERIFY(a->anchor(ZarnUserSettingsEntry::favoritesFullUploadAt));
    }

    // An abandoned run is no failure: none is logged and no retry waits. The
    // synchroniser goes while the pass's pull waits for its answer.
    void anAbandonedRunIsNeitherFailedNorRetried_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the account changed before the pass") << "account";
        QTest::newRow("the synchroniser going away, debounced pass") << "debounced";
        QTest::newRow("the synchroniser going away, retried pass") << "retried";
    }
    void anAbandonedRunIsNeitherFailedNorRetried()
    {
        QFETCH(QString, how);
        auto a = machine(QStringLiteral("abandoned-") + how);
        a->add(91);
        ManualSleeps& sleeps = a->sleeps;
        const int failedBefore = how == QStringLiteral("retried") ? 1 : 0;
        if (how == QStringLiteral("account")) {
            a->beforeImport = [this] { return auth_->logOut(); };
            a->pass();
            QVERIFY(!auth_->userId());
            // The sign-out asks for the next run; nothing else waits.
            QTRY_COMPARE(sleeps.requested.size(), 1);
            QCOMPARE(sleeps.requested.first(), FavoriteSyncActor::Options{}.debounceInterval);
        } else {
            if (how == QStringLiteral("retried")) {
                auto restart = stopCatalogue();
                a->pass();
            } else {
                a->sync->scheduleSync();
            }
            QCOMPARE(sleeps.requested.size(), 1);
            server().setFault(kPath, ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(3000)));
            sleeps.elapse();
            QTRY_COMPARE_WITH_TIMEOUT(requests("GET").size(), 1, 5000);
            a->sync.reset();
            QTRY_COMPARE_WITH_TIMEOUT(cancelledRuns() + failedRuns(), failedBefore + 1, 5000);
            QCOMPARE(cancelledRuns(), 1);
        }
        QCoreApplication::processEvents();
        QCOMPARE(failedRuns(), failedBefore);
        QCOMPARE(retries(), failedBefore);
        QCOMPARE(sleeps.requested.size(), 1);
    }

    // Signed out, a run does only the legacy recovery for nobody; nothing goes to the server.
    void aSignedOutRunSendsNothing()
    {
        Platform::waitFor(auth_->logOut());
        log_->clear();
        auto a = machine(QStringLiteral("signed-out"));
        a->pass();
        QVERIFY(server().requests().isEmpty());
        QVERIFY(!a->sync->currentSyncAnchor());
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Legacy iCloud favorites recovery completed")), 1);
        QVERIFY(log_->messages(LogFlag::error).isEmpty());
    }

    // The program quits while one machine waits to retry and another's pass
    // waits for its pull: no pass starts after the quit line, not even on
    // request, the cancelled pass is no failure, and the back-off stays where
    // it was. Last: the program's lifetime ends once a process.
    void quittingEndsTheSyncOnce()
    {
        auto waiting = machine(QStringLiteral("quit-waiting"));
        waiting->add(95);
        {
            auto restart = stopCatalogue();
            waiting->pass();
        }
        QCOMPARE(failedRuns(), 1);
        QCOMPARE(waiting->sleeps.requested, QList<std::chrono::milliseconds>{minutes(1)});

        auto passing = machine(QStringLiteral("quit-passing"));
        passing->add(96);
        server().setFault(kPath, ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(3000)));
        QCoro::Task<> running = passing->sync->performSync();
        QTRY_COMPARE_WITH_TIMEOUT(requests("GET").size(), 1, 5000);
        QCOMPARE(runs(), 2);
        // The other machine's change asked for a debounced run too.
        const QList<std::chrono::milliseconds> waits = waiting->sleeps.requested;

        Platform::endApplicationWork();
        QTRY_VERIFY_WITH_TIMEOUT(!passing->sync->isSyncing(), 5000);
        passing->sync->scheduleSync();
        Platform::waitFor(waiting->sync->performSync());
        QTest::qWait(100);
        QCOMPARE(runs(), 2);
        QCOMPARE(requests("GET").size(), 1);
        QCOMPARE(failedRuns(), 1);
        QCOMPARE(retries(), 1);
        QCOMPARE(cancelledRuns(), 1);
        QCOMPARE(waiting->sleeps.requested, waits);
        QVERIFY(!server().favorites()[kAlice].contains(96));
    }
};


ZARN_TEST_MAIN(FavoriteSyncTest)
#include "tst_FavoriteSync.moc"
