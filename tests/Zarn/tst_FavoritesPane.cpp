// The favourites pane over a real favourites store in a temporary folder: the
// grid's derivation, reloads on store changes and on sign-in and sign-out,
// overlapping refreshes, a store that fails, and the pane's four contents
// under the offscreen platform.
#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Settings/FavoritesSkeletonView.h"
#include "Zarn/Settings/FavoritesState.h"
#include "Zarn/Settings/FavoritesView.h"

#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Favorites/FavoriteStoreSession.h"
#include "ZarnKit/Favorites/ModelContainer.h"
#include "ZarnKit/Favorites/SchemaV1.h"
#include "ZarnUI/AutoGridView.h"

#include "Platform/Await.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QSqlQuery>
#include <QtMath>
#include <QtTest>

#include <algorithm>

using namespace Zarn;
using ZarnKit::SchemaV1::ZarnFavorite;
using Favorites = FavoritesState::Favorites;

namespace {

const QString kUser = QStringLiteral("user-1");

// An aggregate, so tests can write {1, kUser} and leave the rest to the defaults. No owner means a
// favourite kept without a user. A row carries no time: seed() takes its age from its place in the
// list.
struct Row {
    qint64 wallpaperId;
    std::optional<QString> owner;
    bool tombstone = false;
    // "thumb-<id>" when absent.
    std::optional<QString> thumbnail = std::nullopt;
};

}  // namespace

// Qt Test stores column values as QVariant, which needs these types known to the meta-type system.
// The macro specialises a global template, so it has to stand outside any namespace; that is why
// the anonymous namespace closes above and opens again below.
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Holds reads back until it is opened.
class Gate : public QObject {
    Q_OBJECT
public:
    // The flag is set before the signal goes out, so code resumed by opened() already finds the
    // gate open. A gate opens once and never closes again.
    void open()
    {
        isOpen_ = true;
        emit opened();
    }
    bool isOpen() const { return isOpen_; }

signals:
    void opened();

private:
    bool isOpen_ = false;
};

// The rows are read first and held afterwards, so what comes out is the store as it was before the
// wait, however much has changed by the time the gate opens. That is how the tests make a stale
// result arrive late. The arguments are taken by value because the coroutine's frame must own them
// across its suspensions.
QCoro::Task<Favorites> readThenWait(ZarnKit::FavoriteDataActor* actor, std::optional<QString> userId,
                                    bool includeSoftDeleted, QPointer<Gate> gate)
{
    Favorites rows = co_await actor->getFavorites(includeSoftDeleted, std::move(userId));
    // A null gate lets the rows through at once. An open one must too: its signal has already been
    // sent, and waiting for it here would never end.
    if (gate && !gate->isOpen()) co_await qCoro(gate.data(), &Gate::opened);
    co_return rows;
}

// A store file in a temporary home, the actor over it, a connection of the
// test's own for seeding and raw SQL, and the pane's sources over them.
class Store {
public:
    Store()
        : container_(ZarnKit::ModelContainer::onDisk(environment_.dataHome() + QStringLiteral("/zarn/default.store"))),
          actor_(std::make_unique<ZarnKit::FavoriteDataActor>(container_)),
          direct_(std::make_unique<ZarnKit::FavoriteStoreSession>(*container_, QStringLiteral("direct")))
    {
    }
    // The actor and the direct session go before the body's last step and before the container
    // they were built on. sql() returns early when a statement fails and leaves its connection
    // registered, so the name is removed here as well; Qt ignores a name that is not registered.
    ~Store()
    {
        actor_.reset();
        direct_.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("sql"));
    }

    ZarnKit::FavoriteDataActor& actor() { return *actor_; }

    // Newer the later in the list: rows[i] is updated i microseconds after the first.
    void seed(const QList<Row>& rows)
    {
        // A fixed base makes the order depend on the list alone and not on the clock: ids 10, 20,
        // 30 get base, base + 1 and base + 2 microseconds, so newest first gives 30, 20, 10. Each
        // call starts again from the same base, so rows from two calls would share times.
        const auto base = Platform::Timestamp::fromMicroseconds(1'765'000'000'000'000);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto at = Platform::Timestamp::fromMicroseconds(base.microsecondsSince1970() + i);
            ZarnFavorite favorite(rows[i].wallpaperId,
                                  rows[i].thumbnail.value_or(QStringLiteral("thumb-%1").arg(rows[i].wallpaperId)), rows[i].owner,
                                  QUuid::createUuid(), at, at, rows[i].tombstone);
            direct_->insert(favorite);
        }
    }
    // `count` favourites of the user, each showing `thumbnail`, and the user signed in.
    void seedSignedInCards(qsizetype count, const QString& thumbnail)
    {
        QList<Row> rows;
        // Ids rise with age reversed: the highest id is the newest and comes first in the grid.
        // With 40 cards, cell 0 is id 40 and cell 39 is id 1.
        for (qint64 id = 1; id <= count; ++id) rows << Row{id, kUser, false, thumbnail};
        seed(rows);
        signedInUser = kUser;
    }
    // Runs one statement over a short-lived connection and tells whether it succeeded. The inner
    // block ends the query and the database handle before removeDatabase(), since Qt wants no
    // object still using a connection when it is removed.
    bool sql(const QString& statement)
    {
        {
            QSqlDatabase database = container_->connect(QStringLiteral("sql"));
            QSqlQuery query(database);
            if (!query.exec(statement)) return false;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("sql"));
        return true;
    }
    // Reads fail from now on, until restore().
    void breakStore() { QVERIFY(sql(QStringLiteral("DROP TABLE favorites"))); }
    // Creates the schema anew, without the rows that breakStore() dropped, so a test that wants
    // favourites afterwards must seed them. A QVERIFY failing in here marks the test failed but
    // returns only from this helper, not from the test function.
    void restore()
    {
        for (const QString& statement : ZarnKit::SchemaV1::createStatements()) QVERIFY(sql(statement));
    }

    // The signed-in user the sources report.
    std::optional<QString> signedInUser;
    // Read tombstones as well, as a store might.
    bool readTombstones = false;
    // The next read waits for this gate after reading.
    QPointer<Gate> nextReadGate;
    // Counts reads as they are asked for, not as they finish: a read waiting at a gate is already
    // included.
    int reads = 0;
    // A request is only counted; no sync runs in these tests.
    int syncRequests = 0;

    // The callbacks hold a pointer to this store, so it must outlive any state or view given them;
    // the tests declare the store first for that reason. The user is looked up at each call, so a
    // change to signedInUser shows from the next lookup on.
    FavoritesState::Sources sources()
    {
        return {.userId = [this] { return signedInUser; },
                .readFavorites =
                    [this](std::optional<QString> userId) {
                        ++reads;
                        // The gate is taken and cleared in the same step as the count, so it holds
                        // exactly one read. Once a test sees the count go up, it can start another
                        // refresh that runs straight through while the first still waits.
                        QPointer<Gate> gate = nextReadGate;
                        nextReadGate = nullptr;
                        return readThenWait(actor_.get(), std::move(userId), readTombstones, gate);
                    },
                .scheduleSync = [this] { ++syncRequests; }};
    }

private:
    // The declaration order matters: the container's path comes from the environment, and the
    // actor and the session are built on the container. Destruction runs the other way, so the
    // temporary home goes last.
    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<ZarnKit::ModelContainer> container_;
    std::unique_ptr<ZarnKit::FavoriteDataActor> actor_;
    std::unique_ptr<ZarnKit::FavoriteStoreSession> direct_;
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
QList<qint64> ids(const QList<FavoriteWallpaper>& wallpapers)
{
    QList<qint64> result;
    for (const auto& wallpaper : wallpapers) result << wallpaper.id;
    return result;
}

// Counts down with both ends included: range(501, 2) is 501, 500, ... 2, which makes 500 ids. It
// is empty when from is below downTo.
QList<qint64> range(qint64 from, qint64 downTo)
{
    QList<qint64> result;
    for (qint64 id = from; id >= downTo; --id) result << id;
    return result;
}

// Waits for a refresh the state started by itself to be applied.
bool waitForFavorites(FavoritesState& state, const QList<qint64>& expected)
{
    // Returns at once if the state already shows the expected ids and is idle, so it proves a
    // reload only when the expected list differs from the one shown before. Returns false when the
    // wait times out.
    return QTest::qWaitFor([&] { return ids(state.wallpapers()) == expected && !state.isLoading(); });
}

// Shows `view` at `size` and waits for its grid.
bool showsGrid(FavoritesView& view, QSize size)
{
    // The size is set before the first show so that the grid is laid out for it from the start.
    // The store needs at least one favourite for the user, or the grid never appears and this
    // returns false.
    view.resize(size);
    view.show();
    return QTest::qWaitForWindowExposed(&view) &&
           QTest::qWaitFor([&] { return view.content() == FavoritesView::Content::grid; });
}

}  // namespace

// Each test function builds its own store, with states and views declared after it so that they
// are destroyed first. What the functions do share is the process: the default notification center
// and the session gate, so a test that changes the gate has to put it back.
class FavoritesPaneTest : public QObject {
    Q_OBJECT

private slots:
    void derivation_data();
    void derivation();
    void storeChangeReloads();
    void signInAndSignOutReload();
    void firstLoadWaitsForTheInstalledSession();
    void olderRefreshEndingLastIsDropped_data();
    void olderRefreshEndingLastIsDropped();
    void newerFailureIsNotUndoneByOlderSuccess();
    void failedReloadKeepsRows();

    void contents();
    void errorPlaceholderAndRetry();
    void clickOpensDetail();
    void activationOnlySchedulesSync();
    void narrowPaneHasOneColumn();
    void scrolledToTheEndShowsTheLastRow_data();
    void scrolledToTheEndShowsTheLastRow();
    void cardsFarOutOfViewLetTheirPicturesGo();
};

void FavoritesPaneTest::derivation_data()
{
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<std::optional<QString>>("user");
    QTest::addColumn<bool>("readTombstones");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::addColumn<int>("loadedCount");  // what the log line counts

    const QList<Row> mixedOwners = {{1, kUser}, {2, std::nullopt}, {3, kUser}, {4, std::nullopt}};
    QTest::newRow("nothing stored") << QList<Row>{} << std::optional<QString>(kUser) << false << QList<qint64>{} << 0;
    QTest::newRow("newest first") << QList<Row>{{10, kUser}, {20, kUser}, {30, kUser}} << std::optional<QString>(kUser)
                                  << false << QList<qint64>{30, 20, 10} << 3;
    const QList<Row> withTombstones = {{1, kUser}, {2, kUser, true}, {3, kUser}, {4, kUser, true}};
    // The same four rows serve twice. Here the read itself leaves the tombstones out, so two rows
    // are loaded; in the next case all four are loaded and the state has to drop ids 2 and 4 by
    // itself. The grid is 3, 1 both times, and only the loaded count tells the cases apart.
    QTest::newRow("tombstones not read") << withTombstones << std::optional<QString>(kUser) << false
                                         << QList<qint64>{3, 1} << 2;
    QTest::newRow("tombstones read, still dropped") << withTombstones << std::optional<QString>(kUser) << true
                                                    << QList<qint64>{3, 1} << 4;
    QList<Row> many;
    for (qint64 id = 1; id <= 501; ++id) many << Row{id, kUser};
    QTest::newRow("501 become the 500 newest") << many << std::optional<QString>(kUser) << false << range(501, 2) << 501;
    QList<Row> manyWithTombstone = many;
    // Index 500 is id 501. Dropping tombstones before the cap leaves 500 live rows, 500 down to 1.
    // Were the cap applied first, id 501 would use up a place and id 1 would be cut off, leaving
    // 499 cards.
    manyWithTombstone[500].tombstone = true;  // the newest
    QTest::newRow("cap after the tombstones") << manyWithTombstone << std::optional<QString>(kUser) << true
                                              << range(500, 1) << 501;
    // Being signed out does not mean seeing everything: of the four rows only 2 and 4, which have
    // no owner, are shown.
    QTest::newRow("signed out: the rows without a user") << mixedOwners << std::optional<QString>() << false
                                                         << QList<qint64>{4, 2} << 2;
    QTest::newRow("signed in: only the user's rows") << mixedOwners << std::optional<QString>(kUser) << false
                                                     << QList<qint64>{3, 1} << 2;
}

void FavoritesPaneTest::derivation()
{
    QFETCH(QList<Row>, rows);
    QFETCH(std::optional<QString>, user);
    QFETCH(bool, readTombstones);
    QFETCH(QList<qint64>, expected);
    QFETCH(int, loadedCount);

    Store store;
    store.seed(rows);
    store.signedInUser = user;
    store.readTombstones = readTombstones;
    // Installed before the state exists, so the line written by the refresh is captured.
    const auto logs = ZarnTest::LogCapture::install();
    FavoritesState state(store.sources());
    Platform::waitFor(state.refresh());

    QCOMPARE(ids(state.wallpapers()), expected);
    // favorites() holds the rows as loaded, before tombstones are dropped and the cap applied, so
    // its size can exceed the number of wallpapers: 501 against 500 in the capped cases.
    QCOMPARE(state.favorites().size(), loadedCount);
    QVERIFY(!state.isLoading());
    QVERIFY(!state.error());
    QCOMPARE(logs->count(Platform::LogFlag::info, QStringLiteral("Loaded %1 favorites from local").arg(loadedCount)), 1);
    for (const FavoriteWallpaper& wallpaper : state.wallpapers()) {
        QCOMPARE(wallpaper.mediumThumbnail, QStringLiteral("thumb-%1").arg(wallpaper.id));
        QVERIFY(!wallpaper.livePhotoVideoURL);
        QVERIFY(!wallpaper.identifier);
    }
}

void FavoritesPaneTest::storeChangeReloads()
{
    Store store;
    store.signedInUser = kUser;
    FavoritesState state(store.sources());
    state.observeChanges(Platform::NotificationCenter::defaultCenter());
    Platform::waitFor(state.refresh());
    QVERIFY(state.wallpapers().isEmpty());

    Platform::waitFor(store.actor().addFavorite(7, QStringLiteral("thumb-7"), kUser));
    QVERIFY(waitForFavorites(state, {7}));
    Platform::waitFor(store.actor().removeFavorite(7, kUser, Platform::Timestamp::now()));
    QVERIFY(waitForFavorites(state, {}));
    // One read for the explicit refresh and one for each of the two changes. A change that set off
    // two reloads would show the right cards and still fail here.
    QCOMPARE(store.reads, 3);
}

void FavoritesPaneTest::signInAndSignOutReload()
{
    Store store;
    store.seed({{1, std::nullopt}, {2, kUser}});
    FavoritesState state(store.sources());
    state.observeChanges(Platform::NotificationCenter::defaultCenter());
    Platform::waitFor(state.refresh());
    QCOMPARE(ids(state.wallpapers()), QList<qint64>{1});

    // The user changes before the notification is posted, since the reload it starts asks the
    // sources who is signed in. The list goes from 1 to 2 and back to 1, so each wait sees a real
    // change.
    store.signedInUser = kUser;
    Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
    QVERIFY(waitForFavorites(state, {2}));
    store.signedInUser.reset();
    Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
    QVERIFY(waitForFavorites(state, {1}));
}

// The pane may open before the start has installed the sign-in session (the
// keychain answering late): its first load waits for the session, then shows
// the signed-in user's favourites, not those kept without a user.
void FavoritesPaneTest::firstLoadWaitsForTheInstalledSession()
{
    Store store;
    store.seed({{1, std::nullopt}, {2, kUser}});
    ZarnKit::SessionGate::close();
    // Reopens the gate even when a check below returns early; otherwise later tests that show a
    // pane would wait for a session that never comes. On the normal path the gate is simply opened
    // a second time.
    const auto reopen = qScopeGuard([] { ZarnKit::SessionGate::open(); });
    FavoritesView view(ScreenContext(), store.sources());
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QCOMPARE(view.content(), FavoritesView::Content::skeleton);
    // Not only is nothing shown yet, nothing has been read: a read made now would have asked for
    // the rows without a user.
    QCOMPARE(store.reads, 0);

    // The session is installed only now, with the user signed in.
    store.signedInUser = kUser;
    ZarnKit::SessionGate::open();
    QVERIFY(waitForFavorites(view.state(), {2}));
    QCOMPARE(store.reads, 1);
    QCOMPARE(view.content(), FavoritesView::Content::grid);
}

void FavoritesPaneTest::olderRefreshEndingLastIsDropped_data()
{
    QTest::addColumn<bool>("signOutBetween");
    QTest::newRow("the store changed between") << false;
    QTest::newRow("the user signed out between") << true;
}

void FavoritesPaneTest::olderRefreshEndingLastIsDropped()
{
    QFETCH(bool, signOutBetween);
    Store store;
    store.seed({{1, std::nullopt}, {2, kUser}});
    store.signedInUser = kUser;
    FavoritesState state(store.sources());
    state.observeChanges(Platform::NotificationCenter::defaultCenter());

    Gate gate;
    store.nextReadGate = &gate;
    auto older = state.refresh();  // reads the user's row, then waits
    // By the time the count is 1, this refresh has fixed its user and taken the gate, so the
    // refresh started by the notification is not held.
    QVERIFY(QTest::qWaitFor([&] { return store.reads == 1; }));
    QList<qint64> newer;
    if (signOutBetween) {
        store.signedInUser.reset();
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedOut());
        newer = {1};
    } else {
        Platform::waitFor(store.actor().addFavorite(3, QStringLiteral("thumb-3"), kUser));
        newer = {3, 2};
    }
    // The notification's own refresh is the newer one.
    QVERIFY(waitForFavorites(state, newer));
    QCOMPARE(store.reads, 2);

    // The older result, id 2 alone, now arrives after the newer one. Applied, it would lose the
    // added id 3 in the first case and bring back a signed-out user's favourite in the second.
    gate.open();
    Platform::waitFor(std::move(older));
    QCOMPARE(ids(state.wallpapers()), newer);
    QVERIFY(!state.isLoading());
}

// Nothing observes changes here, so the two explicit refreshes are the only ones. The second fails
// while the first still holds a good row; when that row finally arrives it must neither fill the
// list nor clear the newer error.
void FavoritesPaneTest::newerFailureIsNotUndoneByOlderSuccess()
{
    Store store;
    store.seed({{1, kUser}});
    store.signedInUser = kUser;
    FavoritesState state(store.sources());

    Gate gate;
    store.nextReadGate = &gate;
    auto older = state.refresh();
    QVERIFY(QTest::qWaitFor([&] { return store.reads == 1; }));
    store.breakStore();
    Platform::waitFor(state.refresh());
    QCOMPARE(state.error(), std::optional(ErrorViewState::defaultAPIError));
    QVERIFY(!state.isLoading());

    gate.open();
    Platform::waitFor(std::move(older));
    QVERIFY(state.wallpapers().isEmpty());
    QCOMPARE(state.error(), std::optional(ErrorViewState::defaultAPIError));
    QVERIFY(!state.isLoading());
}

void FavoritesPaneTest::failedReloadKeepsRows()
{
    Store store;
    store.seed({{1, kUser}, {2, kUser}});
    store.signedInUser = kUser;
    const auto logs = ZarnTest::LogCapture::install();
    FavoritesState state(store.sources());
    Platform::waitFor(state.refresh());
    store.breakStore();
    Platform::waitFor(state.refresh());
    // A failed reload sets the error beside the rows already loaded and does not empty them.
    QCOMPARE(ids(state.wallpapers()), (QList<qint64>{2, 1}));
    QCOMPARE(state.error(), std::optional(ErrorViewState::defaultAPIError));
    QVERIFY(!state.isLoading());
    QCOMPARE(logs->count(Platform::LogFlag::error, QStringLiteral("Failed to load favorites: ")), 1);

    store.restore();
    Platform::waitFor(state.refresh());
    QVERIFY(!state.error());
    // The recreated table is empty, and this time the read succeeds: an empty result does replace
    // the old rows, unlike a failure, and the error is cleared with it.
    QVERIFY(state.wallpapers().isEmpty());
}

void FavoritesPaneTest::contents()
{
    Store store;
    store.signedInUser = kUser;
    Gate gate;
    // Holding the first read keeps the skeleton up for as long as the checks need, instead of
    // racing the load.
    store.nextReadGate = &gate;
    FavoritesView view(ScreenContext(), store.sources());
    QCOMPARE(view.content(), FavoritesView::Content::empty);  // before the first appearance
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.content(), FavoritesView::Content::skeleton);
    QVERIFY(view.skeleton()->isVisible());
    QCOMPARE(view.windowTitle(), QStringLiteral("My Favorites"));

    gate.open();
    QTRY_COMPARE(view.content(), FavoritesView::Content::empty);
    QVERIFY(view.emptyState()->isVisible());
    QStringList texts;
    for (const QLabel* label : view.emptyState()->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("No favorites yet"),
                                 QStringLiteral("Tap the favorite icon on wallpapers to add them to your favorites")}));
    QVERIFY(!view.emptyState()->findChild<QLabel*>(QStringLiteral("favorites.empty.image"))->pixmap().isNull());

    // No refresh is called here: the view follows store changes by itself, going from the empty
    // state to the grid.
    Platform::waitFor(store.actor().addFavorite(5, QStringLiteral("thumb-5"), kUser));
    QTRY_COMPARE(view.content(), FavoritesView::Content::grid);
    QCOMPARE(view.grid()->itemCount(), 1);
    QVERIFY(!view.skeleton()->isVisible());
    QVERIFY(!view.emptyState()->isVisible());
}

void FavoritesPaneTest::errorPlaceholderAndRetry()
{
    Store store;
    store.signedInUser = kUser;
    store.breakStore();
    FavoritesView view(ScreenContext(), store.sources());
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(view.content(), FavoritesView::Content::error);
    const QSize pane = view.scrollArea()->viewport()->size();
    // The placeholder takes the full width of the viewport and six tenths of its height: 300 for a
    // viewport 500 high.
    QCOMPARE(view.errorView()->size(), QSize(pane.width(), qRound(pane.height() * 0.6)));

    store.restore();
    store.seed({{9, kUser}});
    Gate gate;
    store.nextReadGate = &gate;
    view.errorView()->retryButton()->click();
    // Checked with no wait in between, so the click itself has to switch the content. The gate
    // keeps the retried read from finishing before the check.
    QCOMPARE(view.content(), FavoritesView::Content::skeleton);
    gate.open();
    QTRY_COMPARE(view.content(), FavoritesView::Content::grid);
}

void FavoritesPaneTest::clickOpensDetail()
{
    Store store;
    store.seed({{41, kUser}, {42, kUser}});
    store.signedInUser = kUser;
    QList<std::pair<qint64, OpenWallpaperOptions>> opened;
    ScreenContext context;
    context.openWallpaper = [&](qint64 id, const OpenWallpaperOptions& options) { opened.push_back({id, options}); };
    FavoritesView view(context, store.sources());
    QVERIFY(showsGrid(view, QSize(600, 500)));
    QTRY_VERIFY(view.grid()->cell(1));
    auto* second = qobject_cast<WallpaperImageView*>(view.grid()->cell(1));
    QVERIFY(second && second->isTappable());
    QCOMPARE(second->size(), QSize(qRound(view.grid()->cellWidth()), qRound(view.grid()->cellHeight())));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, second->height() / 2));

    // Opening from the pane names the favourites as its origin and asks for no initial action. The
    // list check below also requires that a single click opens exactly one detail.
    const OpenWallpaperOptions expected{.from = {ZarnKit::ZarnAnalytics::ViewWallpaperFrom::Simple::favorites},
                                        .initialAction = std::nullopt};
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first, 41);  // newest first: 42, then 41
    QVERIFY(opened.first().second == expected);
}

void FavoritesPaneTest::activationOnlySchedulesSync()
{
    Store store;
    store.signedInUser = kUser;
    FavoritesView view(ScreenContext(), store.sources());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.state().isLoading());
    const int reads = store.reads;
    // A second window takes the activation away first, because activating a window that is already
    // active would change nothing and prove nothing.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QTRY_VERIFY(!view.isActiveWindow());
    const int requests = store.syncRequests;  // the first showing may have activated the pane
    view.activateWindow();
    QTRY_COMPARE(store.syncRequests, requests + 1);
    // Gives a reload wrongly set off by the activation a chance to start before the reads are
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(store.reads, reads);
}

void FavoritesPaneTest::narrowPaneHasOneColumn()
{
    Store store;
    store.seed({{1, kUser}, {2, kUser}});
    store.signedInUser = kUser;
    FavoritesView view(ScreenContext(), store.sources());
    QVERIFY(showsGrid(view, QSize(120, 400)));
    // The grid is 32 narrower than the viewport: a viewport 120 wide leaves 88. Even so there must
    // be one column, and its cells take the whole of that width.
    const double gridWidth = view.scrollArea()->viewport()->width() - 32;
    QVERIFY(gridWidth < 100);
    QCOMPARE(view.grid()->layoutResult().columnCount, 1);
    QCOMPARE(view.grid()->cellWidth(), gridWidth);
}

void FavoritesPaneTest::scrolledToTheEndShowsTheLastRow_data()
{
    QTest::addColumn<bool>("byWheel");  // else by clicks in the scroll bar under its handle
    QTest::newRow("wheel") << true;
    QTest::newRow("scroll bar") << false;
}

// 40 favourites scrolled through as a user does: the cards of the rows in
// view are drawn all the way down, the last one too.
void FavoritesPaneTest::scrolledToTheEndShowsTheLastRow()
{
    QFETCH(bool, byWheel);
    constexpr qsizetype kCount = 40;
    Store store;
    // No picture: each card is a still grey rectangle, unlike the pane behind it.
    store.seedSignedInCards(kCount, QString());
    FavoritesView view(ScreenContext(), store.sources());
    QVERIFY(showsGrid(view, QSize(600, 500)));
    ZarnUI::AutoGridView* grid = view.grid();
    QCOMPARE(grid->itemCount(), kCount);
    QWidget* viewport = view.scrollArea()->viewport();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    // Bounded: a page or a wheel step at a time.
    for (int step = 0; step < 200 && bar->value() < bar->maximum(); ++step) {
        if (byWheel) {
            const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
            // An angle delta of -120 is one notch of an ordinary wheel, turned downwards. It goes
            // to the viewport, where a real wheel event over the cards would end up.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        } else {
            // QScrollBar fills its own style option in a protected method, so the fields that
            // decide where the parts lie are copied here by hand. They are taken afresh at each
            // step, as the handle moves.
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = bar->orientation();
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = option.sliderValue = bar->value();
            option.singleStep = bar->singleStep();
            option.pageStep = bar->pageStep();
            option.upsideDown = bar->invertedAppearance();
            const auto part = [&](QStyle::SubControl control) {
                return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
            };
            // Under the handle, or on the arrow once the handle is a pixel from the end.
            QRect target = part(QStyle::SC_ScrollBarAddPage);
            if (target.height() < 2) target = part(QStyle::SC_ScrollBarAddLine);
            QVERIFY2(!target.isEmpty(), qPrintable(bar->style()->objectName()));
            QTest::mouseClick(bar, Qt::LeftButton, {}, target.center());
        }
        // As between a user's steps: what they posted (layouts, paints) runs.
        QCoreApplication::processEvents();
    }
    QCOMPARE(bar->value(), bar->maximum());

    QWidget* last = grid->cell(kCount - 1);
    QVERIFY(last);
    QVERIFY(last->isVisible());
    // The card's rectangle in viewport coordinates, cut to the part in view. The last card may be
    // partly hidden, and sampling its full centre could then fall outside the grabbed picture.
    const QRect shown = QRect(last->mapTo(viewport, QPoint(0, 0)), last->size()) & viewport->rect();
    QVERIFY(!shown.isEmpty());
    // On the pane's pixels: the card where it lies, the pane beside it.
    const QImage pixels = viewport->grab().toImage();
    const qreal scale = pixels.devicePixelRatio();
    // The grab is in device pixels while the points are logical, so each point is scaled first: at
    // a ratio of 2, (10, 20) is read at (20, 40).
    const auto pixel = [&](QPoint at) { return pixels.pixelColor((QPointF(at) * scale).toPoint()); };
    const QColor pane = pixel(QPoint(2, shown.center().y()));
    // A cell can exist and count as visible without having been painted; a colour different from
    // the pane's shows that it was drawn.
    QVERIFY2(pixel(shown.center()) != pane, qPrintable(pixel(shown.center()).name()));
}

// The most favourites the pane shows, each with a picture, scrolled from the
// top to the bottom: only the cards near the view keep theirs; back at the
// top the first cards are there again with their pictures.
void FavoritesPaneTest::cardsFarOutOfViewLetTheirPicturesGo()
{
    constexpr qsizetype kCount = 500;
    Store store;
    // One of the program's own pictures on every card.
    store.seedSignedInCards(kCount, QStringLiteral("shortcuts"));
    FavoritesView view(ScreenContext(), store.sources());
    QVERIFY(showsGrid(view, QSize(600, 500)));
    ZarnUI::AutoGridView* grid = view.grid();
    QCOMPARE(grid->itemCount(), kCount);
    const auto picturesHeld = [&] {
        qsizetype held = 0;
        for (const WallpaperImageView* card : grid->findChildren<WallpaperImageView*>())
            if (!card->image().isNull()) ++held;
        return held;
    };
    QTRY_VERIFY(picturesHeld() > 0);

    // The rows of the view, of two views above and below it, and one beyond each edge.
    QWidget* viewport = view.scrollArea()->viewport();
    const double pitch = grid->cellHeight() + grid->layoutResult().columnGap;
    // For example, a viewport 500 high with a pitch of 150 and 4 columns gives 2500 / 150, rounded
    // up to 17 rows, plus 3 is 20 rows, so 80 cards.
    const qsizetype bound = (qCeil(5 * viewport->height() / pitch) + 3) * grid->layoutResult().columnCount;
    // Keeps the test meaningful: with a bound near 500, a grid that never let a card go could pass
    // as well.
    QVERIFY2(bound < kCount / 2, qPrintable(QString::number(bound)));
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    qsizetype most = 0;
    for (int step = 0; step < 1000 && bar->value() < bar->maximum(); ++step) {
        // setValue() clamps to the maximum, so the last step lands exactly on the end.
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        // The peak over the whole way down, not just the count at the end. Existing cells count
        // too, so cards kept alive without a picture would also break the bound.
        most = std::max({most, picturesHeld(), grid->cellCount()});
    }
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(grid->cell(kCount - 1));
    QVERIFY2(most <= bound, qPrintable(QStringLiteral("%1 of at most %2").arg(most).arg(bound)));
    QVERIFY(!grid->cell(0));

    // One jump of the full height, the opposite of the page steps above. After a single round of
    // events the first card has to be back in its place with its picture, with no further wait.
    bar->setValue(0);
    QCoreApplication::processEvents();
    auto* first = qobject_cast<WallpaperImageView*>(grid->cell(0));
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->geometry(), grid->cellGeometry(0));
    QVERIFY(!first->image().isNull());
    QVERIFY(picturesHeld() <= bound);
}

// Gate and the test class declare Q_OBJECT in a .cpp file, so their moc output has to be included
// at the end, after both definitions.
ZARN_TEST_MAIN(FavoritesPaneTest)
#include "tst_FavoritesPane.moc"
