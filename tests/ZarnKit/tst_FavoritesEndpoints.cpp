// The favourites calls of the newer API against the local catalogue server,
// whose favourites take the local identity service's access tokens.
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContentIdentity.h"

#include "CatalogueServer.h"

#include "Platform/Await.h"
#include "Platform/TransferDeadlines.h"
#include "Platform/UtcZone.h"

#include "tests/support/FavoritesServers.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using Platform::Timestamp;
using ZarnTesting::CatalogueFault;

namespace {

// Uploads (POST) and pulls (GET) share this path, so a fault set on it hits both, and a count of
// the requests on it covers both.
const QString kPath = QStringLiteral("/v3/users/favorites");
// Log lines are picked out by this name, so it must match the one the favourites calls log under.
// With any other name errorLines() would be empty, and the checks that expect no error lines would
// pass without proving anything.
const QString kFile = QStringLiteral("ZarnNextAPI+Favorites");

// Hands out one given access token: how a token the identity service never
// issued reaches the server.
class GivenToken : public ContentIdentity {
public:
    explicit GivenToken(QString token) : token_(std::move(token)) {}
    // Says yes whatever text is held, so that it is the server, not the client, that judges the
    // token.
    bool isAuthenticated() const override { return true; }
    // The argument is ignored: asking again yields the same text, so a caller cannot get past a
    // refusal by requesting another token here.
    QCoro::Task<QString> getAccessToken(bool) override { co_return token_; }

private:
    QString token_;
};

// The text needs its zone: Qt reads one without "Z" or an offset as local time, and the expected
// values would then shift with the machine's zone. The fraction may be left out, as some callers
// do.
Timestamp at(const char* iso) { return Timestamp::fromDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs)); }

QByteArray remote(const char* dates)
{
    // Builds one record without the array brackets, which the callers add. The caller's text
    // follows a comma, so it must hold at least one JSON member and no trailing comma, or the body
    // is broken JSON rather than the case under test.
    return QByteArrayLiteral("{\"wallpaper\":{\"id\":7,\"mediumThumbnail\":\"https://img/7\"},\"isDeleted\":false,") +
           dates + '}';
}

}  // namespace

// Lets the data tables below carry these types as columns, which QFETCH then reads back by exactly
// the same type.
Q_DECLARE_METATYPE(std::optional<Timestamp>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<HTTPError::Kind>)
Q_DECLARE_METATYPE(ZarnTesting::CatalogueFault)

class FavoritesEndpointsTest : public QObject {
    Q_OBJECT

    ZarnTest::TestEnvironment environment_;
    // Declared after environment_, so it is built after it and destroyed before it. The servers
    // start once, in initTestCase(), and are reset before each test.
    ZarnTest::FavoritesServers servers_;
    // One manager shared by the tests. Some of them make another identity, or none, the current
    // one; init() puts this one back.
    std::shared_ptr<AuthManager> alice_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    QJsonObject minted_;  // one set of tokens and key sets for the refusal table

    ZarnTesting::CatalogueServer& server() { return servers_.server(); }
    QStringList errorLines() const { return log_->messages(LogFlag::error, kFile); }
    // Waits for the call to end, so the request is recorded and the log lines are written by the
    // time the test looks at them. A failure leaves as an exception.
    void upload(QList<ZarnLocalFavorite> favorites) { Platform::waitFor(ZarnNextAPI::uploadFavorites(std::move(favorites))); }
    ZarnRemoteFavoritesPage fetch(std::optional<Timestamp> anchor = std::nullopt)
    {
        return Platform::waitFor(ZarnNextAPI::fetchFavorites(anchor));
    }

private slots:
    void initTestCase()
    {
        // A failed check here returns at once, and QtTest then runs none of the tests, so they can
        // rely on alice_ and log_ being set.
        QVERIFY2(servers_.start(), qPrintable(servers_.failure()));
        alice_ = servers_.signedIn(QStringLiteral("alice"));
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        ContentIdentity::setCurrent(alice_);
        servers_.reset();
        // Comes last, so that whatever the steps above may log is not counted against the test.
        log_->clear();
    }

    void cleanupTestCase()
    {
        ContentIdentity::setCurrent(nullptr);
        ZarnTest::identityClientKeychain().removeAll();
    }

    void pullSendsTheAnchorWithMilliseconds_data()
    {
        QTest::addColumn<std::optional<Timestamp>>("anchor");
        QTest::addColumn<QString>("query");
        QTest::newRow("none") << std::optional<Timestamp>() << QString();
        // The anchor is 1,700,000,000 s and 123,456 µs after the epoch. The query carries .123:
        // the 456 µs beyond the millisecond do not go out.
        QTest::newRow("anchor") << std::optional(Timestamp::fromMicroseconds(1'700'000'000'123'456))
                                << QStringLiteral("lastUpdatedAt=2023-11-14T22:13:20.123Z");
        // Zero is a real anchor and must not be taken for "none", and a whole second still gets
        // its three decimals, .000.
        QTest::newRow("whole second") << std::optional(Timestamp::fromMicroseconds(0))
                                      << QStringLiteral("lastUpdatedAt=1970-01-01T00:00:00.000Z");
    }

    void pullSendsTheAnchorWithMilliseconds()
    {
        QFETCH(std::optional<Timestamp>, anchor);
        QFETCH(QString, query);
        fetch(anchor);
        const auto requests = server().requests(kPath);
        QCOMPARE(requests.size(), 1);
        // An address ending in a bare "?" has an empty query text too, so the text comparison
        // below could not tell it from one without a query.
        QCOMPARE(requests[0].request.url.hasQuery(), !query.isEmpty());
        // Compared decoded, so it does not matter whether the colons of the date were
        // percent-encoded on the way.
        QCOMPARE(requests[0].request.query.toString(QUrl::FullyDecoded), query);
        QCOMPARE(requests[0].status, 200);
    }

    // The server keeps each user's favourites: the newer updatedAt wins, and
    // "changed since" means received by the server since, whatever date the
    // client wrote.
    void serverKeepsTheNewerChangeAndListsByReceipt()
    {
        const Timestamp created = at("2024-01-01T00:00:00.000Z");
        upload({{.id = 1, .isDeleted = false, .createdAt = created, .updatedAt = at("2024-06-01T00:00:00.000Z")}});
        // Arrives second but is dated a month before the change already held, so this deletion
        // must lose.
        upload({{.id = 1, .isDeleted = true, .createdAt = created, .updatedAt = at("2024-05-01T00:00:00.000Z")}});
        ZarnRemoteFavoritesPage page = fetch();
        QCOMPARE(page.favorites.size(), 1);
        QCOMPARE(page.favorites[0].isDeleted, false);
        QCOMPARE(page.favorites[0].updatedAt, at("2024-06-01T00:00:00.000Z"));
        QCOMPARE(page.favorites[0].wallpaper.id, qint64(1));
        // An upload names the wallpaper by its id alone, so the thumbnail address in the answer
        // has to come from the server itself.
        QVERIFY(page.favorites[0].wallpaper.mediumThumbnail.startsWith(server().serverURL().toString()));

        // July is newer than June, so this deletion wins. The record stays in the list, marked as
        // deleted, which is how other clients can learn of it.
        upload({{.id = 1, .isDeleted = true, .createdAt = created, .updatedAt = at("2024-07-01T00:00:00.000Z")}});
        QCOMPARE(fetch().favorites[0].isDeleted, true);

        // Received long ago, though changed later by the client's clock...
        server().favorites()[QStringLiteral("alice")][1].receivedAt = QDateTime::fromSecsSinceEpoch(1'600'000'000, Platform::utc());
        // ...and received now, though the client's date is old.
        upload({{.id = 2, .isDeleted = false, .createdAt = created, .updatedAt = at("2001-01-01T00:00:00.000Z")}});
        // The anchor is 2023-11-14, between the first record's receipt, now set to September 2020,
        // and the second's, today. By the clients' dates (July 2024 and 2001) the answer would be
        // the opposite one, so this tells the two rules apart.
        page = fetch(Timestamp::fromSecondsSince1970(1'700'000'000));
        QCOMPARE(page.favorites.size(), 1);
        QCOMPARE(page.favorites[0].wallpaper.id, qint64(2));

        // Another user sees none of them.
        servers_.signIn(*alice_, QStringLiteral("bob"));
        QVERIFY(fetch().favorites.isEmpty());
        // The tests share this manager, and making it current in init() does not change who is
        // signed in on it, so alice has to be signed in again here.
        servers_.signIn(*alice_, QStringLiteral("alice"));
    }

    void decodesTheServersList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<ZarnRemoteFavorite>>("expected");
        // isDeleted and livePhotoVideo are left at their defaults. The rows that expect this
        // record thus show that a missing livePhotoVideo and a null one decode alike.
        const ZarnRemoteFavorite seven{.wallpaper = {.id = 7, .mediumThumbnail = QStringLiteral("https://img/7")},
                                       .createdAt = at("2024-05-06T07:08:09.000Z"),
                                       .updatedAt = at("2024-05-06T07:08:10.250Z")};
        QTest::newRow("fractional and whole seconds")
            << "[" + remote("\"createdAt\":\"2024-05-06T07:08:09Z\",\"updatedAt\":\"2024-05-06T07:08:10.250Z\"") + "]"
            << QList{seven};
        // Also carries a key the record does not know, which must be skipped rather than fail the
        // pull.
        QTest::newRow("live photo null")
            << QByteArray("[{\"wallpaper\":{\"id\":7,\"mediumThumbnail\":\"https://img/7\",\"livePhotoVideo\":null},"
                          "\"isDeleted\":false,\"createdAt\":\"2024-05-06T07:08:09Z\","
                          "\"updatedAt\":\"2024-05-06T07:08:10.250Z\",\"unknown\":1}]")
            << QList{seven};
        ZarnRemoteFavorite live = seven;
        live.wallpaper.livePhotoVideo = QStringLiteral("https://v/7.mov");
        // Writes the zone as +00:00 instead of Z; both must give the same instant.
        QTest::newRow("live photo")
            << QByteArray("[{\"wallpaper\":{\"id\":7,\"mediumThumbnail\":\"https://img/7\",\"livePhotoVideo\":"
                          "\"https://v/7.mov\"},\"isDeleted\":false,\"createdAt\":\"2024-05-06T07:08:09.000Z\","
                          "\"updatedAt\":\"2024-05-06T07:08:10.250+00:00\"}]")
            << QList{live};
        QTest::newRow("empty") << QByteArray("[]") << QList<ZarnRemoteFavorite>{};
    }

    void decodesTheServersList()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<ZarnRemoteFavorite>, expected);
        server().setFault(kPath, CatalogueFault::withBody(body));
        QCOMPARE(fetch().favorites, expected);
        // Looks at the last line alone, so earlier info lines of the same pull do not matter. An
        // empty list is logged too, as "Received 0 remote favorites".
        QCOMPARE(log_->messages(LogFlag::info, kFile).last(),
                 QStringLiteral("Received %1 remote favorites").arg(expected.size()));
    }

    void aRecordWithoutARequiredKeyFailsThePull_data()
    {
        QTest::addColumn<QByteArray>("dates");
        QTest::addColumn<QString>("path");
        // The path in the error names the record's index in the list and then the key, so a bad
        // record can be found in a long answer.
        QTest::newRow("createdAt") << QByteArray("\"updatedAt\":\"2024-05-06T07:08:09Z\"") << QStringLiteral("[0].createdAt");
        QTest::newRow("updatedAt") << QByteArray("\"createdAt\":\"2024-05-06T07:08:09Z\"") << QStringLiteral("[0].updatedAt");
        // Both keys are there, but createdAt has no zone. It must be refused, not read as local
        // time.
        QTest::newRow("zone") << QByteArray("\"createdAt\":\"2024-05-06T07:08:09\",\"updatedAt\":\"2024-05-06T07:08:09Z\"")
                              << QStringLiteral("[0].createdAt");
    }

    void aRecordWithoutARequiredKeyFailsThePull()
    {
        QFETCH(QByteArray, dates);
        QFETCH(QString, path);
        server().setFault(kPath, CatalogueFault::withBody("[" + remote(dates) + "]"));
        const auto error = ZarnTest::failureOf<HTTPError>(ZarnNextAPI::fetchFavorites(std::nullopt));
        QCOMPARE(error.kind(), HTTPError::Kind::decoding);
        QVERIFY2(error.underlying()->describe().contains(path), qPrintable(error.underlying()->describe()));
        // The line is compared letter by letter, so a change of wording in the logging code has to
        // be made here as well. The code is nil because the failure is one of decoding, not of an
        // HTTP status.
        QCOMPARE(errorLines(), QStringList{QStringLiteral("fetchFavorites api failed: ") + error.localizedDescription() +
                                           QStringLiteral(", code: nil, detail: Optional(") + error.localizedDescription() +
                                           QStringLiteral("), undelying error: Optional(") +
                                           error.underlying()->localizedDescription() + QStringLiteral(")")});
    }

    // The whole list in one answer outlasts the request deadline on a slow
    // link: each MiB that arrives earns more time, so a steady answer comes
    // whole, while one that trickles slower than it earns, or stops, ends.
    void aLongPullEarnsTimeAsItArrives_data()
    {
        QTest::addColumn<qsizetype>("chunk");  // bytes every 25 ms
        QTest::addColumn<std::optional<int>>("stallAfter");
        QTest::addColumn<bool>("comes");
        // 40 pieces of 128 KiB a second make 5 MiB/s. The 8 MiB take about 1.6 s, past the 1 s
        // deadline, but by then they have earned 8 × 0.5 s more.
        QTest::newRow("steady, faster than it earns") << qsizetype(128 * 1024) << std::optional<int>() << true;
        // 40 pieces of 32 KiB make 1.25 MiB/s, which earns about 0.6 s each second. The first
        // second's allowance is used up in under 3 s, while the whole body would need 6.4 s.
        QTest::newRow("slower than it earns") << qsizetype(32 * 1024) << std::optional<int>() << false;
        // 16 pieces of 128 KiB are the 2 MiB, sent within about 0.4 s. They raise the deadline to
        // 1 + 2 × 0.5 = 2 s, and the silence then runs into it.
        QTest::newRow("2 MiB, then silent") << qsizetype(128 * 1024) << std::optional<int>(16) << false;
    }

    void aLongPullEarnsTimeAsItArrives()
    {
        QFETCH(qsizetype, chunk);
        QFETCH(std::optional<int>, stallAfter);
        QFETCH(bool, comes);
        // 1 s, and 0.5 s more for each MiB: a pull must bring 2 MiB/s to keep going.
        Platform::setRequestDeadlineForTesting(std::chrono::seconds(1));
        Platform::setWholeListTimePerMiBForTesting(std::chrono::milliseconds(500));
        // Runs on the early return of a failed check too; otherwise the short deadlines would stay
        // in force for the tests that follow.
        const auto restore = qScopeGuard([] {
            Platform::setRequestDeadlineForTesting(std::nullopt);
            Platform::setWholeListTimePerMiBForTesting(std::nullopt);
        });
        // 8 MiB of favourites: at least 64 pieces 25 ms apart, longer than the deadline.
        const QByteArray record = remote("\"createdAt\":\"2024-05-06T07:08:09Z\",\"updatedAt\":\"2024-05-06T07:08:10Z\"");
        QByteArray body = "[" + record;
        qsizetype count = 1;
        // The count starts at 1 for the record already in the body and grows with each one added,
        // so it is the exact number the pull must return. The body ends up slightly over 8 MiB.
        for (; body.size() < 8 * 1024 * 1024; ++count) body += ',' + record;
        body += ']';
        CatalogueFault slow = CatalogueFault::trickled(chunk, std::chrono::milliseconds(25));
        slow.body = body;
        slow.stallAfter = stallAfter;
        server().setFault(kPath, slow);

        if (comes) {
            // Comparing the number of records shows that the answer came whole and was not cut at
            // the deadline.
            QCOMPARE(fetch().favorites.size(), count);
            QVERIFY(errorLines().isEmpty());
        } else {
            const auto error = ZarnTest::failureOf<HTTPError>(ZarnNextAPI::fetchFavorites(std::nullopt));
            QCOMPARE(error.kind(), HTTPError::Kind::transport);
            QCOMPARE(error.networkError(), QNetworkReply::TimeoutError);
            QCOMPARE(errorLines().size(), 1);
        }
    }

    // A missing isDeleted must fail the pull instead of counting as false: the default would
    // quietly turn a record of unknown state into a live favourite.
    void aPullWithoutIsDeletedFails()
    {
        server().setFault(kPath, CatalogueFault::withBody(
                                     "[{\"wallpaper\":{\"id\":7,\"mediumThumbnail\":\"x\"},\"createdAt\":"
                                     "\"2024-05-06T07:08:09Z\",\"updatedAt\":\"2024-05-06T07:08:09Z\"}]"));
        QCOMPARE(ZarnTest::failureOf<HTTPError>(ZarnNextAPI::fetchFavorites(std::nullopt)).kind(), HTTPError::Kind::decoding);
        QCOMPARE(errorLines().size(), 1);
    }

    void theServerDateComesFromTheDateHeader()
    {
        // The Date header has whole seconds, so the server's time may lie up to a second before
        // the local one: at 12.9 s it still says 12.
        const Timestamp before = Timestamp::now().addingSeconds(-1);
        upload({{.id = 3, .createdAt = at("2024-01-01T00:00:00Z"), .updatedAt = at("2024-01-01T00:00:00Z")}});
        const ZarnRemoteFavoritesPage page = fetch();
        QVERIFY(page.serverDate);
        QVERIFY(*page.serverDate >= before && *page.serverDate <= Timestamp::now());
        QCOMPARE(page.serverDate->microsecondsSince1970() % 1'000'000, 0);

        CatalogueFault withoutDate;
        // Without the header the page simply has no date; its favourites must still arrive.
        withoutDate.removedHeaders = {"date"};
        server().setFault(kPath, withoutDate);
        const ZarnRemoteFavoritesPage undated = fetch();
        QVERIFY(!undated.serverDate);
        QCOMPARE(undated.favorites.size(), 1);
    }

    void readsHTTPDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<Timestamp>>("date");
        QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT")
                                     << std::optional(Timestamp::fromSecondsSince1970(784111777));
        // A text without a zone is refused, not assumed to be GMT. This and the next rows differ
        // from the valid one in a single part each, except for the one that is no date at all.
        QTest::newRow("no zone") << QByteArray("Sun, 06 Nov 1994 08:49:37") << std::optional<Timestamp>();
        QTest::newRow("other zone") << QByteArray("Sun, 06 Nov 1994 08:49:37 PST") << std::optional<Timestamp>();
        QTest::newRow("not a date") << QByteArray("yesterday") << std::optional<Timestamp>();
        QTest::newRow("bad month") << QByteArray("Sun, 06 Nox 1994 08:49:37 GMT") << std::optional<Timestamp>();
    }

    void readsHTTPDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<Timestamp>, date);
        QCOMPARE(parseHTTPDate(text), date);
    }

    void uploadSendsEachRecordUnderWallpaperId()
    {
        upload({{.id = 42, .isDeleted = true, .createdAt = Timestamp::fromMicroseconds(1'700'000'000'123'456),
                 .updatedAt = Timestamp::fromMicroseconds(1'700'000'001'000'000)}});
        const auto requests = server().requests(kPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].request.method, QByteArray("POST"));
        QCOMPARE(requests[0].request.header("content-type"), QByteArray("application/json"));
        // Compared as bytes, so the order of the keys counts as well. The id is a flat wallpaperId
        // here, whereas a pull nests it in a wallpaper object.
        QCOMPARE(requests[0].request.body,
                 QByteArray("[{\"wallpaperId\":42,\"isDeleted\":true,\"createdAt\":\"2023-11-14T22:13:20.123Z\","
                            "\"updatedAt\":\"2023-11-14T22:13:21.000Z\"}]"));
        QCOMPARE(requests[0].status, 204);
        QCOMPARE(log_->messages(LogFlag::info, kFile),
                 (QStringList{QStringLiteral("Uploading 1 favorites..."), QStringLiteral("Uploaded 1 local favorites")}));
        // The body reads back as the record.
        const auto decoded = decodeJSON<QList<ZarnLocalFavorite>>(requests[0].request.body, JSONDecoder::pipeline);
        QCOMPARE(decoded.at(0).id, qint64(42));
    }

    void uploadTakesOnlyAnEmpty204OrJSON_data()
    {
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<std::optional<HTTPError::Kind>>("failure");
        QTest::newRow("204") << CatalogueFault::withStatus(204, QByteArray()) << std::optional<HTTPError::Kind>();
        QTest::newRow("200 JSON") << CatalogueFault::withStatus(200, QByteArray("{\"ok\":true}"))
                                  << std::optional<HTTPError::Kind>();
        // An empty body is accepted with 204 alone; with 200 it is a failure.
        QTest::newRow("200 empty") << CatalogueFault::withStatus(200, QByteArray())
                                   << std::optional(HTTPError::Kind::emptyBody);
        QTest::newRow("503, not retried") << CatalogueFault::withStatus(503) << std::optional(HTTPError::Kind::unacceptableStatusCode);
    }

    void uploadTakesOnlyAnEmpty204OrJSON()
    {
        QFETCH(CatalogueFault, fault);
        QFETCH(std::optional<HTTPError::Kind>, failure);
        // Labels a body as JSON, so that the row is decided by its status and content and not by
        // its content type.
        if (fault.body && !fault.body->isEmpty()) fault.contentType = "application/json";
        server().setFault(kPath, fault);
        const QList<ZarnLocalFavorite> one{{.id = 5, .createdAt = Timestamp::now(), .updatedAt = Timestamp::now()}};
        if (failure) QCOMPARE(ZarnTest::failureOf<HTTPError>(ZarnNextAPI::uploadFavorites(one)).kind(), *failure);
        else upload(one);
        // Holds for the 503 row as well: an upload is a POST and is not sent again.
        QCOMPARE(server().requests(kPath).size(), 1);
        // Unlike a failed pull, a failed upload writes no error line of its own, so the caller
        // learns of it from the exception.
        QVERIFY(errorLines().isEmpty());
    }

    void signedOutCallsSendNothing()
    {
        ContentIdentity::setCurrent(nullptr);
        QCOMPARE(ZarnTest::failureOf<APIError>(ZarnNextAPI::fetchFavorites(Timestamp::now())), APIError::unauthorized());
        QCOMPARE(errorLines(), QStringList{QStringLiteral("fetchFavorites api failed: ") +
                                           APIError::unauthorized().localizedDescription() +
                                           QStringLiteral(", code: nil, detail: nil, undelying error: nil")});
        log_->clear();
        // Even an empty list is refused, so being signed in matters before what there is to send.
        QCOMPARE(ZarnTest::failureOf<APIError>(ZarnNextAPI::uploadFavorites({})), APIError::unauthorized());
        QVERIFY(errorLines().isEmpty());
        // Asks for the requests on all paths, so a call that went elsewhere first would show up
        // too.
        QVERIFY(server().requests().isEmpty());
    }

    // Only the identity service's own tokens for this resource pass; the
    // client meets a refusal as the HTTP layer's status error.
    void theServerRefusesTokensTheServiceDidNotIssue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::newRow("its own") << QStringLiteral("rs256") << 200;
        // Each name is both the row's title and the key under which the token is looked up in the
        // minted set, so it must be spelled as it is there.
        for (const char* refused : {"algNone", "hs256WithPublicKey", "otherKey", "rotatedNew", "unknownKid", "wrongIssuer",
                                    "wrongAudience", "expired", "expiresNow", "missingExpiry", "alteredClaims", "truncated",
                                    "es256", "notJws"})
            QTest::newRow(refused) << QString::fromLatin1(refused) << 401;
    }

    void theServerRefusesTokensTheServiceDidNotIssue()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        // Tokens of a stand-in service whose key set the server takes for this test.
        const QString issuer = servers_.identity().issuer().toString();
        const QString resource = servers_.identity().resource();
        // Minted for the first row and kept for the others, so the tokens and key sets stay a
        // matching set. Their times count from that first row.
        if (minted_.isEmpty()) minted_ = servers_.identity().mintIdTokens(issuer, resource, QDateTime::currentSecsSinceEpoch());
        QVERIFY2(!minted_.isEmpty(), qPrintable(servers_.identity().failure()));
        const QJsonObject& minted = minted_;
        server().setIdentityService(issuer, resource,
                                    minted.value(QStringLiteral("keySets")).toObject().value(QStringLiteral("main")).toObject());
        // Puts the real service back on every way out, the early return for status 200 included.
        // Without it the server would go on judging tokens by the minted key set, and alice's
        // would not fit.
        const auto restore = qScopeGuard([this] {
            server().useIdentityService(servers_.identity().issuer(), servers_.identity().resource());
        });
        ContentIdentity::setCurrent(std::make_shared<GivenToken>(
            minted.value(QStringLiteral("tokens")).toObject().value(name).toString()));

        if (status == 200) {
            fetch();
            QCOMPARE(server().requests(kPath).at(0).status, 200);
            return;
        }
        const auto error = ZarnTest::failureOf<HTTPError>(ZarnNextAPI::fetchFavorites(std::nullopt));
        QCOMPARE(error.kind(), HTTPError::Kind::unacceptableStatusCode);
        QCOMPARE(error.statusCode(), std::optional(401));
        QCOMPARE(errorLines(), QStringList{QStringLiteral("fetchFavorites api failed: ") + error.localizedDescription() +
                                           QStringLiteral(", code: Optional(401), detail: Optional(") +
                                           error.localizedDescription() + QStringLiteral("), undelying error: nil")});
        // A refusal is final: no second request follows the 401.
        QCOMPARE(server().requests(kPath).size(), 1);
    }

    // The service's own token of its default audience (the one its user-info
    // endpoint takes) is not for this server.
    void aTokenForAnotherAudienceIsRefused()
    {
        const auto tokens = servers_.identity().signIn(QStringLiteral("alice"));
        QVERIFY2(tokens, qPrintable(servers_.identity().failure()));
        ContentIdentity::setCurrent(std::make_shared<GivenToken>(tokens->accessToken));
        // The list is empty, yet the call reaches the server and is refused there with 401, unlike
        // the signed-out call, which sends nothing.
        QCOMPARE(ZarnTest::failureOf<HTTPError>(ZarnNextAPI::uploadFavorites({})).statusCode(), std::optional(401));
    }
};


// The moc output is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
ZARN_TEST_MAIN(FavoritesEndpointsTest)
#include "tst_FavoritesEndpoints.moc"
