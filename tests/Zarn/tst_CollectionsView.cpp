// The collections page against the local catalogue server's browse catalogue
// (121 collections: pages of 50, 50 and 21): paging and the cached first page,
// the guard on "Load More", first-page and further-page loads that overlap,
// and the page's widgets under the offscreen platform.
#include "BrowseListTesting.h"

#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/RoundedClipEffect.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Library/CollectionCard.h"
#include "Zarn/Library/CollectionCardGrid.h"
#include "Zarn/Library/CollectionsView.h"
#include "Zarn/Library/CollectionsViewModel.h"
#include "Zarn/Navigation/NavigationState.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/DefaultCache.h"

#include "CatalogueFault.h"
#include "CatalogueServer.h"

#include "Platform/Await.h"
#include "Platform/ObjectCache.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Zarn;
using Platform::LogFlag;
using ZarnKit::CollectionListItem;
using ZarnKit::CollectionListResponse;
using ZarnTesting::CatalogueFault;
using ZarnTest::nextAnswer;
using ZarnTest::noted;

namespace {

// Serves both to set faults and to look up recorded requests, so the two refer to the same
// endpoint.
const QString kPath = QStringLiteral("/v3/collections");

// Runs one user step by the name used in the data rows; an unknown name does nothing. The name is
// taken by value because the coroutine keeps running after the caller's argument may be gone, and
// the model has to outlive the task.
QCoro::Task<> step(CollectionsViewModel* model, QString name)
{
    if (name == QLatin1String("load")) co_await model->loadCollections();
    if (name == QLatin1String("more")) co_await model->loadMore();
    if (name == QLatin1String("refresh")) co_await model->refresh();
}

QStringList ids(const QList<CollectionListItem>& collections)
{
    QStringList result;
    for (const CollectionListItem& collection : collections) result << collection.id;
    return result;
}

}  // namespace

// Tests the model and its widgets against a real local server. The three pages fetched once in
// initTestCase() are the expected values throughout, and the requests the server recorded show
// what was asked for and in which order. Faults set on the server delay or fail its answers, which
// gives the tests time to look at a load while it runs.
class tst_CollectionsView : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    // The server's three pages, as it sends them.
    QList<CollectionListResponse> pages_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }

    // The page numbers in the order the requests reached the server. A request without a readable
    // page number shows as 0, which no row expects.
    QList<qint64> requestedPages() const
    {
        QList<qint64> pages;
        for (const auto& recorded : fixture_->server().requests(kPath))
            pages << recorded.request.query.queryItemValue(QStringLiteral("page")).toLongLong();
        return pages;
    }
    // Also true when there were no requests, which the paging row that loads nothing relies on.
    bool everyRequestAsksFor50() const
    {
        const auto requests = fixture_->server().requests(kPath);
        return std::all_of(requests.begin(), requests.end(), [](const auto& recorded) {
            return recorded.request.query.queryItemValue(QStringLiteral("count")) == QLatin1String("50");
        });
    }
    // The collections of the first `count` pages, in order.
    QList<CollectionListItem> firstPages(int count) const
    {
        // A count of 0 gives an empty list, the expected value where nothing was loaded; a count
        // above 3 would run past pages_.
        QList<CollectionListItem> collections;
        for (int page = 0; page < count; ++page) collections += pages_.at(page).collections;
        return collections;
    }
    static void forgetCachedPage()
    {
        // An entry that expired reads as none.
        ZarnKit::DefaultCache<CollectionListResponse> cache;
        // Replaces a stored page with an empty one that has already expired, and waits for the
        // write so that the test starts after it.
        Platform::waitFor(cache.setObject({}, CollectionsViewModel::cacheKey(), Platform::ObjectCache::Expiry::seconds(-1)));
    }
    static std::optional<CollectionListResponse> cachedPage()
    {
        ZarnKit::DefaultCache<CollectionListResponse> cache;
        // Turns a storage error into no page, as for an expired entry; other exceptions pass
        // through and fail the test.
        try {
            return Platform::waitFor(cache.object(CollectionsViewModel::cacheKey()));
        } catch (const Platform::ObjectCache::StorageError&) {
            return std::nullopt;
        }
    }
    // A shown page over a navigation state of its own.
    struct Page {
        // Declared before the view and therefore destroyed after it, as the view works with a
        // pointer to this state.
        NavigationState navigation;
        std::unique_ptr<CollectionsView> view;
        // The default width fits two columns of cards, which thePageShowsPlaceholdersThenCards
        // counts on.
        explicit Page(QSize size = {760, 560})
        {
            ScreenContext context;
            context.navigationState = &navigation;
            view = std::make_unique<CollectionsView>(context);
            view->resize(size);
            view->show();
        }
        CollectionsViewModel& model() { return view->model(); }
    };

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>(ZarnTesting::Catalogue::browsePath());
        log_ = ZarnTest::LogCapture::install();
        // Fetched straight through the API and not through a model, so that the expected lists do
        // not depend on the code under test. init() resets the server's record before the first
        // test counts requests.
        for (qint64 page = 1; page <= 3; ++page)
            pages_ << Platform::waitFor(ZarnKit::ZarnNextAPI::fetchCollectionsList(50, page));
        QCOMPARE(pages_.at(0).collections.size(), 50);
        QCOMPARE(pages_.at(1).collections.size(), 50);
        QCOMPARE(pages_.at(2).collections.size(), 21);
        // The last page says that nothing follows; the paging rows and the hidden \"Load More\"
        // button depend on it.
        QVERIFY(pages_.at(0).hasMore && pages_.at(1).hasMore && !pages_.at(2).hasMore);
    }

    void init()
    {
        fixture_->reset();
        log_->clear();
        // The cache outlives the models, so a first page saved by one test would otherwise show up
        // in the next.
        forgetCachedPage();
    }

    // Steps of a user, each waited for: the list, the page count, whether
    // more follow and the pages asked for.
    void paging_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("pagesShown");
        QTest::addColumn<qint64>("currentPage");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QList<qint64>>("requested");
        // Before a first page is loaded nothing is known to follow, so loadMore sends no request,
        // and the page number already reads 1.
        QTest::newRow("nothing loaded: no further page") << QStringList{"more"} << 0 << qint64(1) << false << QList<qint64>{};
        QTest::newRow("first page") << QStringList{"load"} << 1 << qint64(1) << true << QList<qint64>{1};
        QTest::newRow("second page") << QStringList{"load", "more"} << 2 << qint64(2) << true << QList<qint64>{1, 2};
        QTest::newRow("last page") << QStringList{"load", "more", "more"} << 3 << qint64(3) << false
                                   << QList<qint64>{1, 2, 3};
        // The fourth step finds hasMore false and asks for nothing, so the requests equal those of
        // the row above.
        QTest::newRow("past the last page") << QStringList{"load", "more", "more", "more"} << 3 << qint64(3) << false
                                            << QList<qint64>{1, 2, 3};
        // A refresh goes back to page 1 and drops the further pages: 121 collections become 50
        // again.
        QTest::newRow("refresh after two further pages") << QStringList{"load", "more", "more", "refresh"} << 1 << qint64(1)
                                                         << true << QList<qint64>{1, 2, 3, 1};
        // After the second load the count starts over, so the following step asks for page 2 again
        // and not for page 3.
        QTest::newRow("retry after a further page") << QStringList{"load", "more", "load", "more"} << 2 << qint64(2)
                                                    << true << QList<qint64>{1, 2, 1, 2};
    }

    void paging()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, pagesShown);
        QFETCH(qint64, currentPage);
        QFETCH(bool, hasMore);
        QFETCH(QList<qint64>, requested);
        CollectionsViewModel model;
        QSignalSpy refreshing(&model, &CollectionsViewModel::isRefreshingChanged);
        // Each step is finished before the next begins; overlapping steps have their own test
        // below.
        for (const QString& name : steps) Platform::waitFor(step(&model, name));
        // The ids are compared first so that a mismatch names the collection that differs; the
        // next line then compares the whole items.
        QCOMPARE(ids(model.collections()), ids(firstPages(pagesShown)));
        QCOMPARE(model.collections(), firstPages(pagesShown));
        QCOMPARE(model.currentPage(), currentPage);
        QCOMPARE(model.hasMore(), hasMore);
        QCOMPARE(requestedPages(), requested);
        QVERIFY(everyRequestAsksFor50());
        QVERIFY(!model.isLoading() && !model.isLoadingMore() && !model.hasError());
        // The line is logged at each call, even when no request follows: \"past the last page\"
        // expects three lines for two further pages.
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Loading more collections")), steps.count(QStringLiteral("more")));
        // Refreshing shows while a refresh runs, and only then.
        QCOMPARE(refreshing.count(), 2 * steps.count(QStringLiteral("refresh")));
        QVERIFY(!model.isRefreshing());
        // Only page 1 is ever cached.
        if (pagesShown > 0) QCOMPARE(cachedPage(), std::optional(pages_.at(0)));
    }

    void aCollectionOnTwoPagesIsListedTwice()
    {
        CollectionsViewModel model;
        Platform::waitFor(model.loadCollections());
        const CollectionListItem repeated = pages_.at(0).collections.first();
        // A made-up page 2 whose first entry is already on page 1, as happens when the catalogue
        // shifts between two requests.
        CollectionListResponse second{{repeated, pages_.at(1).collections.first()}, true};
        server().setFault(kPath, CatalogueFault::withBody(QJsonDocument(second.toJson()).toJson()));
        Platform::waitFor(model.loadMore());
        QCOMPARE(model.collections(), pages_.at(0).collections + second.collections);
        // Further pages are appended as they come, without removing duplicates, so an id is no
        // unique key within the list.
        QCOMPARE(ids(model.collections()).count(repeated.id), 2);
        QCOMPARE(model.currentPage(), 2);
    }

    // A second "Load More" while one runs asks for nothing.
    void oneFurtherPageAtATime()
    {
        CollectionsViewModel model;
        Platform::waitFor(model.loadCollections());
        // Holds the answer to page 2 back long enough for the second call to arrive while the
        // first is under way.
        server().setFault(kPath, nextAnswer(1500));
        QSignalSpy loadingMore(&model, &CollectionsViewModel::isLoadingMoreChanged);
        // The task runs up to its first suspension before the call returns, so the loading flag
        // can be checked on the next line without an event loop.
        QCoro::Task<> first = model.loadMore();
        QVERIFY(model.isLoadingMore());
        // Finishes while the first call is still waiting for its answer, as it is turned away by
        // the loading flag.
        Platform::waitFor(model.loadMore());
        // Both calls are logged, but the requests below show that one of them reached the server.
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Loading more collections")), 2);
        Platform::waitFor(std::move(first));
        QCOMPARE(requestedPages(), (QList<qint64>{1, 2}));
        QCOMPARE(model.collections(), firstPages(2));
        QCOMPARE(model.currentPage(), 2);
        // On and off once, both from the first call: the one turned away must not touch the flag,
        // or it would clear it under the running load.
        QCOMPARE(loadingMore.count(), 2);
    }

    // The cached first page shows at once; the server's then replaces it and the entry.
    void theCachedPageShowsBeforeTheServers()
    {
        // An entry from page 3 stands in the cached page, so the cached list cannot be mistaken
        // for the server's page 1.
        const CollectionListResponse cached{{pages_.at(2).collections.first()}, true};
        {
            CollectionsViewModel writer;
            // Saved by another model, so the one under test can know the page only through the
            // cache.
            Platform::waitFor(writer.saveToCache(cached));
        }
        CollectionsViewModel model;
        Platform::waitFor(model.loadFromCache());
        QCOMPARE(model.collections(), cached.collections);
        // Taken from the cached page, so \"Load More\" can be offered before the server has
        // answered.
        QVERIFY(model.hasMore());
        QCOMPARE(model.currentPage(), 1);
        QVERIFY(!model.isLoading());
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Set collections from cache")), 1);
        // Reading the cache sends no request; the load is a separate step that the caller starts.
        QVERIFY(requestedPages().isEmpty());

        server().setFault(kPath, nextAnswer(1000));
        QCoro::Task<> loading = model.loadCollections();
        QVERIFY(model.isLoading());
        QCOMPARE(model.collections(), cached.collections);  // while the server answers
        Platform::waitFor(std::move(loading));
        QCOMPARE(model.collections(), pages_.at(0).collections);
        QCOMPARE(cachedPage(), std::optional(pages_.at(0)));
        // One save by the writer above and one by the finished load, which replaces the entry.
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Saving collections to cache")), 2);
    }

    void noCachedPageIsOnlyLogged()
    {
        CollectionsViewModel model;
        QSignalSpy changed(&model, &CollectionsViewModel::collectionsChanged);
        Platform::waitFor(model.loadFromCache());
        QVERIFY(model.collections().isEmpty());
        // The list was empty and stays empty, so there is no change to announce.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(log_->count(LogFlag::warning, QStringLiteral("Failed to load collections cache: ")), 1);
        QVERIFY(requestedPages().isEmpty());
    }

    // A failed first page sets the error and keeps what was shown.
    void aFailedFirstPageKeepsTheList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("pagesShown");
        QTest::newRow("nothing shown") << QStringList{} << 0;
        QTest::newRow("two pages shown") << QStringList{"load", "more"} << 2;
    }

    void aFailedFirstPageKeepsTheList()
    {
        QFETCH(QStringList, before);
        QFETCH(int, pagesShown);
        CollectionsViewModel model;
        for (const QString& name : before) Platform::waitFor(step(&model, name));
        // Kept to compare after the failure. With two pages shown the model stays at page 2 with
        // more to follow, so a later \"Load More\" still continues at page 3.
        const qint64 page = model.currentPage();
        const bool hasMore = model.hasMore();
        server().setFault(kPath, CatalogueFault::withStatus(400));
        // Refresh is also the first load in the row where nothing was shown; the failure leaves
        // that list empty.
        Platform::waitFor(model.refresh());
        QVERIFY(model.hasError());
        QVERIFY(!model.isLoading() && !model.isRefreshing());
        QCOMPARE(model.collections(), firstPages(pagesShown));
        QCOMPARE(model.currentPage(), page);
        QCOMPARE(model.hasMore(), hasMore);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Failed to load collections: ")), 1);
        // The next load clears it.
        server().clearFaults();
        Platform::waitFor(model.loadCollections());
        QVERIFY(!model.hasError());
    }

    void aFailedFurtherPageChangesNothing()
    {
        CollectionsViewModel model;
        Platform::waitFor(model.loadCollections());
        server().setFault(kPath, nextAnswer(0, 400));
        Platform::waitFor(model.loadMore());
        QCOMPARE(model.collections(), pages_.at(0).collections);
        // The page number moves on with a successful answer only, so trying again asks for page 2
        // and skips nothing.
        QCOMPARE(model.currentPage(), 1);
        QVERIFY(model.hasMore());
        // A failed further page is logged but does not set the error, which is kept for the first
        // page. The loading flag is cleared all the same, or no further page could be asked for
        // again.
        QVERIFY(!model.hasError() && !model.isLoadingMore());
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Failed to load more collections: ")), 1);
    }

    // Two pages loaded, then a first-page load and a further page that overlap:
    // pages stay in order, and a further page counts only for the list it was
    // asked for.
    void overlappingLoadsKeepPagesInOrder_data()
    {
        // Each row names two steps with the delay and status of their answers, then the order in
        // which they finish. The pages shown and the error flag follow from that order. A status
        // of 0 leaves the answer a normal one.
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("secondDelay");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<int>("pagesShown");
        QTest::addColumn<bool>("hasError");
        // The refresh replaces the list with page 1 before page 3 arrives. Appended then, page 3
        // would follow page 1 with page 2 missing, so it is dropped.
        QTest::newRow("refresh while page 3 loads")
            << "more" << 3000 << 0 << "refresh" << 0 << 0 << QStringList{"refresh", "more"} << 1 << false;
        QTest::newRow("page 3 asked for during a refresh, answered after it")
            << "refresh" << 1000 << 0 << "more" << 3000 << 0 << QStringList{"refresh", "more"} << 1 << false;
        // Page 3 comes first here, but the refresh that answers later replaces the whole list, so
        // page 1 alone remains.
        QTest::newRow("page 3 asked for during a refresh, answered before it")
            << "refresh" << 3000 << 0 << "more" << 0 << 0 << QStringList{"more", "refresh"} << 1 << false;
        // Asked for after the refresh began, and the refresh fails without replacing the list, so
        // page 3 still fits behind page 2 and counts. The error of the refresh stays set.
        QTest::newRow("page 3 asked for during a refresh that fails")
            << "refresh" << 1000 << 400 << "more" << 3000 << 0 << QStringList{"refresh", "more"} << 3 << true;
        // Unlike the row above, page 3 was already loading when the refresh began. Starting the
        // refresh is enough to make its answer void, so two pages remain even though the refresh
        // fails.
        QTest::newRow("refresh that fails while page 3 loads")
            << "more" << 3000 << 0 << "refresh" << 0 << 400 << QStringList{"refresh", "more"} << 2 << true;
    }

    void overlappingLoadsKeepPagesInOrder()
    {
        QFETCH(QString, first);
        QFETCH(int, firstDelay);
        QFETCH(int, firstStatus);
        QFETCH(QString, second);
        QFETCH(int, secondDelay);
        QFETCH(int, secondStatus);
        QFETCH(QStringList, finished);
        QFETCH(int, pagesShown);
        QFETCH(bool, hasError);
        CollectionsViewModel model;
        Platform::waitFor(model.loadCollections());
        Platform::waitFor(model.loadMore());

        QStringList order;
        server().setFault(kPath, nextAnswer(firstDelay, firstStatus));
        QCoro::Task<> firstTask = noted(step(&model, first), first, &order);
        // The second fault may be set only once the first request has reached the server; earlier,
        // it would replace the fault meant for that request.
        QTRY_COMPARE(requestedPages().size(), 3);  // the first request is in
        server().setFault(kPath, nextAnswer(secondDelay, secondStatus));
        QCoro::Task<> secondTask = noted(step(&model, second), second, &order);
        // The order of these two waits does not matter: each task notes its name when it finishes,
        // and the event loop that runs here drives both.
        Platform::waitFor(std::move(secondTask));
        Platform::waitFor(std::move(firstTask));
        QCOMPARE(order, finished);  // the overlap the row describes happened

        QCOMPARE(model.collections(), firstPages(pagesShown));
        // Pages shown and page number agree in each row, so a dropped page 3 must not leave the
        // number at 3.
        QCOMPARE(model.currentPage(), pagesShown);
        QCOMPARE(model.hasMore(), pagesShown < 3);
        QCOMPARE(model.hasError(), hasError);
        QVERIFY(!model.isLoading() && !model.isLoadingMore());
        // With two pages loaded a further page is page 3, even when asked for during a refresh;
        // the other step asks for page 1.
        const auto pageOf = [](const QString& name) { return name == QLatin1String("more") ? qint64(3) : qint64(1); };
        QCOMPARE(requestedPages(), (QList<qint64>{1, 2, pageOf(first), pageOf(second)}));
    }

    // Columns are 300 to 440 wide with gaps of 16. The count is the highest n for which n columns
    // of 300 and their n - 1 gaps fit, and at least 1; the width is an equal share, cut to 440.
    void adaptiveColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("columnWidth");
        QTest::newRow("no width") << 0.0 << 1 << 0.0;
        // A single column may be narrower than 300, so that it does not stick out of the page.
        QTest::newRow("narrower than one column") << 200.0 << 1 << 200.0;
        QTest::newRow("one column exactly") << 300.0 << 1 << 300.0;
        // Two columns need 300 + 16 + 300 = 616, so 615 gives one, cut from 615 to 440.
        QTest::newRow("one column, at most 440") << 615.0 << 1 << 440.0;
        QTest::newRow("two columns exactly") << 616.0 << 2 << 300.0;
        // Three columns need 932. At 931 there are two, and their share of (931 - 16) / 2 = 457.5
        // is cut to 440.
        QTest::newRow("two columns, at most 440") << 931.0 << 2 << 440.0;
        QTest::newRow("three columns") << 932.0 << 3 << 300.0;
        // Four columns need 1248 and five 1564. Three gaps take 48, which leaves 1352 / 4 = 338
        // for each.
        QTest::newRow("four columns") << 1400.0 << 4 << 338.0;
    }

    void adaptiveColumns()
    {
        QFETCH(double, width);
        QFETCH(int, count);
        QFETCH(double, columnWidth);
        const CollectionCardGrid::Columns columns = CollectionCardGrid::columnsFor(width);
        QCOMPARE(columns.count, count);
        QCOMPARE(columns.width, columnWidth);
    }

    // Placeholders while the first page loads with nothing to show, then the
    // cards (made as they come into view) and "Load More".
    void thePageShowsPlaceholdersThenCards()
    {
        // Set before the page is made, as showing the page starts its first load; the delay leaves
        // time to look at the placeholders.
        server().setFault(kPath, nextAnswer(1000));
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(page.view.get()));
        QTRY_VERIFY(page.model().isLoading());  // after the cache was looked at
        QVERIFY(page.view->placeholders()->isVisible());
        QCOMPARE(page.view->placeholders()->findChildren<PulseView*>().size(), CollectionsView::kPlaceholderCount);
        QVERIFY(!page.view->grid()->isVisible());
        QVERIFY(!page.view->loadMoreButton()->isVisible());
        // The error view does not exist until there is an error to show, so the pointer itself is
        // tested.
        QVERIFY(!page.view->errorView());

        QTRY_VERIFY(page.view->grid()->isVisible());
        QVERIFY(!page.view->placeholders()->isVisible());
        QCOMPARE(page.view->grid()->collections(), pages_.at(0).collections);
        QVERIFY(page.view->loadMoreButton()->isVisible());
        QCOMPARE(page.view->loadMoreLabel()->text(), QStringLiteral("Load More"));
        // Two columns of 300 to 440 in 760 less the padding, made for the rows in view only.
        QCOMPARE(page.view->grid()->columns().count, 2);
        const qsizetype made = page.view->grid()->cardCount();
        // Cards are made for the part in view, so far fewer than the 50 collections listed have
        // one at this point.
        QVERIFY2(made > 0 && made < 20, qPrintable(QString::number(made)));
        QScrollBar* bar = page.view->scrollArea()->verticalScrollBar();
        // Scrolled to the end again while the page settles: its height can still grow.
        const auto scrolledToTheLastCard = [&] {
            bar->setValue(bar->maximum());
            return page.view->grid()->card(49) != nullptr;
        };
        // The last of the 50 cards is null until scrolling brings its row into view and the grid
        // makes it.
        QTRY_VERIFY(scrolledToTheLastCard());
        // QRect::right() is the last column inside the rectangle, hence the additional 1: a card
        // from 0 with a width of 300 ends at 299, and the next begins at 316.
        QCOMPARE(page.view->grid()->cardGeometry(1).left() - page.view->grid()->cardGeometry(0).right() - 1, 16);
    }

    void loadMoreFollowsTheModel()
    {
        Page page;
        // The button appears once page 1 is in, so the delay set next applies to page 2.
        QTRY_VERIFY(page.view->loadMoreButton()->isVisible());
        server().setFault(kPath, nextAnswer(1000));
        page.view->loadMoreButton()->click();
        // Read directly after the click without running the event loop: the label and the disabled
        // state follow the model's signal at once, which keeps a second click from getting
        // through.
        QCOMPARE(page.view->loadMoreLabel()->text(), QStringLiteral("Loading..."));
        QVERIFY(!page.view->loadMoreButton()->isEnabled());
        QTRY_COMPARE(page.view->loadMoreLabel()->text(), QStringLiteral("Load More"));
        QVERIFY(page.view->loadMoreButton()->isEnabled());
        QCOMPARE(page.view->grid()->collections(), firstPages(2));
        // No fault is left for this request, so page 3 arrives without delay.
        page.view->loadMoreButton()->click();
        QTRY_VERIFY(!page.model().hasMore());
        QVERIFY(!page.view->loadMoreButton()->isVisible());  // the last page is in
        QCOMPARE(requestedPages(), (QList<qint64>{1, 2, 3}));
    }

    // The error placeholder shows only while the list is empty; "Try again" loads page 1.
    void theErrorShowsOnlyWhileTheListIsEmpty()
    {
        // Applies to one answer, so the retry below succeeds without the fault being cleared.
        server().setFault(kPath, nextAnswer(0, 400));
        Page page;
        QTRY_VERIFY(page.view->errorView());
        QVERIFY(page.view->errorView()->isVisible());
        QVERIFY(!page.view->grid()->isVisible() && !page.view->placeholders()->isVisible());
        // Framed to the page's area and moved up by a tenth of it.
        const QRect frame = page.view->errorView()->geometry();
        QCOMPARE(frame.size(), page.view->scrollArea()->size());
        // Integer division: an area 560 high puts the top at -56, and so does one of 565.
        QCOMPARE(frame.top(), -frame.height() / 10);

        // The error view is gone as soon as the retry starts, before the server answers. The list
        // is still empty, so the placeholders take its place.
        page.view->errorView()->retryButton()->click();
        QVERIFY(!page.view->errorView());
        QVERIFY(page.view->placeholders()->isVisible());
        QTRY_VERIFY(page.view->grid()->isVisible());

        // The same failure with cards on the page: the model has the error, but the page keeps the
        // grid instead of covering it.
        server().setFault(kPath, nextAnswer(0, 400));
        page.view->refreshAction()->trigger();
        QTRY_VERIFY(page.model().hasError());
        QVERIFY(!page.view->errorView());
        QVERIFY(page.view->grid()->isVisible());
        // The failed load, the retry and the failed refresh each asked for page 1.
        QCOMPARE(requestedPages(), (QList<qint64>{1, 1, 1}));
    }

    void refreshIsF5()
    {
        Page page;
        QTRY_VERIFY(page.view->grid()->isVisible());
        QCOMPARE(page.view->refreshAction()->shortcut(), QKeySequence(Qt::Key_F5));
        // A shortcut works through the widgets its action was added to; an action that is merely
        // created would not react to the key.
        QVERIFY(page.view->actions().contains(page.view->refreshAction()));
        QTest::keyClick(page.view.get(), Qt::Key_F5);
        QTRY_COMPARE(requestedPages(), (QList<qint64>{1, 1}));
        // Lets the refresh end before the page and its model are destroyed.
        QTRY_VERIFY(!page.model().isRefreshing());
    }

    // A card pushes its collection's detail, with the explore origin.
    void aCardOpensItsCollection()
    {
        Page page;
        // Waits for the card itself: the collections can be listed before the grid has made a card
        // for them.
        QTRY_VERIFY(page.view->grid()->card(1));
        page.view->grid()->card(1)->click();
        const QString id = pages_.at(0).collections.at(1).id;
        // The whole path is compared, so one click has to push exactly one destination. The outer
        // parentheses keep the commas within the braces from splitting the macro's arguments.
        QCOMPARE(page.navigation.path(),
                 (NavigationState::Path{NavigationDestination::collectionDetail(
                     id, ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom::explore)}));
    }

    // The texts and thumbnails of a card, by what its collection carries.
    void aCardShowsItsCollection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("thumbnails");
        QTest::newRow("an author shown") << "Ada's Picks" << "Ada Brennan" << "3 Wallpapers" << 3;
        // The collection has an author but is not to show one; an empty text in this column stands
        // for no author label at all.
        QTest::newRow("an author not to be shown") << "Ingrid's Picks" << "" << "3 Wallpapers" << 3;
        QTest::newRow("no author") << "Misty Orchards" << "" << "3 Wallpapers" << 3;
        QTest::newRow("two previews") << "Quiet Orchards" << "" << "2 Wallpapers" << 2;
    }

    void aCardShowsItsCollection()
    {
        QFETCH(QString, name);
        QFETCH(QString, author);
        QFETCH(QString, count);
        QFETCH(int, thumbnails);
        // The named collections may be on any of the pages, so all three are searched.
        const QList<CollectionListItem> all = firstPages(3);
        const auto found = std::find_if(all.begin(), all.end(), [&](const CollectionListItem& item) { return item.name == name; });
        QVERIFY(found != all.end());
        CollectionCard card(*found, {});
        QCOMPARE(card.nameLabel()->text(), name);
        // A card without an author has no label for it, so the null pointer is read as an empty
        // text to match the rows.
        QCOMPARE(card.authorLabel() ? card.authorLabel()->text() : QString(), author);
        QCOMPARE(card.countLabel()->text(), count);
        // The spoken name is put together from name and count, as in \"Ada's Picks, 3
        // Wallpapers\"; the author is not part of it.
        QCOMPARE(card.accessibleName(), name + QStringLiteral(", ") + count);
        QCOMPARE(card.toolTip(), QStringLiteral("Open collection"));
        QCOMPARE(card.height(), CollectionCard::kHeight);
        for (int i = 0; i < 3; ++i) {
            const WallpaperImageView* thumbnail = card.thumbnails().at(i);
            // There are three thumbnails whatever the collection carries. With two previews the
            // first two load a remote image and the third stays without one.
            QCOMPARE(thumbnail->layer() == WallpaperImageView::Layer::remote, i < thumbnails);
            QCOMPARE(thumbnail->size(), QSize(150, 280));
            // The thumbnails take no taps and play nothing on their own, as the card is clicked as
            // a whole.
            QVERIFY(!thumbnail->isTappable() && !thumbnail->allowLivePhotoPlay());
        }
    }

    // At every card width the grid gives, the texts end before the front
    // thumbnail as it is turned, and a long name wraps there, shown whole.
    void aLongNameWrapsBeforeTheFrontThumbnail_data()
    {
        QTest::addColumn<int>("width");
        // The outer widths are the limits of the grid's columns, where the texts have the least
        // and the most room.
        QTest::newRow("narrowest") << 300;
        QTest::newRow("ideal") << 340;
        QTest::newRow("widest") << 440;
    }

    void aLongNameWrapsBeforeTheFrontThumbnail()
    {
        QFETCH(int, width);
        // A copy of a real collection, so the thumbnails are those of a normal card and the name
        // alone is changed.
        CollectionListItem collection = firstPages(1).constFirst();
        collection.name = QStringLiteral("Every Wallpaper of the Misty Orchards");
        CollectionCard card(collection, {});
        card.resize(width, CollectionCard::kHeight);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The last thumbnail in the list is the front one, which reaches furthest over the texts.
        const WallpaperImageView* front = card.thumbnails().back();
        const auto* turn = qobject_cast<const Zarn::RoundedClipEffect*>(front->graphicsEffect());
        QVERIFY(turn);
        const QRectF frame(front->geometry());
        // The widget's geometry does not include the turn, which is applied while drawing. Mapping
        // the frame through the effect gives the box around the turned image, whose left edge is
        // the one the texts must stay clear of.
        const qreal frontLeft = turn->transformFor(frame).mapRect(frame).left();
        QLabel* name = card.nameLabel();
        // Retried because the label gets its final place when the layout has run after showing.
        QTRY_VERIFY(name->geometry().right() < frontLeft);
        QVERIFY(name->geometry().right() <= card.textRight());
        // The label must be at least as high as its text needs at this width, or the last line
        // would be cut off.
        QVERIFY(name->height() >= name->heightForWidth(name->width()));
        QVERIFY(name->height() > name->fontMetrics().height());  // more than one line
        // The wrapped name pushes the count down, so the count is checked to still end inside the
        // card's fixed height.
        QVERIFY(card.countLabel()->geometry().bottom() < CollectionCard::kHeight);
    }
};

ZARN_TEST_MAIN(tst_CollectionsView)
#include "tst_CollectionsView.moc"
