// The newer API's browse calls against the local catalogue server: the
// requests as the server receives them, the decoded answers and the log lines.
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/AppManager.h"

#include "CatalogueServer.h"

#include "Platform/Await.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

#include <functional>

using namespace ZarnKit;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;

namespace {
using Call = std::function<QCoro::Task<void>()>;

// Fits a typed browse call into the one Call type that the row tables hold. The decoded result is
// dropped, while an exception passes through co_await to whoever waits. T has to be written out at
// each use, because it cannot be deduced from a lambda.
template <typename T>
Call calling(std::function<QCoro::Task<T>()> call)
{
    // The coroutine reads `call` from the lambda object, not from its own frame. The Call that
    // holds the lambda must therefore outlive the task; run() ensures this by keeping its argument
    // until waitFor() returns.
    return [call]() -> QCoro::Task<void> { co_await call(); };
}

// Runs `call`; an HTTP failure is what some rows expect, so it only returns its status.
std::optional<int> run(const Call& call)
{
    try {
        // Blocks until the task has finished. An exception other than HTTPError, such as a
        // decoding failure, leaves run() uncaught, so it can't be mistaken for a status.
        Platform::waitFor(call());
        // No value stands for success, so a row that expects success compares with std::nullopt
        // and not with 200.
        return std::nullopt;
    } catch (const HTTPError& error) {
        return error.statusCode();
    }
}

// Faults are set per path, so this has to stay the same path that the "automation" row of
// requestShapes expects.
const QString kAutomationPath = QStringLiteral("/v3/configs/automation");
}  // namespace

// addColumn() and QFETCH need these types known to the meta-type system. The macro works only at
// global scope, which is why it stands after the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(std::optional<CatalogueFault>)

class BrowseEndpointsTest : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is built before the fixture and the log capture and destroyed after
    // both.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    // Points into fixture_ without owning anything. It is null until initTestCase() has run and
    // valid only while fixture_ lives.
    ZarnTesting::CatalogueServer* server_ = nullptr;
    std::shared_ptr<ZarnTest::LogCapture> log_;

private slots:
    // Runs once, before the first table is built. The fixture must exist before its server's
    // address is taken.
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        server_ = &fixture_->server();
        log_ = ZarnTest::LogCapture::install();
    }

    // Runs before each row, not just before each test function. The exact request counts and
    // whole-list log comparisons below depend on it.
    void init()
    {
        // The configuration belongs to a process-wide object, so a change made by one row would
        // otherwise carry over into the next.
        AppManager::shared().remoteConfig.set(RemoteConfig::standard());
        fixture_->reset();
        log_->clear();
    }

    // Each row pairs a call with the exact path and query it must produce, including parameter
    // order and escaping. The text is compared as a whole, so a reordered parameter fails even if
    // it means the same to a server.
    void requestShapes_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("target");  // path and query exactly as sent
        QTest::addColumn<int>("status");
        // The status defaults to 200, so only a row that expects a failure has to name one.
        const auto row = [](const char* name, Call call, const char* target, int status = 200) {
            QTest::newRow(name) << std::move(call) << QString::fromUtf8(target) << status;
        };
        row("explore", calling<ExploreResponse>([] { return ZarnNextAPI::fetchExploreData(); }), "/v3/explore");
        // std::nullopt leaves the parameter out altogether; compare the empty string two rows
        // down, which is still sent.
        row("collection without resolution",
            calling<ZarnCollection>([] { return ZarnNextAPI::fetchCollectionDetail(QStringLiteral("all"), std::nullopt); }),
            "/v3/collections/all");
        row("collection with resolution", calling<ZarnCollection>([] {
                return ZarnNextAPI::fetchCollectionDetail(QStringLiteral("all"), QStringLiteral("3840x2160"));
            }),
            "/v3/collections/all?targetResolution=3840x2160");
        // An empty QString inside the optional still counts as a value, so the query ends in
        // `targetResolution=` with nothing after it.
        row("collection with empty resolution",
            calling<ZarnCollection>([] { return ZarnNextAPI::fetchCollectionDetail(QStringLiteral("all"), QString()); }),
            "/v3/collections/all?targetResolution=");
        // The id must stay one path segment: "/" becomes %2F, "?" %3F, "#" %23, the space %20 and
        // "%" %25. Unescaped, the "?" would start a query and the "#" a fragment. No collection
        // has this id, hence the 404.
        row("collection id with / ? # and %", calling<ZarnCollection>([] {
                return ZarnNextAPI::fetchCollectionDetail(QStringLiteral("a/b?c#d 100%"), std::nullopt);
            }),
            "/v3/collections/a%2Fb%3Fc%23d%20100%25", 404);
        row("collections 50, 1",
            calling<CollectionListResponse>([] { return ZarnNextAPI::fetchCollectionsList(50, 1); }),
            "/v3/collections?count=50&page=1");
        // Zero and negative numbers go out as given; the client neither clamps nor rejects them.
        row("collections 0, -1",
            calling<CollectionListResponse>([] { return ZarnNextAPI::fetchCollectionsList(0, -1); }),
            "/v3/collections?count=0&page=-1");
        row("tags 50, 1, 10", calling<ZarnTagResponse>([] { return ZarnNextAPI::fetchTags(50, 1, 10); }),
            "/v3/tags?count=50&page=1&previewCount=10");
        // A preview count of 0 is sent and not treated as "not given".
        row("tags 5, 2, 0", calling<ZarnTagResponse>([] { return ZarnNextAPI::fetchTags(5, 2, 0); }),
            "/v3/tags?count=5&page=2&previewCount=0");
        row("search without resolution", calling<ZarnWallpaperSearchResponse>([] {
                return ZarnNextAPI::searchWallpapers(QStringLiteral("lake"), QStringLiteral("keyword"), 1, 20, std::nullopt);
            }),
            "/v3/wallpapers/search?q=lake&mode=keyword&page=1&pageSize=20");
        // A bare "+" in a query is often read as a space, so it must be sent as %2B, and the space
        // as %20. "&" and "=" are escaped too, or "c++ & lake=1" would split into further
        // parameters.
        row("search with plus, spaces, empty resolution", calling<ZarnWallpaperSearchResponse>([] {
                return ZarnNextAPI::searchWallpapers(QStringLiteral("c++ & lake=1"), QStringLiteral("semantic"), 2, 10,
                                                     QString());
            }),
            "/v3/wallpapers/search?q=c%2B%2B%20%26%20lake%3D1&mode=semantic&page=2&pageSize=10&targetResolution=");
        // Non-ASCII text is escaped byte by byte in UTF-8, so "é" becomes %C3%A9. An empty query
        // keeps its `q=`, and the mode is passed on without being checked against known names.
        row("search non-ASCII, empty query", calling<ZarnWallpaperSearchResponse>([] {
                return ZarnNextAPI::searchWallpapers(QString(), QStringLiteral("café"), 0, -1, QStringLiteral("1920x1080"));
            }),
            "/v3/wallpapers/search?q=&mode=caf%C3%A9&page=0&pageSize=-1&targetResolution=1920x1080");
        row("automation", calling<std::optional<AutomationConfig>>([] { return ZarnNextAPI::fetchAutomationConfig(); }),
            "/v3/configs/automation");
    }
    void requestShapes()
    {
        QFETCH(Call, call);
        QFETCH(QString, target);
        QFETCH(int, status);
        const std::optional<int> failure = run(call);
        // Maps the row's status to what run() returns: 200 to no value, 404 to an optional holding
        // 404.
        QCOMPARE(failure, status == 200 ? std::nullopt : std::optional(status));
        const auto requests = server_->requests();
        // Exactly one request, also for the 404 row: a failed call is not repeated. This also
        // makes front() below valid.
        QCOMPARE(requests.size(), 1);
        // FullyEncoded keeps the escapes as they were sent, since a decoded form would hide the
        // difference between "/" and %2F. Without scheme and authority the text starts at the
        // path, so the server's host and port don't matter.
        QCOMPARE(requests.front().request.url.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority), target);
        QCOMPARE(requests.front().request.method, QByteArray("GET"));
        // Signed out, every call is still signed with the app's token.
        QVERIFY(requests.front().request.authenticated);
        // The status as the server recorded it, checked apart from the one the client reported
        // through HTTPError.
        QCOMPARE(requests.front().status, status);
    }

    void eachCallLogsUnderItsOwnSource_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("lines");
        // Read while the table is built, which is after initTestCase() but before init() runs for
        // the rows. The explore row compares it with the URL logged during the call, so init()
        // must not change the base URL.
        const QString base = ZarnNextAPI::currentBaseURL();
        QTest::newRow("explore") << calling<ExploreResponse>([] { return ZarnNextAPI::fetchExploreData(); })
                                 << QStringLiteral("ZarnNextAPI+Explore")
                                 << QStringList{"Fetching explore data, base url: " + base,
                                                "Received explore data with ID: local-explore"};
        QTest::newRow("collection") << calling<ZarnCollection>([] {
            return ZarnNextAPI::fetchCollectionDetail(QStringLiteral("nature"), std::nullopt);
        }) << QStringLiteral("ZarnNextAPI+Collection")
                                    << QStringList{"Fetching collection detail: nature",
                                                   "Received collection detail with ID: nature"};
        // The first line logs the count asked for, the second the number received: 50 asked, 3
        // received, nothing left.
        QTest::newRow("collections")
            << calling<CollectionListResponse>([] { return ZarnNextAPI::fetchCollectionsList(50, 1); })
            << QStringLiteral("ZarnNextAPI+Collections")
            << QStringList{"Fetching collections list with count: 50", "Received 3 collections, has more: false"};
        // With a page size of 2 the same three collections leave one over, so "has more" turns
        // true.
        QTest::newRow("collections, first of two pages")
            << calling<CollectionListResponse>([] { return ZarnNextAPI::fetchCollectionsList(2, 1); })
            << QStringLiteral("ZarnNextAPI+Collections")
            << QStringList{"Fetching collections list with count: 2", "Received 2 collections, has more: true"};
        // The two counts differ in meaning: 50 is the requested page size, 4 the number of tags
        // that came back.
        QTest::newRow("tags") << calling<ZarnTagResponse>([] { return ZarnNextAPI::fetchTags(50, 1, 10); })
                              << QStringLiteral("ZarnNextAPI+Tag")
                              << QStringList{"Fetching tags, page: 1, count: 50, previewCount: 10",
                                             "Received tags for page: 1, count: 4, has more: false"};
        QTest::newRow("search") << calling<ZarnWallpaperSearchResponse>([] {
            return ZarnNextAPI::searchWallpapers(QStringLiteral("city"), QStringLiteral("keyword"), 1, 20, std::nullopt);
        }) << QStringLiteral("ZarnNextAPI+Search")
                                << QStringList{"Searching wallpapers, query: city, mode: keyword, page: 1, pageSize: 20",
                                               "Received 1 wallpaper search results (total: 1)"};
        QTest::newRow("automation")
            << calling<std::optional<AutomationConfig>>([] { return ZarnNextAPI::fetchAutomationConfig(); })
            << QStringLiteral("ZarnNextAPI+Automation")
            << QStringList{"Fetching automation config...",
                           "Received automation config with 2 shortcuts and 2 recommendations"};
    }
    void eachCallLogsUnderItsOwnSource()
    {
        QFETCH(Call, call);
        QFETCH(QString, source);
        QFETCH(QStringList, lines);
        // The call has to succeed first; a failed one would not reach its "Received" line.
        QCOMPARE(run(call), std::nullopt);
        // Compares the complete list for this source, so a missing, additional or reordered line
        // fails, as does a line logged under another call's source.
        QCOMPARE(log_->messages(LogFlag::info, source), lines);
        // No source is given here, so an error line from any source counts.
        QVERIFY(log_->messages(LogFlag::error).isEmpty());
    }

    void theCataloguesRecordsDecode()
    {
        const ExploreResponse explore = Platform::waitFor(ZarnNextAPI::fetchExploreData());
        QList<ExploreSection::Type> types;
        for (const ExploreSection& section : explore.content) types << section.type();
        // Checks the sections in page order. A mismatch returns from the test here, so the lookups
        // by index below find the section types they ask std::get for.
        QCOMPARE(types, (QList<ExploreSection::Type>{ExploreSection::Type::today, ExploreSection::Type::collections,
                                                     ExploreSection::Type::collection, ExploreSection::Type::tag,
                                                     ExploreSection::Type::tags}));
        const auto& today = std::get<ExploreTodaySection>(explore.content.at(0).value).wallpapers();
        QCOMPARE(today.size(), 1);
        QCOMPARE(today.front().id, 1003);
        // The record holds a point in time, so it is turned back into a server day to compare it
        // with the catalogue's text.
        QCOMPARE(ServerDay::format(today.front().date), QStringLiteral("2024-05-01"));
        QVERIFY(today.front().author);
        const auto& row = std::get<ExploreCollectionsSection>(explore.content.at(1).value);
        // The explore page carries this count as text, whereas the collections list below carries
        // the same 4 as a number.
        QCOMPARE(row.collections().front().wallpaperCount(), std::optional<QString>(QStringLiteral("4")));

        const CollectionListResponse list = Platform::waitFor(ZarnNextAPI::fetchCollectionsList(50, 1));
        QCOMPARE(list.collections.size(), 3);
        QCOMPARE(list.collections.front().totalWallpapersCount, 4);
        // A third thumbnail exists only if the card came with at least three previews.
        QVERIFY(list.collections.front().thirdThumbnail());

        // Takes the id from the list just decoded, which shows that list ids are what the detail
        // call accepts.
        const ZarnCollection nature = Platform::waitFor(ZarnNextAPI::fetchCollectionDetail(
            list.collections.at(1).id, QStringLiteral("1920x1080")));
        QCOMPARE(nature.id, QStringLiteral("nature"));
        QCOMPARE(nature.wallpapers.size(), 1);
        QCOMPARE(nature.wallpapers.front().id, 1001);

        // Page 2 with two tags per page skips the first two of the catalogue's four, so the page
        // starts at id 3 and nothing follows it. The preview count of 0 yields tags with empty
        // preview lists.
        const ZarnTagResponse tags = Platform::waitFor(ZarnNextAPI::fetchTags(2, 2, 0));
        QCOMPARE(tags.tags.size(), 2);
        QCOMPARE(tags.tags.front().id, 3);
        QCOMPARE(tags.tags.front().name, QStringLiteral("Night"));
        QVERIFY(tags.tags.front().previewWallpapers.isEmpty());
        QVERIFY(!tags.hasMore);

        // The upper-case query still finds wallpaper 1001: the keyword search ignores case.
        const ZarnWallpaperSearchResponse search = Platform::waitFor(ZarnNextAPI::searchWallpapers(
            QStringLiteral("LAKE"), QStringLiteral("keyword"), 1, 20, QStringLiteral("1920x1080")));
        QCOMPARE(search.total, 1);
        QCOMPARE(search.items.size(), 1);
        QCOMPARE(search.items.front().id, 1001);
        QVERIFY(search.items.front().meta);
        QVERIFY(search.items.front().deviceImageUrl);
        QCOMPARE(search.mode, std::optional<QString>(QStringLiteral("keyword")));

        // The outer optional tells "no configuration" from a decoded one, so it is checked before
        // its fields are read.
        const std::optional<AutomationConfig> automation = Platform::waitFor(ZarnNextAPI::fetchAutomationConfig());
        QVERIFY(automation);
        QCOMPARE(automation->shortcuts.size(), 2);
        QVERIFY(automation->recommendations.front().actionURL());
    }

    void aSignedRequestIsStillRequired()
    {
        // The token check of the server applies to these routes too.
        server_->setFault(QStringLiteral("/v3/tags"), CatalogueFault::withStatus(401));
        QCOMPARE(run(calling<ZarnTagResponse>([] { return ZarnNextAPI::fetchTags(1, 1, 1); })), std::optional(401));
        // Only the line logged before the request appears; the "Received" line is written after a
        // successful answer and is never reached.
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("ZarnNextAPI+Tag")),
                 QStringList{"Fetching tags, page: 1, count: 1, previewCount: 1"});
    }

    // Three kinds of outcome: a configuration, no configuration without an error, and a thrown
    // error. Each row fills either `info` or `error` and leaves the other empty.
    void automationAnswers_data()
    {
        QTest::addColumn<std::optional<CatalogueFault>>("fault");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("info");   // the line after "Fetching automation config..."
        QTest::addColumn<QString>("error");  // the start of the error line; empty: none, and nothing thrown
        // An empty optional means no fault, so the server gives its regular answer.
        QTest::newRow("good body") << std::optional<CatalogueFault>() << true
                                   << QStringLiteral("Received automation config with 2 shortcuts and 2 recommendations")
                                   << QString();
        // With 204 or 205 a missing body is a valid answer: the result is empty and nothing is
        // thrown.
        QTest::newRow("204 without body") << std::optional(CatalogueFault::withStatus(204, QByteArray())) << false
                                          << QStringLiteral("No data received for automation config") << QString();
        QTest::newRow("205 without body") << std::optional(CatalogueFault::withStatus(205, QByteArray())) << false
                                          << QStringLiteral("No data received for automation config") << QString();
        // An empty object or an empty array also counts as "no configuration", but is logged
        // differently from an answer without a body.
        QTest::newRow("{}") << std::optional(CatalogueFault::withBody("{}")) << false
                            << QStringLiteral("Received empty automation config") << QString();
        QTest::newRow("[]") << std::optional(CatalogueFault::withBody("[]")) << false
                            << QStringLiteral("Received empty automation config") << QString();
        // The same empty body is an error under status 200, where content is expected.
        QTest::newRow("empty 200") << std::optional(CatalogueFault::emptyBody()) << false << QString()
                                   << QStringLiteral("Failed to fetch automation config: ");
        QTest::newRow("404") << std::optional(CatalogueFault::withStatus(404)) << false << QString()
                             << QStringLiteral("Failed to fetch automation config: ");
        // One key is enough to make the object non-empty, so it goes to the decoder, which fails
        // on the missing recommendations. The prefix says "decode" where the rows above say
        // "fetch".
        QTest::newRow("only shortcuts") << std::optional(CatalogueFault::withBody(R"({"shortcuts":[]})")) << false
                                        << QString() << QStringLiteral("Failed to decode automation config: ");
    }
    void automationAnswers()
    {
        QFETCH(std::optional<CatalogueFault>, fault);
        QFETCH(bool, config);
        QFETCH(QString, info);
        QFETCH(QString, error);
        if (fault) server_->setFault(kAutomationPath, *fault);
        std::optional<AutomationConfig> result;
        // Stays a null string unless the catch block runs, which lets the check below tell whether
        // anything was thrown.
        QString thrown;
        try {
            result = Platform::waitFor(ZarnNextAPI::fetchAutomationConfig());
        } catch (const Platform::Error& failure) {
            thrown = failure.localizedDescription();
        }
        // After an exception the assignment never happened, so `result` is still empty, as the
        // error rows expect.
        QCOMPARE(result.has_value(), config);
        // The opening line is expected in every row, including the failing ones, because it is
        // logged before the request.
        QStringList infoLines{QStringLiteral("Fetching automation config...")};
        if (!info.isEmpty()) infoLines << info;
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("ZarnNextAPI+Automation")), infoLines);
        const QStringList errors = log_->messages(LogFlag::error, QStringLiteral("ZarnNextAPI+Automation"));
        if (error.isEmpty()) {
            QVERIFY(errors.isEmpty());
            QVERIFY(thrown.isNull());
        } else {
            // The line carries the thrown error's description.
            QCOMPARE(errors, QStringList{error + thrown});
            // Needed beside the comparison above, which would also hold if the description were
            // empty in both places.
            QVERIFY(!thrown.isEmpty());
        }
    }
};

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included here,
// after the class.
ZARN_TEST_GUILESS_MAIN(BrowseEndpointsTest)
#include "tst_BrowseEndpoints.moc"
