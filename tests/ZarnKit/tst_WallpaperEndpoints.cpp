// The newer API's wallpaper calls against the local catalogue server: which
// route each asks in which query order, and a wallpaper the server no longer
// has hiding its favourites in the program's store.
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Favorites/DataProvider.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"

#include "CatalogueServer.h"

#include "ZarnPublicAPI/ZarnPublicAPIError.h"

#include "Platform/Await.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QSqlQuery>
#include <QtTest>

#include <functional>

using namespace ZarnKit;
using Platform::LogFlag;
using ZarnPublicAPI::ZarnPublicAPIError;
using ZarnPublicAPI::ZarnWallpaper;
using ZarnTesting::CatalogueFault;

namespace {
// The call under test; returns the ids it received.
using Call = std::function<QCoro::Task<QList<qint64>>()>;

// Turns a call for a single wallpaper into a Call with a one-element id list, so that routing()
// can check single and batch calls by the same rules.
Call one(std::function<QCoro::Task<ZarnWallpaper>()> call)
{
    // The captured call belongs to the lambda object, not to the coroutine's frame, so a Call must
    // outlive the task it has returned. routing() keeps its Call in a local until waitFor() is
    // done.
    return [call]() -> QCoro::Task<QList<qint64>> {
        QCoro::Task<ZarnWallpaper> running = call();
        const ZarnWallpaper wallpaper = co_await std::move(running);
        co_return QList<qint64>{wallpaper.id};
    };
}

// The batch counterpart of one(). Ids are passed on in the order received and repeats are kept,
// since routing() checks the number of ids and that none comes twice.
Call batch(std::function<QCoro::Task<QList<ZarnWallpaper>>()> call)
{
    return [call]() -> QCoro::Task<QList<qint64>> {
        QCoro::Task<QList<ZarnWallpaper>> running = call();
        const QList<ZarnWallpaper> wallpapers = co_await std::move(running);
        QList<qint64> ids;
        for (const ZarnWallpaper& wallpaper : wallpapers) ids << wallpaper.id;
        co_return ids;
    };
}

const QString kUser = QStringLiteral("user-1");
// kGone + 1, that is 556, serves the failing-store test, which keeps its favourite apart from
// those that detailFailures() makes for 555.
const qint64 kGone = 555;  // no such wallpaper in the catalogue
}  // namespace

// QTest::addColumn() and QFETCH carry a Call through Qt's meta-type system. The macro specialises
// a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

class WallpaperEndpointsTest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is built before the other members and destroyed after them; the
    // fixture never exists without it.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    // Borrowed from fixture_, which owns the server; it is null until initTestCase() has run.
    ZarnTesting::CatalogueServer* server_ = nullptr;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    // Leaves out scheme, host and port, so a row can hold a fixed text whatever address the local
    // server has. Escapes stay as sent: an ampersand inside a value shows as %26.
    static QString target(const ZarnTesting::CatalogueServer::RecordedRequest& recorded)
    {
        return recorded.request.url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }

    // The program's store, through a connection of the test's own.
    static bool execOnStore(const QString& statement)
    {
        bool done = false;
        {
            // The inner braces end the database handle before removeDatabase() is called; Qt warns
            // about a connection still in use if a handle is left. The result therefore goes into
            // a variable outside them.
            QSqlDatabase database = DataProvider::main().container()->connect(QStringLiteral("test-sql"));
            done = QSqlQuery(database).exec(statement);
        }
        // Frees the connection name, so the next call can open "test-sql" anew.
        QSqlDatabase::removeDatabase(QStringLiteral("test-sql"));
        return done;
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        // Qt Test calls initTestCase() once before the first test function, which is why the tests
        // use server_ without a null check.
        server_ = &fixture_->server();
        log_ = ZarnTest::LogCapture::install();
    }

    // Runs before each row, not just before each function. routing() counts on that: it expects
    // exactly one recorded request, its own.
    void init()
    {
        AppManager::shared().remoteConfig.set(RemoteConfig::standard());
        fixture_->reset();
        log_->clear();
    }

    // The rows only build their calls; nothing is sent until routing() runs the Call. Qt Test
    // fills the table before the first row's init().
    void routing_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("target");  // path and query exactly as sent
        QTest::addColumn<QList<qint64>>("allowed");  // the ids the answer may hold
        QTest::addColumn<int>("count");              // how many it holds
        // A random draw has no fixed answer, so a row names the ids that may come and how many.
        // Without a filter any of these four will do.
        const QList<qint64> every{1001, 1002, 1003, 1004};
        const auto row = [](const char* name, Call call, const char* target, QList<qint64> allowed, int count) {
            QTest::newRow(name) << std::move(call) << QString::fromUtf8(target) << allowed << count;
        };
        // Today's wallpaper comes as a type of its own. Just its id is copied into a
        // ZarnWallpaper, enough for one(), which reads nothing else.
        row("today with a resolution", one([]() -> QCoro::Task<ZarnWallpaper> {
                QCoro::Task<ZarnPublicAPI::ZarnTodayWallpaper> today = ZarnNextAPI::fetchTodayWallpaper(QStringLiteral("3840x2160"));
                const auto wallpaper = co_await std::move(today);
                const ZarnWallpaper result{.id = wallpaper.id};
                co_return result;
            }),
            "/v3/wallpapers/today?targetResolution=3840x2160", {1003}, 1);
        row("detail at the server's size", one([] { return ZarnNextAPI::fetchWallpaperDetail(1002); }),
            "/v3/wallpapers/1002", {1002}, 1);
        // With both arguments absent the request has no query at all, not even an empty item.
        row("random without a tag: the public client",
            one([] { return ZarnNextAPI::fetchRandomWallpaper(std::nullopt, std::nullopt); }), "/v3/wallpapers/random",
            every, 1);
        row("random with a tag name", one([] { return ZarnNextAPI::fetchRandomWallpaper(std::nullopt, QStringLiteral("Night")); }),
            "/v3/wallpapers/random?tagName=Night", {1003}, 1);
        // An optional that holds an empty QString still counts as given: the item is sent as
        // "tagName=", and nullopt alone leaves it out. The empty name filters nothing, so any id
        // may come.
        row("random with an empty tag name", one([] { return ZarnNextAPI::fetchRandomWallpaper(std::nullopt, QString()); }),
            "/v3/wallpapers/random?tagName=", every, 1);
        row("random with a tag id", one([] { return ZarnNextAPI::fetchRandomWallpaper(2, std::nullopt); }),
            "/v3/wallpapers/random?tagId=2", {1001}, 1);
        // Space and ampersand inside the name must arrive as %20 and %26, or the server would see
        // a further query item. Nothing matches, and as a single call cannot give an empty list,
        // this row passes only through the 404 branch of routing().
        row("random with both: id first",
            one([] { return ZarnNextAPI::fetchRandomWallpaper(4, QStringLiteral("city & night")); }),
            "/v3/wallpapers/random?tagId=4&tagName=city%20%26%20night", {}, 0);
        // 52 is the real catalogue's number of the window shade's tag; the local one names it "Nature".
        row("batch of 5 from tag 52", batch([] {
                return ZarnNextAPI::fetchRandomWallpapers(5, 52, std::nullopt, std::nullopt, std::nullopt);
            }),
            "/v3/wallpapers/randoms?tagId=52&count=5", {1001}, 1);
        // A batch with nothing to offer is an empty list, unlike a single random call, which fails
        // with 404. routing() would accept either here; batchLines() makes the same call without a
        // catch and so pins the list.
        row("batch from an unknown tag", batch([] {
                return ZarnNextAPI::fetchRandomWallpapers(5, 53, std::nullopt, std::nullopt, std::nullopt);
            }),
            "/v3/wallpapers/randoms?tagId=53&count=5", {}, 0);
        // The query order differs from the argument order: count is the first argument but comes
        // third, after both tag items. The colon of 16:9 is sent as %3A.
        row("batch with every item", batch([] {
                return ZarnNextAPI::fetchRandomWallpapers(2, 3, QStringLiteral("night"), QStringLiteral("1920x1080"),
                                                          QStringLiteral("16:9"));
            }),
            "/v3/wallpapers/randoms?tagId=3&tagName=night&count=2&targetResolution=1920x1080&targetAspectRatio=16%3A9",
            {1003}, 1);
        // Three of the four ids, different at each draw perhaps, but three distinct ones.
        row("batch without a tag", batch([] {
                return ZarnNextAPI::fetchRandomWallpapers(3, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("4:3"));
            }),
            "/v3/wallpapers/randoms?count=3&targetAspectRatio=4%3A3", every, 3);
        // A count of 0 is no reason to skip the request: it is sent as count=0, and the empty
        // resolution as an empty item.
        row("batch of 0, an empty resolution", batch([] {
                return ZarnNextAPI::fetchRandomWallpapers(0, std::nullopt, std::nullopt, QString(), std::nullopt);
            }),
            "/v3/wallpapers/randoms?count=0&targetResolution=", {}, 0);
    }
    void routing()
    {
        QFETCH(Call, call);
        QFETCH(QString, target);
        QFETCH(QList<qint64>, allowed);
        QFETCH(int, count);
        // Stays empty if the call throws, which is what the later size check expects of the rows
        // with a count of 0.
        QList<qint64> ids;
        try {
            ids = Platform::waitFor(call());
        } catch (const HTTPError& error) {
            QCOMPARE(error.statusCode(), 404);  // a tag without wallpapers
            QCOMPARE(count, 0);
        }
        // Checked after a 404 as well, so the failing rows also prove their target. Exactly one
        // request means that no call is repeated or split.
        const auto requests = server_->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(WallpaperEndpointsTest::target(requests.front()), target);
        // Holds for each row, the one through the public client included.
        QVERIFY(requests.front().request.authenticated);
        QCOMPARE(ids.size(), count);
        for (qint64 id : ids) QVERIFY2(allowed.contains(id), qPrintable(QString::number(id)));
        // A set drops repeats: 1001, 1001, 1003 would give 2 against 3 and fail.
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
    }

    void batchLines()
    {
        QCOMPARE(Platform::waitFor(ZarnNextAPI::fetchRandomWallpapers(5, 53, std::nullopt, std::nullopt, std::nullopt)).size(), 0);
        QCOMPARE(Platform::waitFor(ZarnNextAPI::fetchRandomWallpapers(2, std::nullopt, QStringLiteral("Lake"), std::nullopt,
                                                                      std::nullopt))
                     .size(),
                 1);
        // The whole list is compared, so the order counts and an additional line from this source
        // fails the test. An absent tag reads nil, a given name is in quotes, and the second call
        // shows that the number received, 1, may be below the 2 asked for.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("ZarnNextAPI+Wallpaper")),
                 QStringList({"Fetching random wallpapers, count: 5, tag id: 53, tag name: nil",
                              "Received 0 random wallpapers",
                              "Fetching random wallpapers, count: 2, tag id: nil, tag name: \"Lake\"",
                              "Received 1 random wallpapers"}));
    }

    // A 404 hides the wallpaper's favourites of every owner (updatedAt kept)
    // before the caller gets httpStatus(404); any other failure hides nothing.
    void detailFailures_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("fault");  // a status the server answers instead; 0: none
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hidden");
        // No fault is set here, so the 404 is the server's own answer to an id it lacks; the next
        // row gets the same status for a wallpaper that does exist.
        QTest::newRow("not in the catalogue") << kGone << 0 << 404 << true;
        QTest::newRow("answered 404") << qint64(1002) << 404 << 404 << true;
        QTest::newRow("answered 500") << qint64(1002) << 500 << 500 << false;
        // Ties the rule to status 404 itself: another status of the 4xx range leaves the
        // favourites as they are.
        QTest::newRow("answered 410") << qint64(1002) << 410 << 410 << false;
    }
    void detailFailures()
    {
        QFETCH(qint64, id);
        QFETCH(int, fault);
        QFETCH(int, status);
        QFETCH(bool, hidden);
        // An owner of each row's own, so that no row sees another's records.
        const QString user = QString::fromUtf8(QTest::currentDataTag());
        FavoriteDataActor& store = FavoriteDataActor::shared();
        // The second record, 1004, is a bystander that must come through unchanged. Created at 1
        // and updated at 2 microseconds, both records would show a hiding that stamps the current
        // time into updatedAt.
        Platform::waitFor(store.merge({{.wallpaper = {.id = id, .mediumThumbnail = QStringLiteral("t")},
                                        .createdAt = Platform::Timestamp::fromMicroseconds(1),
                                        .updatedAt = Platform::Timestamp::fromMicroseconds(2)},
                                       {.wallpaper = {.id = 1004, .mediumThumbnail = QStringLiteral("t")},
                                        .createdAt = Platform::Timestamp::fromMicroseconds(1),
                                        .updatedAt = Platform::Timestamp::fromMicroseconds(2)}},
                                      user));
        // The same wallpaper once more, for no owner, so that hiding it has to reach beyond one
        // user's records.
        Platform::waitFor(store.addFavorite(id, QStringLiteral("t"), std::nullopt));
        // The first argument is true so that hidden records stay in the list; the comparison after
        // the call expects the same number of entries, some with the flag set.
        const auto before = Platform::waitFor(store.getFavorites(true, user)) + Platform::waitFor(store.getFavorites(true, std::nullopt));
        if (fault) server_->setFault(QStringLiteral("/v3/wallpapers/%1").arg(id), CatalogueFault::withStatus(fault));

        QCoreApplication::sendPostedEvents();  // the notifications of the set-up
        int posted = 0;
        QObject observer;
        // Added after the set-up's notifications have been delivered, otherwise they would be
        // counted in posted too.
        Platform::NotificationCenter::defaultCenter().addObserver(FavoriteDataActor::favoritesDidChange(), &observer,
                                                                  [&](const Platform::Notification&) { ++posted; });
        try {
            Platform::waitFor(ZarnNextAPI::fetchWallpaperDetail(id));
            QFAIL("the call succeeded");
        } catch (const ZarnPublicAPIError& error) {
            QVERIFY(error == ZarnPublicAPIError::httpStatus(status));
        }
        // Notifications arrive through the event queue, so posted is final only after this.
        QCoreApplication::sendPostedEvents();
        // One notification for the whole hiding, although it touches both the user's record and
        // the one without an owner.
        QCOMPARE(posted, hidden ? 1 : 0);

        const auto after = Platform::waitFor(store.getFavorites(true, user)) + Platform::waitFor(store.getFavorites(true, std::nullopt));
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            auto expected = before.at(i);
            // The flag is the one permitted difference. Each record is compared whole and at its
            // old position, so a changed timestamp, a touched 1004 or another order fails, and for
            // 500 and 410 nothing may differ.
            if (hidden && expected.wallpaperId == id) expected.isSoftDeleted = true;
            QCOMPARE(after.at(i), expected);
        }
        QVERIFY(log_->messages(LogFlag::error).isEmpty());
    }

    // A store that cannot hide logs one line; the caller still gets the 404.
    void detailNotFoundWithAFailingStore()
    {
        FavoriteDataActor& store = FavoriteDataActor::shared();
        // The UPDATE needs a row to work on: SQLite fires the trigger per row, so without this
        // favourite nothing would be refused and no error logged.
        Platform::waitFor(store.addFavorite(kGone + 1, QStringLiteral("t"), kUser));
        // RAISE(ABORT) makes each UPDATE on favorites fail with a text of the test's own, which is
        // looked for in the log line below.
        QVERIFY(execOnStore(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON favorites BEGIN SELECT RAISE(ABORT, 'store refuses'); END")));
        try {
            Platform::waitFor(ZarnNextAPI::fetchWallpaperDetail(kGone + 1));
            QFAIL("the call succeeded");
        } catch (const ZarnPublicAPIError& error) {
            QVERIFY(error == ZarnPublicAPIError::httpStatus(404));
        }
        // The trigger is part of the store's schema and would go on refusing updates after this
        // test.
        QVERIFY(execOnStore(QStringLiteral("DROP TRIGGER refuse")));
        const QStringList errors = log_->messages(LogFlag::error, QStringLiteral("ZarnNextAPI+Wallpaper"));
        QCOMPARE(errors.size(), 1);
        // The line must name the wallpaper, here 556, and pass on the store's own reason.
        QVERIFY2(errors.front().startsWith(QStringLiteral("Failed to hide unavailable favorite %1: ").arg(kGone + 1)) &&
                     errors.front().contains(QStringLiteral("store refuses")),
                 qPrintable(errors.front()));
        // The refused update leaves the favourite live, not half hidden.
        QVERIFY(Platform::waitFor(store.isFavorite(kGone + 1, kUser)));
    }
};

// Q_OBJECT stands in a source file here, so the .moc file has to be included after the class.
ZARN_TEST_GUILESS_MAIN(WallpaperEndpointsTest)
#include "tst_WallpaperEndpoints.moc"
