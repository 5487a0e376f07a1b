// The wallpaper manager against the local catalogue server: the legacy feeds
// with their disk cache, the random and today routing, the blur preference.
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/DataProvider.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/FavoriteStoreError.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/LegacyAPI/LegacyAPIError.h"
#include "ZarnKit/SettingsEntries.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

#include "CatalogueServer.h"

#include "Velmora/PersistStore.h"

#include "Platform/Await.h"
#include "Platform/ObjectCache.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;
using HomePage = WallpaperManager::HomePage;

namespace {
// Paths as the server records them: the two legacy ones end in a slash, the newer one does not.
const QString kHomePath = QStringLiteral("/api/v2/home/");
const QString kTagsPath = QStringLiteral("/api/v2/tags/");
const QString kRandomPath = QStringLiteral("/v3/wallpapers/random");

// A first page no catalogue page looks like.
const QByteArray kMarkerPage = R"({"results":{"issues":[]},"next":"bWFya2Vy"})";

// Pages are compared through their JSON, so two are equal when they would be written out alike,
// nested issues included.
QByteArray bytesOf(const HomePage& page) { return toJSONData(page); }

// A kept sign-in of `user`, as the keychain hands it to the sign-in manager at
// the start: only the ID token's claims matter here.
LogtoCore::TokenResponse storedSignIn(const QString& user)
{
    // One part of a JSON Web Token: compact JSON in the URL form of Base64, without the trailing
    // equals signs that the token format leaves out.
    const auto segment = [](const QJsonObject& object) {
        return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // Token times are in whole seconds. The expiry lies an hour ahead, in step with the expiresIn
    // of 3600 below, so the sign-in does not lapse during the run.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject claims{{"sub", user}, {"aud", "zarn"}, {"iss", "http://127.0.0.1/oidc"}, {"iat", now},
                             {"exp", now + 3600}};
    LogtoCore::TokenResponse response;
    response.accessToken = QStringLiteral("access");
    response.refreshToken = QStringLiteral("refresh");
    // Header, claims and signature joined by dots. The last part is a fixed text, not computed
    // from the other two.
    response.idToken = segment({{"alg", "RS256"}}) + QLatin1Char('.') + segment(claims) + QStringLiteral(".c2lnbmF0dXJl");
    response.expiresIn = 3600;
    return response;
}

// The storage error a cache read throws; none when it succeeds.
template <typename T>
std::optional<Platform::ObjectCache::StorageError::Kind> readFailure(QCoro::Task<T> task)
{
    // The value read is dropped, as the callers ask just for the kind of failure. An exception of
    // another type is not caught and fails the test.
    try {
        Platform::waitFor(std::move(task));
    } catch (const Platform::ObjectCache::StorageError& error) {
        return error.kind();
    }
    return std::nullopt;
}
}  // namespace

// Optional columns let a row tell an argument left out from one that is empty.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class WallpaperManagerTest : public QObject {
    Q_OBJECT

private:
    // Built before the fixture and destroyed after it. Its cacheHome() is the root under which the
    // manager's cache folder must lie.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    // One instance for the whole program, so what one test caches can be there for the next. Qt
    // Test runs the slots in the order they are declared, and several tests here depend on it;
    // moving one can break another.
    WallpaperManager& manager() { return WallpaperManager::shared(); }

    // Throws a StorageError if no page is cached, so call it where one must be there.
    HomePage cachedHome() { return Platform::waitFor(manager().loadHomeWallpapersFromCache()); }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        // Request counts start again for each row, so a test may expect exact numbers.
        fixture_->reset();
        log_->clear();
    }

    // Runs first: nothing has been loaded yet.
    void aFreshInstallationHasNothingCached()
    {
        using Kind = Platform::ObjectCache::StorageError::Kind;
        // An empty cache is reported as notFound, a kind apart from the folderUnavailable of a
        // later test.
        QCOMPARE(readFailure(manager().loadHomeWallpapersFromCache()), std::optional(Kind::notFound));
        QCOMPARE(readFailure(manager().loadTagsFromCache()), std::optional(Kind::notFound));
        QVERIFY(manager().cacheFolder().startsWith(environment_.cacheHome() + QStringLiteral("/zarn/")));
        QVERIFY(manager().cacheFolder().endsWith(QStringLiteral("/WallpaperManager")));
        // A cache read that finds nothing does not turn to the server.
        QVERIFY(server().requests().isEmpty());
    }

    void noFavouriteMeansNothingAndNoRequest()
    {
        // Having no favourites is an ordinary result, an empty optional and not an exception.
        QCOMPARE(Platform::waitFor(manager().getRandomFromFavorites()), std::nullopt);
        QVERIFY(server().requests().isEmpty());
    }

    void aFavouriteIsPickedAmongTheLiveOnes()
    {
        // An actor of the test's own over the program's container. The manager reads through the
        // program's actor, so the two meet in the store.
        FavoriteDataActor store(DataProvider::main().container());
        Platform::waitFor(store.addFavorite(1002, QStringLiteral("thumb"), std::nullopt));
        Platform::waitFor(store.addFavorite(1001, QStringLiteral("thumb"), std::nullopt));
        // Hides the record without removing it; the pick has to pass it over.
        Platform::waitFor(store.hideUnavailableFavorites(1001));
        // The pick is random, so one round proves little. Were 1001 still a candidate with an even
        // chance, five rounds would all give 1002 just once in 32 runs.
        for (int i = 0; i < 5; ++i) {
            const auto wallpaper = Platform::waitFor(manager().getRandomFromFavorites());
            QVERIFY(wallpaper);
            QCOMPARE(wallpaper->id, 1002);
        }
        // Each pick fetches the wallpaper's detail afresh: five picks, five requests.
        QCOMPARE(server().requests(QStringLiteral("/v3/wallpapers/1002")).size(), 5);
        QCOMPARE(server().requests(QStringLiteral("/v3/wallpapers/1001")).size(), 0);
    }

    // A pick asked for before the start has installed the sign-in session
    // waits for it, then picks among the signed-in user's favourites, not
    // among those kept without a user.
    void aPickBeforeTheSessionWaitsForIt()
    {
        FavoriteDataActor store(DataProvider::main().container());
        // The two records differ in owner, so the id tells whose favourites were read: 1003 is
        // Alice's, 1004 belongs to no user.
        Platform::waitFor(store.addFavorite(1003, QStringLiteral("thumb"), QStringLiteral("alice")));
        Platform::waitFor(store.addFavorite(1004, QStringLiteral("thumb"), std::nullopt));
        auto alice = std::make_shared<AuthManager>();
        alice->client().credentialStore().storeSignInTokens(storedSignIn(QStringLiteral("alice")),
                                                            alice->client().credentialStore().generation());
        // Makes sure that the stored token is read as Alice's, from its "sub" claim; otherwise the
        // result below would say nothing about the session.
        QCOMPARE(alice->userId(), std::optional<QString>(QStringLiteral("alice")));

        // Closed before the pick starts; with an open gate there would be nothing to wait for.
        SessionGate::close();
        // Gate and session are shared by the whole program. The guard resets both even if a check
        // returns early, so that later tests neither wait at a closed gate nor pick as Alice.
        const auto uninstall = qScopeGuard([] {
            SessionGate::open();
            AccountSession::setCurrent(nullptr);
        });
        QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> picking = manager().getRandomFromFavorites();
        // Gives a pick that failed to wait the chance to run on; it would find no user and take
        // 1004.
        QCoreApplication::processEvents();
        // The session is installed only now.
        AccountSession::setCurrent(alice);
        // Opened after the session is set. The other way round, the pick could resume while there
        // is still no user.
        SessionGate::open();
        const auto wallpaper = Platform::waitFor(std::move(picking));
        QVERIFY(wallpaper);
        QCOMPARE(wallpaper->id, 1003);
    }

    void onlyAFirstPageAskedForReplacesTheCachedHome_data()
    {
        QTest::addColumn<std::optional<int>>("before");
        QTest::addColumn<bool>("cacheResult");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("first page, cached") << std::optional<int>() << true << true;
        QTest::newRow("first page, not cached") << std::optional<int>() << false << false;
        // The flag alone is not enough: with a cursor of 20 the page is delivered but the cached
        // first page stays, since a later page must not be shown as the start of the feed.
        QTest::newRow("a later page, cached") << std::optional<int>(20) << true << false;
    }

    void onlyAFirstPageAskedForReplacesTheCachedHome()
    {
        QFETCH(std::optional<int>, before);
        QFETCH(bool, cacheResult);
        QFETCH(bool, replaces);

        // Puts a real page into the cache first, so that "not replaced" can be told from "nothing
        // there".
        const HomePage first = Platform::waitFor(manager().loadHomeWallpapers(std::nullopt, true));
        QVERIFY(!first.results.issues.isEmpty());
        QCOMPARE(bytesOf(cachedHome()), bytesOf(first));

        // From here the server answers each home request with the marker page, which cannot be
        // mistaken for the page already cached.
        server().setFault(kHomePath, CatalogueFault::withBody(kMarkerPage));
        const HomePage delivered = Platform::waitFor(manager().loadHomeWallpapers(before, cacheResult));
        QCOMPARE(delivered.next, std::optional<QString>(QStringLiteral("bWFya2Vy")));
        const auto requests = server().requests(kHomePath);
        // The priming load and the one under test: the second goes to the server although a page
        // is cached.
        QCOMPARE(requests.size(), 2);
        // The cursor is left out for a first page, not sent empty.
        QCOMPARE(requests.back().request.query.hasQueryItem(QStringLiteral("cursor")), before.has_value());
        QCOMPARE(bytesOf(cachedHome()), replaces ? bytesOf(delivered) : bytesOf(first));
    }

    void everyTagListIsCachedAndTheFeedsDecode()
    {
        // Unlike the home feed, tags have no flag for caching; loading them is enough to store
        // them.
        const QList<Legacy::Tag> tags = Platform::waitFor(manager().loadTags());
        QVERIFY(!tags.isEmpty());
        const QList<Legacy::Tag> cached = Platform::waitFor(manager().loadTagsFromCache());
        QCOMPARE(toJSONData(cached), toJSONData(tags));

        const Legacy::Tag detail = Platform::waitFor(manager().loadTagDetail(tags.front().id));
        QCOMPARE(detail.name, tags.front().name);
        const Legacy::Wallpaper wallpaper = Platform::waitFor(manager().loadWallpaper(1002, QStringLiteral("640x360")));
        QCOMPARE(wallpaper.wallpaperID, 1002);
        // The requested size must come back in the device URL. A missing URL becomes an empty text
        // and fails the check.
        QVERIFY(wallpaper.deviceURLString.value_or(QString()).endsWith(QStringLiteral("size=640x360")));
        QCOMPARE(server().requests(QStringLiteral("/api/v2/wallpaper/1002/")).front().status, 200);
    }

    void aFailedCacheWriteStillDeliversAndIsLogged()
    {
        // A folder where an entry's file belongs makes every write of that key fail.
        const QString folder = manager().cacheFolder();
        for (const QString& key : {QStringLiteral("Home"), QStringLiteral("Tags")}) {
            const QString entry = QDir(folder).filePath(Platform::ObjectCache::HybridStorage::fileName(key));
            // An entry left by an earlier test has to go first, as mkpath() cannot make a folder
            // where a file has that name.
            QFile::remove(entry);
            // The subfolder keeps the entry from being an empty folder, which a simple removal or
            // a rename could replace.
            QVERIFY(QDir().mkpath(entry + QStringLiteral("/blocked")));
        }

        const HomePage page = Platform::waitFor(manager().loadHomeWallpapers(std::nullopt, true));
        QVERIFY(!page.results.issues.isEmpty());
        const QList<Legacy::Tag> tags = Platform::waitFor(manager().loadTags());
        QVERIFY(!tags.isEmpty());
        // One line for each failed write, and both loads above still returned their data.
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Couldn't cache home wallpapers: ")), 1);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Couldn't cache tags: ")), 1);

        // Without this clean-up, later tests could not write either key.
        for (const QString& key : {QStringLiteral("Home"), QStringLiteral("Tags")})
            QVERIFY(QDir(QDir(folder).filePath(Platform::ObjectCache::HybridStorage::fileName(key))).removeRecursively());
    }

    void aFailedLoadCachesNothing()
    {
        // Loads nothing itself, so it needs a home page that earlier tests have left in the cache;
        // without one this read throws.
        const HomePage before = cachedHome();
        server().setFault(kHomePath, CatalogueFault::withStatus(500));
        // A first page with caching asked for would replace the entry, so the failure alone is
        // what keeps the old one.
        QVERIFY_THROWS_EXCEPTION(Legacy::LegacyAPIError, Platform::waitFor(manager().loadHomeWallpapers(std::nullopt, true)));
        QCOMPARE(bytesOf(cachedHome()), bytesOf(before));
    }

    // A storage folder that cannot be made (a file where it belongs) fails
    // the cache read with that error and the cache write with a log line, the
    // page still delivered; once the folder can be made, the next write uses it.
    void anUnusableStorageFolderFailsOnlyTheCacheOperations()
    {
        const QString folder = manager().cacheFolder();
        // The folder must be gone before a file can take its name. Opening that file for writing
        // creates it, and an empty one is enough.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        using Kind = Platform::ObjectCache::StorageError::Kind;
        // The read names the real cause instead of claiming that there is no entry.
        QCOMPARE(readFailure(manager().loadHomeWallpapersFromCache()), std::optional(Kind::folderUnavailable));
        const HomePage page = Platform::waitFor(manager().loadHomeWallpapers(std::nullopt, true));
        QVERIFY(!page.results.issues.isEmpty());
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Couldn't cache home wallpapers: folderUnavailable: ") + folder), 1);

        QVERIFY(QFile::remove(folder));
        (void)Platform::waitFor(manager().loadHomeWallpapers(std::nullopt, true));
        // Both loads get the same page from the catalogue, so the newly cached one must equal the
        // one delivered while the folder was blocked.
        QCOMPARE(bytesOf(cachedHome()), bytesOf(page));
        QVERIFY(QFileInfo(folder).isDir());
    }

    void randomWallpapersGoToTheNewerAPIOnlyWithATag_data()
    {
        QTest::addColumn<std::optional<qint64>>("tagID");
        QTest::addColumn<std::optional<QString>>("tagName");
        QTest::addColumn<QString>("query");  // as the server received it
        QTest::newRow("neither: the public API") << std::optional<qint64>() << std::optional<QString>() << QString();
        QTest::newRow("an empty name") << std::optional<qint64>() << std::optional(QString()) << QStringLiteral("tagName=");
        QTest::newRow("a name") << std::optional<qint64>() << std::optional(QStringLiteral("Nature")) << QStringLiteral("tagName=Nature");
        QTest::newRow("an id") << std::optional<qint64>(1) << std::optional<QString>() << QStringLiteral("tagId=1");
    }

    void randomWallpapersGoToTheNewerAPIOnlyWithATag()
    {
        QFETCH(std::optional<qint64>, tagID);
        QFETCH(std::optional<QString>, tagName);
        QFETCH(QString, query);
        const ZarnPublicAPI::ZarnWallpaper wallpaper = Platform::waitFor(manager().loadRandomWallpaper(tagID, tagName));
        // Which wallpaper is drawn is left to chance, so the check asks just for a usable id.
        QVERIFY(wallpaper.id > 0);
        // Both routes use this path, so the query is what tells the rows apart; with neither tag
        // given it must be empty.
        const auto requests = server().requests(kRandomPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.front().request.query.toString(QUrl::FullyEncoded), query);
        QCOMPARE(requests.front().status, 200);
    }

    void todayComesFromThePublicAPI()
    {
        const auto today = Platform::waitFor(manager().loadTodayWallpaper(QStringLiteral("1920x1080")));
        // The id that the catalogue gives for today, whatever the size asked for.
        QCOMPARE(today.id, 1003);
        QVERIFY(today.deviceImageUrl.value_or(QString()).endsWith(QStringLiteral("size=1920x1080")));
    }

    void theShortcutBlurPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // QVariant::toBool() would turn this text, and the number 1 below, into true. The
        // preference therefore has to check the stored type and treat anything but a Boolean as
        // off.
        QTest::newRow("a text, no Boolean") << QVariant(QStringLiteral("true")) << false;
        QTest::newRow("a number, no Boolean") << QVariant(1) << false;
    }

    void theShortcutBlurPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        // Writes past the manager's setter, the one way to get a wrong type into the store.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::shortcutBlurEnabled, stored);
        QCOMPARE(manager().isShortcutBlurEnabled(), enabled);
    }

    void settingTheBlurPreferenceStoresABoolean()
    {
        manager().setShortcutBlurEnabled(true);
        QCOMPARE(manager().isShortcutBlurEnabled(), true);
        // Read back raw, which shows that the stored value is a Boolean; the getter would not show
        // what is kept.
        QCOMPARE(Velmora::PersistStore::get(ZarnUserSettingsEntry::shortcutBlurEnabled), QVariant(true));
        // Follows a stored true, so the false read next must come from this write and not from a
        // missing value.
        manager().setShortcutBlurEnabled(false);
        QCOMPARE(manager().isShortcutBlurEnabled(), false);
    }

    // Runs last: the program's actor stays closed. The pick reads through it,
    // not through a second actor over the same store.
    void theRandomPickReadsThroughTheProgramsOneActor()
    {
        FavoriteDataActor::shared().close();
        // A closed store surfaces as an exception. An empty optional would wrongly say that there
        // are no favourites.
        QVERIFY_THROWS_EXCEPTION(FavoriteStoreError, Platform::waitFor(manager().getRandomFromFavorites()));
        // The favourites are read before a wallpaper is asked for, so a failed read sends nothing.
        QVERIFY(server().requests().isEmpty());
    }
};

ZARN_TEST_GUILESS_MAIN(WallpaperManagerTest)
#include "tst_WallpaperManager.moc"
