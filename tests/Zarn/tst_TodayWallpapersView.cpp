// The daily wallpapers page against the local catalogue server's browse
// catalogue (ten daily issues, numbered 9 down to 0, four a page, three
// wallpapers each): the cursor and merge order of the pages, the cached feed
// first, the guard on "Load more", a newer first page against an older
// further page, and the page's widgets under the offscreen platform.
#include "BrowseListTesting.h"

#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/RoundedFill.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Explore/TodayWallpapersView.h"
#include "Zarn/Explore/TodayWallpapersViewModel.h"

#include "ZarnKit/LegacyAPI/API.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

#include "ZarnUI/AutoGridView.h"

#include "CatalogueFault.h"
#include "CatalogueServer.h"

#include "Platform/Await.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QUrlQuery>
#include <QtTest>

using namespace Zarn;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;
using ZarnTest::nextAnswer;
using ZarnTest::noted;
using HomePage = TodayWallpapersViewModel::HomePage;

// Lets the optional query be stored as a test-data column and fetched again. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<ZarnKit::Legacy::IndexQuery>)

namespace {

// Used both to set faults and to look up recorded requests, so the two cannot drift apart.
const QString kHomePath = QStringLiteral("/api/v2/home/");

// A home page of the given issues, each with no wallpapers.
QByteArray pageOf(const QList<qint64>& issues)
{
    QJsonArray list;
    for (const qint64 index : issues)
        list.append(QJsonObject{{"index", index}, {"date", "2024-05-01"}, {"wallpapers", QJsonArray{}}});
    // Every page built here has the same fixed next value and no previous, whatever issues it
    // lists.
    return QJsonDocument(QJsonObject{{"results", QJsonObject{{"issues", list}}}, {"next", "bWFya2Vy"}}).toJson();
}

// A coroutine that outlives the call when it suspends. The name is therefore taken by value, which
// keeps a copy in the coroutine frame; the model is only pointed to and must live until the task
// is done. An unknown name finishes without doing anything.
QCoro::Task<> step(TodayWallpapersViewModel* model, QString name)
{
    if (name == QLatin1String("load")) co_await model->loadTodayWallpapers();
    if (name == QLatin1String("more")) co_await model->loadMoreWallpapers();
}

// Keeps order and duplicates, so comparing the result also checks how pages were merged.
QList<qint64> numbers(const QList<IssueSection>& sections)
{
    QList<qint64> result;
    for (const IssueSection& section : sections) result << section.issueNumber;
    return result;
}

// Counts down and includes both ends: range(9, 6) gives 9, 8, 7, 6. When from is below downTo the
// list is empty.
QList<qint64> range(qint64 from, qint64 downTo)
{
    QList<qint64> result;
    for (qint64 n = from; n >= downTo; --n) result << n;
    return result;
}

// A paging cursor as text, "p=6&r=0" whichever order it came in; empty for none.
QString cursorText(const std::optional<QString>& cursor)
{
    if (!cursor) return {};
    // A cursor is base64 over a query string. Reading the pairs by key and writing them back in a
    // fixed order makes "r=0&p=6" and "p=6&r=0" compare equal.
    const QUrlQuery pairs(QString::fromLatin1(QByteArray::fromBase64(cursor->toLatin1())));
    return QStringLiteral("p=%1&r=%2").arg(pairs.queryItemValue(QStringLiteral("p")), pairs.queryItemValue(QStringLiteral("r")));
}

}  // namespace

// One fixture and one log capture serve all cases, and Qt Test runs the slots in the order they
// are declared. The cached feed can pass from one case to the next, so the case that needs an
// empty cache comes first, and later ones put the feed they need into the cache themselves. Keep
// that order when adding cases.
class tst_TodayWallpapersView : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    // Declared after environment_, so it is destroyed first and the environment is still there
    // while the fixture shuts down.
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }

    // The cursor of each home request, "" for the first page.
    QStringList requestedCursors() const
    {
        QStringList cursors;
        // The cursor is taken fully decoded because base64 padding may be percent-encoded in a
        // URL, and cursorText needs the plain characters. A request without the item is passed on
        // as nullopt and so appears as "".
        for (const auto& recorded : fixture_->server().requests(kHomePath))
            cursors << cursorText(recorded.request.query.hasQueryItem(QStringLiteral("cursor"))
                                      ? std::optional(recorded.request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded))
                                      : std::nullopt);
        return cursors;
    }

    // A shown page whose navigation callbacks record what they were asked to do. They capture
    // this, so a Page has to stay where it was constructed and must not be moved.
    struct Page {
        std::unique_ptr<TodayWallpapersView> view;
        QList<std::pair<qint64, OpenWallpaperOptions>> opened;
        int randomRequests = 0;
        Page()
        {
            ScreenContext context;
            context.openWallpaper = [this](qint64 id, const OpenWallpaperOptions& options) { opened.push_back({id, options}); };
            context.openRandomWallpaper = [this] { ++randomRequests; };
            // Building and showing the view also starts the first load; no test calls it on a
            // Page. A fault meant for that load must therefore be set before the Page is created.
            view = std::make_unique<TodayWallpapersView>(context);
            view->resize(900, 640);
            view->show();
        }
        TodayWallpapersViewModel& model() { return view->model(); }
        QStringList headers() const
        {
            QStringList texts;
            for (const QLabel* header : view->sectionHeaders()) texts << header->text();
            return texts;
        }
    };

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>(ZarnTesting::Catalogue::browsePath());
        log_ = ZarnTest::LogCapture::install();
    }

    // Runs before every case and every data row. The cases compare complete request lists and
    // exact log counts, so nothing recorded earlier may remain.
    void init()
    {
        fixture_->reset();
        log_->clear();
    }

    // Runs first, with nothing cached: no placeholders, sections or button once it failed.
    void aFailedFirstPageWithNothingCached()
    {
        // The arguments are a delay and an HTTP status: this answer comes at once and fails with
        // 500.
        server().setFault(kHomePath, nextAnswer(0, 500));
        Page page;
        QTRY_VERIFY(page.model().hasError());
        QVERIFY(!page.model().isLoading());
        QVERIFY(!page.model().hasLoaded());
        QVERIFY(page.model().issueSections().isEmpty());
        QVERIFY(!page.model().currentResult());
        // The placeholders belong to loading, not to emptiness: once the load has failed they go
        // away even though there is nothing else to show.
        QVERIFY(!page.view->placeholders()->isVisible());
        QVERIFY(page.view->sectionHeaders().isEmpty());
        QVERIFY(!page.view->loadMoreButton()->isVisible());
        QVERIFY(!page.view->progressRow()->isVisible());
        // Both sources fail in turn and are logged differently: the missing cache entry is only a
        // warning, the failed request an error, one of each.
        QCOMPARE(log_->count(LogFlag::warning, QStringLiteral("Couldn't load home wallpapers from cache: ")), 1);
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Failed to load today wallpapers: ")), 1);
    }

    // The local catalogue's pages: the issues just before a cursor issue, or
    // with "r=1" just after it.
    void theCataloguePagesByCursor_data()
    {
        QTest::addColumn<std::optional<ZarnKit::Legacy::IndexQuery>>("query");
        QTest::addColumn<QList<qint64>>("issues");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("next");
        using Query = ZarnKit::Legacy::IndexQuery;
        QTest::newRow("newest") << std::optional<Query>() << range(9, 6) << "" << "p=6&r=0";
        // Each page names its own ends: previous takes the first issue with r=1, next the last
        // issue with r=0. For 5, 4, 3, 2 that gives p=5&r=1 and p=2&r=0.
        QTest::newRow("before 6") << std::optional(Query{6, false}) << range(5, 2) << "p=5&r=1" << "p=2&r=0";
        // Only two issues are older than 2, so the page is short, and having reached issue 0 it
        // has no next.
        QTest::newRow("before 2") << std::optional(Query{2, false}) << range(1, 0) << "p=1&r=1" << "";
        QTest::newRow("before the oldest") << std::optional(Query{0, false}) << QList<qint64>{} << "" << "";
        // The index need not belong to an existing issue: 20 lies above them all, so the result is
        // the same as the newest page.
        QTest::newRow("before one newer than the newest") << std::optional(Query{20, false}) << range(9, 6) << ""
                                                           << "p=6&r=0";
        QTest::newRow("before a negative index") << std::optional(Query{-1, false}) << QList<qint64>{} << "" << "";
        // Going towards newer issues takes the four nearest to the cursor, 3 to 6 and not 9 to 6,
        // yet still lists them newest first.
        QTest::newRow("after 2") << std::optional(Query{2, true}) << range(6, 3) << "p=6&r=1" << "p=3&r=0";
        // Only 9 and 8 are newer than 7. There is no previous because 9 is the newest, while next
        // leads back down from 8.
        QTest::newRow("after 7") << std::optional(Query{7, true}) << range(9, 8) << "" << "p=8&r=0";
        QTest::newRow("after the newest") << std::optional(Query{9, true}) << QList<qint64>{} << "" << "";
    }

    void theCataloguePagesByCursor()
    {
        QFETCH(std::optional<ZarnKit::Legacy::IndexQuery>, query);
        QFETCH(QList<qint64>, issues);
        QFETCH(QString, previous);
        QFETCH(QString, next);
        // Asks the server directly, without the view model or the wallpaper manager, so a failure
        // here points at the catalogue or the decoding and not at the merging tested below.
        const ZarnKit::Legacy::API<HomePage> api(ZarnKit::Legacy::ZarnAPI::home(query));
        const HomePage page = Platform::waitFor(api.createRequest());
        QList<qint64> indexes;
        for (const ZarnKit::Legacy::Issue& issue : page.results.issues) indexes << issue.index;
        QCOMPARE(indexes, issues);
        QCOMPARE(cursorText(page.previous), previous);
        QCOMPARE(cursorText(page.next), next);
    }

    // Steps of a user, each waited for: the sections in order, the cursors
    // asked for, and the envelope's own cursors.
    void paging_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<qint64>>("sections");
        QTest::addColumn<QStringList>("cursors");
        QTest::addColumn<QString>("next");
        // Without a first page there is no issue to continue from, so the model logs an error and
        // sends nothing.
        QTest::newRow("nothing loaded: no request") << QStringList{"more"} << QList<qint64>{} << QStringList{} << "";
        QTest::newRow("first page") << QStringList{"load"} << range(9, 6) << QStringList{""} << "p=6&r=0";
        QTest::newRow("second page") << QStringList{"load", "more"} << range(9, 2) << QStringList{"", "p=6&r=0"}
                                     << "p=2&r=0";
        QTest::newRow("third page, the last") << QStringList{"load", "more", "more"} << range(9, 0)
                                              << QStringList{"", "p=6&r=0", "p=2&r=0"} << "";
        // The model takes its cursor from the number of its last issue, not from the envelope's
        // next, which is already empty here. It therefore still asks with p=0; the answer has no
        // issues, issue 0 stays last, and the next step repeats the same request.
        QTest::newRow("a page without issues, asked for twice")
            << QStringList{"load", "more", "more", "more", "more"} << range(9, 0)
            << QStringList{"", "p=6&r=0", "p=2&r=0", "p=0&r=0", "p=0&r=0"} << "";
        // Loading the first page again replaces the merged list and does not add to it: 9 to 2
        // shrinks back to 9 to 6.
        QTest::newRow("first page again") << QStringList{"load", "more", "load"} << range(9, 6)
                                          << QStringList{"", "p=6&r=0", ""} << "p=6&r=0";
    }

    void paging()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<qint64>, sections);
        QFETCH(QStringList, cursors);
        QFETCH(QString, next);
        TodayWallpapersViewModel model;
        // Each step runs to its end before the next begins, so overlapping loads are left to the
        // cases further down.
        for (const QString& name : steps) Platform::waitFor(step(&model, name));
        QCOMPARE(numbers(model.issueSections()), sections);
        QCOMPARE(requestedCursors(), cursors);
        QVERIFY(!model.isLoading() && !model.isLoadingMore() && !model.hasError());
        // Only the row that never loads a first page gets here. It has no current result, so it
        // must return before the lines below dereference one.
        if (sections.isEmpty()) {
            QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Missing current result or last index for load more")), 1);
            return;
        }
        QVERIFY(model.hasLoaded());
        // The first page's `previous`, the last page's `next`.
        QCOMPARE(cursorText(model.currentResult()->previous), QString());
        // With two pages merged, the second page alone would have previous p=5&r=1 and next
        // p=2&r=0. The merged envelope keeps the empty previous of the first page and takes over
        // p=2&r=0.
        QCOMPARE(cursorText(model.currentResult()->next), next);
        // The envelope is merged along with the sections, so both have to hold the same number of
        // issues.
        QCOMPARE(model.currentResult()->results.issues.size(), sections.size());
        for (const IssueSection& section : model.issueSections()) {
            QCOMPARE(section.id, QStringLiteral("issue_") + QString::number(section.issueNumber));
            QCOMPARE(section.wallpapers.size(), 3);
            for (const TodayWallpaperItem& item : section.wallpapers) {
                QCOMPARE(item.id, item.wallpaper.wallpaperID);
                QCOMPARE(item.imageURL, item.wallpaper.largeThumbnailURLString);
                // On this page the number belongs to the section; the item's own issue number
                // stays 0 and its weekday empty.
                QCOMPARE(item.issueNumber, 0);
                QVERIFY(item.dayOfWeek.isEmpty());
                QCOMPARE(item.author, item.wallpaper.author ? item.wallpaper.author->name : std::nullopt);
            }
        }
        // The newest issue's first wallpaper is the catalogue's first; the
        // last of the tenth issue has no author.
        QCOMPARE(model.issueSections().first().wallpapers.first().id, 2001);
        // Only rows that page down to issue 0 contain the wallpaper without an author.
        if (sections.last() == 0) QCOMPARE(model.issueSections().last().wallpapers.last().author, std::nullopt);
    }

    // The cached feed shows before the server answers, then the server's first page.
    void theCachedFeedShowsFirst()
    {
        // Fills the cache with issue numbers the catalogue does not have, so the headers alone
        // tell whether the cached feed or the server's answer is on screen.
        server().setFault(kHomePath, CatalogueFault::withBody(pageOf({469, 468})));
        Platform::waitFor(ZarnKit::WallpaperManager::shared().loadHomeWallpapers(std::nullopt, true));
        // Holds the real answer back long enough for the cached sections to be seen first.
        server().setFault(kHomePath, nextAnswer(1000));
        Page page;
        QTRY_COMPARE(page.headers(), (QStringList{"Issue 469", "Issue 468"}));
        QCOMPARE(page.model().issueSections().first().id, QStringLiteral("issue_469"));
        // Showing the cached feed does not end the load; the model stays in its loading state
        // until the server has answered.
        QVERIFY(page.model().isLoading());
        QVERIFY(!page.view->placeholders()->isVisible());  // there is something to show
        // An issue without wallpapers: its header over an empty grid.
        QCOMPARE(page.view->sectionGrids().first()->itemCount(), 0);
        QTRY_COMPARE(page.headers(), (QStringList{"Issue 9", "Issue 8", "Issue 7", "Issue 6"}));
        QVERIFY(page.model().hasLoaded());
        // The server's first page is the cached feed now.
        const HomePage cached = Platform::waitFor(ZarnKit::WallpaperManager::shared().loadHomeWallpapersFromCache());
        // The stored feed began with 469. Finding 9 here shows that the page's own load has
        // overwritten it.
        QCOMPARE(cached.results.issues.first().index, 9);
    }

    void aRepeatedIssueIsShownTwice()
    {
        TodayWallpapersViewModel model;
        Platform::waitFor(model.loadTodayWallpapers());
        // This further page starts with issue 6, which is already the last one of the first page.
        server().setFault(kHomePath, CatalogueFault::withBody(pageOf({6, 5})));
        Platform::waitFor(model.loadMoreWallpapers());
        QCOMPARE(numbers(model.issueSections()), (QList<qint64>{9, 8, 7, 6, 6, 5}));
        // Pages are appended without removing duplicates, so both sections have the id issue_6. A
        // section id is therefore not a unique key.
        QCOMPARE(model.issueSections().at(3).id, model.issueSections().at(4).id);
    }

    // A second "Load more" while one runs asks for nothing.
    void oneFurtherPageAtATime()
    {
        TodayWallpapersViewModel model;
        Platform::waitFor(model.loadTodayWallpapers());
        server().setFault(kHomePath, nextAnswer(1500));
        // A QCoro task starts running when it is called and returns at its first suspension, so
        // the loading flag is already set on the next line.
        QCoro::Task<> first = model.loadMoreWallpapers();
        QVERIFY(model.isLoadingMore());
        // Returns while the first request is still waiting. The first task is then awaited as
        // well, because it uses the model and must be finished before the model is destroyed.
        Platform::waitFor(model.loadMoreWallpapers());
        Platform::waitFor(std::move(first));
        QCOMPARE(requestedCursors(), (QStringList{"", "p=6&r=0"}));
        QCOMPARE(numbers(model.issueSections()), range(9, 2));
    }

    void aFailedFurtherPageIsAskedForAgain()
    {
        TodayWallpapersViewModel model;
        Platform::waitFor(model.loadTodayWallpapers());
        server().setFault(kHomePath, nextAnswer(0, 500));
        Platform::waitFor(model.loadMoreWallpapers());
        QVERIFY(model.hasError());
        // The flag has to be released on failure too; if it stayed set, the guard against parallel
        // loads would block the retry below.
        QVERIFY(!model.isLoadingMore());
        QCOMPARE(numbers(model.issueSections()), range(9, 6));
        QCOMPARE(log_->count(LogFlag::error, QStringLiteral("Failed to load more wallpapers: ")), 1);
        Platform::waitFor(model.loadMoreWallpapers());
        // The failed page added no issues, so the last one is still 6 and the retry sends the same
        // cursor again.
        QCOMPARE(requestedCursors(), (QStringList{"", "p=6&r=0", "p=6&r=0"}));
        QCOMPARE(numbers(model.issueSections()), range(9, 2));
    }

    // The first page loaded, then a first-page load and a further page that
    // overlap: an older envelope is never merged over a newer first page.
    void aNewerFirstPageWins_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("secondDelay");
        // The order in which the two tasks complete, which is not the order in which they are
        // started in the first row.
        QTest::addColumn<QStringList>("finished");
        QTest::addColumn<QList<qint64>>("sections");
        QTest::addColumn<bool>("hasError");
        // The further page was asked for on top of the older first page. The new first page
        // arrives while it is under way, so its issues 5 to 2 are thrown away when it finally
        // comes.
        QTest::newRow("first page while a further page loads")
            << "more" << 3000 << 0 << "load" << 0 << QStringList{"load", "more"} << range(9, 6) << false;
        // Here the first-page load starts earlier but completes while the further page is still
        // waiting; its success makes that page outdated as well.
        QTest::newRow("further page asked for during a first-page load")
            << "load" << 1000 << 0 << "more" << 3000 << QStringList{"load", "more"} << range(9, 6) << false;
        // A failed load puts no new first page in place, so the further page still fits and is
        // merged, giving 9 to 2. The error of the failed load remains set after that merge.
        QTest::newRow("further page asked for during a first-page load that fails")
            << "load" << 1000 << 500 << "more" << 3000 << QStringList{"load", "more"} << range(9, 2) << true;
    }

    void aNewerFirstPageWins()
    {
        QFETCH(QString, first);
        QFETCH(int, firstDelay);
        QFETCH(int, firstStatus);
        QFETCH(QString, second);
        QFETCH(int, secondDelay);
        QFETCH(QStringList, finished);
        QFETCH(QList<qint64>, sections);
        QFETCH(bool, hasError);
        TodayWallpapersViewModel model;
        Platform::waitFor(model.loadTodayWallpapers());

        QStringList order;
        server().setFault(kHomePath, nextAnswer(firstDelay, firstStatus));
        QCoro::Task<> firstTask = noted(step(&model, first), first, &order);
        // The first load and the first of the two overlapping requests make two. Waiting until the
        // server has recorded both ensures that the fault set next applies to the second task and
        // not to the first one's answer.
        QTRY_COMPARE(requestedCursors().size(), 2);
        server().setFault(kHomePath, nextAnswer(secondDelay));
        QCoro::Task<> secondTask = noted(step(&model, second), second, &order);
        // The tasks are awaited in reverse order of their start. That does not affect the result,
        // since noted() writes each name down when its task ends, which may be during the other
        // one's wait.
        Platform::waitFor(std::move(secondTask));
        Platform::waitFor(std::move(firstTask));
        QCOMPARE(order, finished);

        QCOMPARE(numbers(model.issueSections()), sections);
        QCOMPARE(model.currentResult()->results.issues.size(), sections.size());
        // The cursor must agree with the sections: p=6&r=0 if the further page was dropped,
        // p=2&r=0 if it was merged.
        QCOMPARE(cursorText(model.currentResult()->next), sections.last() == 6 ? "p=6&r=0" : "p=2&r=0");
        QCOMPARE(model.hasError(), hasError);
        QVERIFY(!model.isLoading() && !model.isLoadingMore());
    }

    void gridContainerSize_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSizeF>("container");
        // 24 is taken off the width and the height stays as it is: 900 - 24 = 876.
        QTest::newRow("wide") << QSize(900, 600) << QSizeF(876, 600);
        QTest::newRow("24 wide") << QSize(24, 300) << QSizeF(0, 300);
        // 10 - 24 would be -14; the width is held at 0 so that the grid does not get a negative
        // size.
        QTest::newRow("narrower than 24") << QSize(10, 300) << QSizeF(0, 300);
    }

    void gridContainerSize()
    {
        QFETCH(QSize, area);
        QFETCH(QSizeF, container);
        QCOMPARE(TodayWallpapersView::gridContainerSize(area), container);
    }

    // Placeholders while the first page loads with nothing to show; the
    // sections, "Load more", then the spinner while a further page loads.
    void thePageFollowsItsModel()
    {
        // Nothing cached: the cache entry of an earlier case is replaced by a page without issues.
        server().setFault(kHomePath, CatalogueFault::withBody(pageOf({})));
        Platform::waitFor(ZarnKit::WallpaperManager::shared().loadHomeWallpapers(std::nullopt, true));
        // The delay keeps the page in its loading state while the placeholders are examined.
        server().setFault(kHomePath, nextAnswer(1000));
        Page page;
        QTRY_VERIFY(page.view->placeholders()->isVisible());
        QVERIFY(!page.view->loadMoreButton()->isVisible());
        const auto skeletons = page.view->placeholders()->findChildren<ZarnUI::AutoGridView*>();
        QCOMPARE(skeletons.size(), TodayWallpapersView::kPlaceholderSections);
        for (const ZarnUI::AutoGridView* grid : skeletons) QCOMPARE(grid->itemCount(), 9);
        // A placeholder cell is rounder from 100 wide.
        const auto cells = page.view->placeholders()->findChildren<RoundedFill*>();
        // Other rounded fills may lie under the placeholders too, so a cell is recognised by its
        // PulseView parent.
        const auto skeleton = std::find_if(cells.begin(), cells.end(), [](RoundedFill* fill) {
            return qobject_cast<PulseView*>(fill->parentWidget());
        });
        QVERIFY(skeleton != cells.end());
        (*skeleton)->resize(99, 56);
        // 99 and 100 are the two sides of the limit, so a change from "at least 100" to "more than
        // 100" would be noticed here.
        QCOMPARE((*skeleton)->cornerRadius(), 6);
        (*skeleton)->resize(100, 56);
        QCOMPARE((*skeleton)->cornerRadius(), 9);

        QTRY_COMPARE(page.headers(), (QStringList{"Issue 9", "Issue 8", "Issue 7", "Issue 6"}));
        QVERIFY(!page.view->placeholders()->isVisible());
        QVERIFY(page.view->loadMoreButton()->isVisible());
        QVERIFY(!page.view->progressRow()->isVisible());
        // Keeps the grid pointers for the last check. Comparing addresses shows that loading more
        // leaves these widgets in place and does not rebuild them with equal contents.
        const QList<ZarnUI::AutoGridView*> before = page.view->sectionGrids();
        for (const ZarnUI::AutoGridView* grid : before) {
            QCOMPARE(grid->itemCount(), 3);
            QCOMPARE(grid->ratio(), 1.78);
            QCOMPARE(grid->expectedHeightRatio(), 0.25);
            QCOMPARE(grid->minimumItemWidth(), 100.0);
            // The container follows the scroll area's viewport and not the window, so the width of
            // a visible scroll bar is already excluded.
            QCOMPARE(grid->containerSize(), TodayWallpapersView::gridContainerSize(page.view->scrollArea()->viewport()->size()));
        }

        // Set before the click, because the click sends the request; the delay leaves time to see
        // the spinner take the place of the button.
        server().setFault(kHomePath, nextAnswer(1000));
        page.view->loadMoreButton()->click();
        QVERIFY(page.view->progressRow()->isVisible());
        QVERIFY(!page.view->loadMoreButton()->isVisible());
        // Four sections from the first page and four from the second.
        QTRY_COMPARE(page.view->sectionHeaders().size(), 8);
        QVERIFY(page.view->loadMoreButton()->isVisible());
        // The sections already shown stay as they are.
        QCOMPARE(page.view->sectionGrids().mid(0, 4), before);
    }

    // A wallpaper opens its detail from the random history; the dice asks for a random wallpaper.
    void actions()
    {
        Page page;
        QTRY_COMPARE(page.view->sectionGrids().size(), 4);
        ZarnUI::AutoGridView* grid = page.view->sectionGrids().first();
        // The grid may not have created its cells yet when the sections appear, so the cell is
        // waited for before it is cast.
        QTRY_VERIFY(grid->cell(1));
        auto* image = qobject_cast<WallpaperImageView*>(grid->cell(1));
        QVERIFY(image);
        // Cell 1 has to show wallpaper 1 of the same section, so grid order and model order must
        // match.
        QCOMPARE(image->imageURL(), page.model().issueSections().first().wallpapers.at(1).imageURL);
        QVERIFY(image->allowLivePhotoPlay());
        QCOMPARE(image->livePhotoVideoURL(), std::nullopt);
        QTest::mouseClick(image, Qt::LeftButton);
        QCOMPARE(page.opened.size(), 1);
        // The catalogue's first wallpaper is 2001, so the second cell of the newest issue opens
        // 2002.
        QCOMPARE(page.opened.first().first, 2002);
        QCOMPARE(page.opened.first().second,
                 (OpenWallpaperOptions{.from = {ZarnKit::ZarnAnalytics::ViewWallpaperFrom::Simple::randomHistory},
                                       .initialAction = std::nullopt}));
        // click() on the button emits its signal before returning, so the count can be checked
        // right away.
        page.view->randomButton()->click();
        QCOMPARE(page.randomRequests, 1);
    }
};

ZARN_TEST_MAIN(tst_TodayWallpapersView)
#include "tst_TodayWallpapersView.moc"
