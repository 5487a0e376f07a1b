// The HTTP layer of the catalogue API against the local catalogue server.
#include "ZarnKit/API/HTTPSession.h"

#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnTodayWallpaper.h"

#include "CatalogueServer.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/ShortDeadlines.h"

#include "Platform/AnswerTurns.h"
#include "Platform/Await.h"
#include "Platform/UtcZone.h"

#include <QMetaEnum>
#include <algorithm>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QSemaphore>
#include <QtTest>

using namespace ZarnKit;
using ZarnPublicAPI::ZarnTodayWallpaper;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;
using ZarnTest::HeaderField;

namespace {
// bearer() signs with this and the server is constructed with it. The two must agree, or the
// requests would not count as authenticated.
const QByteArray kSecret = QByteArrayLiteral("k3F5dV3kO0hK0nT7pV6sK0dQ8kW9bC5x");
const QString kToday = QStringLiteral("/v3/wallpapers/today");

QByteArray bearer()
{
    const ZarnPublicAPI::ZarnRequestContext context{
        .issuer = QStringLiteral("app.zarn.macos"),
        .subject = QStringLiteral("9B2C6A1E-3D4F-4A5B-8C7D-0E1F2A3B4C5D"),
        .metadata = {.lang = "en", .build = "42", .region = "GB", .osVersion = "Debian 12",
                     .timezone = "Europe/London", .deviceSize = "2560x1440x1"},
    };
    // Signed with the current time on each call, so every request built by get() carries a token
    // made just before it is sent.
    return "Bearer " + ZarnPublicAPI::ZarnRequestSigner::authorizationToken(context, kSecret, Platform::Timestamp::now())
                           .toLatin1();
}

QString shown(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http")) return url.toString();
    return url.path() + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
}

// The outcome of a call in the words of the tables below.
QString outcomeOf(const HTTPError& error)
{
    // There is no default label, so a compiler that checks enum switches can point at a kind added
    // later. The return after the switch only serves values that have no case.
    switch (error.kind()) {
    case HTTPError::Kind::invalidURL: return QStringLiteral("invalid URL");
    case HTTPError::Kind::transport:
        // Asked first, because a time-out is also of the kind transport and would otherwise be
        // shown by the name of its network error.
        if (error.isTimeout()) return QStringLiteral("timed out");
        return QStringLiteral("transport ") +
               QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error.networkError()));
    case HTTPError::Kind::unacceptableStatusCode: return QStringLiteral("status %1").arg(error.statusCode().value_or(0));
    case HTTPError::Kind::unacceptableContentType:
        return QStringLiteral("content type ") + QString::fromLatin1(error.responseContentType());
    case HTTPError::Kind::emptyBody: return QStringLiteral("empty body");
    case HTTPError::Kind::decoding: return QStringLiteral("decoding");
    case HTTPError::Kind::cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("?");
}

// Runs the task to its end and puts the result in the words of the tables. Exceptions other than
// HTTPError are not caught, so an unexpected one fails the test instead of passing for an outcome.
template <typename T>
QString outcomeOf(QCoro::Task<T>&& task)
{
    try {
        Platform::waitFor(std::move(task));
        return QStringLiteral("success");
    } catch (const HTTPError& error) {
        return outcomeOf(error);
    }
}

// Every event as one line, for comparing whole sequences.
class RecordingMonitor : public HTTPEventMonitor {
public:
    // Filled in the order in which the session calls the monitor, so comparing the list checks the
    // order of events as well as their number.
    QStringList events;

    qsizetype count(const QString& prefix) const
    {
        // Callers pass the prefix with its trailing space, as in "send ". The word "complete"
        // alone would count successes and failures together.
        return std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); });
    }

    void taskDidSendRequest(const HTTPTaskInfo& task) override
    {
        events << QStringLiteral("send %1 %2").arg(QString::fromLatin1(task.method), shown(task.currentURL));
    }
    void taskWillPerformRedirection(const HTTPTaskInfo& task, const HTTPResponse& redirect, const QUrl& newURL) override
    {
        events << QStringLiteral("redirect %1 %2 -> %3").arg(redirect.statusCode).arg(shown(task.currentURL), shown(newURL));
    }
    void taskDidFinishCollectingMetrics(const HTTPTaskInfo&, const HTTPTaskMetrics& metrics) override
    {
        QStringList statuses;
        // One word for each transaction, in order: a followed redirect gives "metrics 302 200",
        // and an exchange that got no answer gives "none".
        for (const HTTPTransactionMetrics& transaction : metrics.transactions)
            statuses << (transaction.response ? QString::number(transaction.response->statusCode) : QStringLiteral("none"));
        events << QStringLiteral("metrics %1").arg(statuses.join(QLatin1Char(' ')));
    }
    void taskDidComplete(const HTTPTaskInfo&, const HTTPError* error) override
    {
        // The pointer is null when the task succeeded.
        events << (error ? QStringLiteral("complete ") + outcomeOf(*error) : QStringLiteral("complete"));
    }
    void requestWillRetry(const HTTPTaskInfo&, const HTTPError&, std::chrono::milliseconds delay) override
    {
        events << QStringLiteral("retry after %1 ms").arg(delay.count());
    }
    void requestDidFail(const HTTPRequest&, const HTTPError& error) override
    {
        // Written once for a whole request, after its last try, whereas "complete" appears for
        // each try.
        events << QStringLiteral("fail ") + outcomeOf(error);
    }
};

// A peer that answers "{}" to every path and keeps the heads of the requests
// as they came on the wire (the catalogue server sees header fields unordered).
class RawPeer : public ZarnTest::MisbehavingPeer {
public:
    RawPeer()
    {
        // Content-Length has to equal the two bytes of the body, or the client would wait for more
        // or cut it short.
        answerOtherwise({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2", "{}"});
    }
};

struct DatedRecord {
    Platform::Timestamp at;
    // Names no date form, so the form accepted is the one of the decoder in use. That is what the
    // date tests compare.
    static DatedRecord fromJson(const Platform::Json::Reader& reader)
    {
        return {reader.required<Platform::Timestamp>(QStringLiteral("at"))};
    }
    QJsonObject toJson() const { return Platform::Json::Writer().set(QStringLiteral("at"), at).object(); }
};

// Notes the thread that decodes it.
struct DecodingThread {
    QThread* thread = nullptr;
    // Looks at nothing in the JSON; what counts is the thread this runs on.
    static DecodingThread fromJson(const Platform::Json::Reader&) { return {QThread::currentThread()}; }
    QJsonObject toJson() const { return {}; }
};

// A decode that holds its thread until the test lets it go.
QSemaphore heldDecodes;
struct HeldDecode {
    static HeldDecode fromJson(const Platform::Json::Reader&)
    {
        // Blocks until a permit is released, one for each decode. This only works because decoding
        // happens away from the test's thread: on that thread it would block the very code that
        // releases the permits.
        heldDecodes.acquire();
        return {};
    }
    QJsonObject toJson() const { return {}; }
};

// 2024-05-06 07:08:09 UTC plus the given milliseconds, which must be 0 to 999 for QTime to be
// valid. The zone is fixed so that the result does not depend on the machine.
Platform::Timestamp may6(int milliseconds)
{
    return Platform::Timestamp::fromDateTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, milliseconds), Platform::utc()));
}
}  // namespace

Q_DECLARE_METATYPE(CatalogueFault)
Q_DECLARE_METATYPE(ZarnTest::MisbehavingPeer::Answer)
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(QList<QueryItem>)
Q_DECLARE_METATYPE(RedirectHandling)
Q_DECLARE_METATYPE(JSONDecoder)
Q_DECLARE_METATYPE(std::shared_ptr<HTTPError>)
Q_DECLARE_METATYPE(HTTPHeaders)
Q_DECLARE_METATYPE(QList<HeaderField>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<Platform::Timestamp>)

class HTTPSessionTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CatalogueServer> server_;
    // Shared by the sessions the tests build. They hold just its address, so it has to outlive
    // them.
    QNetworkAccessManager manager_;
    std::shared_ptr<RecordingMonitor> monitor_;
    // The waits the sessions asked for between tries, in milliseconds. They are noted, not waited
    // out.
    QList<int> delays_;
    QTemporaryDir secretDir_;
    QString secretFile_;
    static inline const QByteArray kSecretText = QByteArrayLiteral("local-file-secret-5f1c");

    // Each call makes a new session on the shared manager, reporting to the monitor of the current
    // test. The sleep between tries is replaced by one that notes the delay and returns at once,
    // so retries cost no time and the delays can be compared.
    HTTPSession session(std::chrono::milliseconds timeout = HTTPSessionConfiguration::kDefaultRequestTimeout,
                        QStringList locallyAnsweredSchemes = {})
    {
        return HTTPSession(&manager_, {
                                          .requestTimeout = timeout,
                                          .locallyAnsweredSchemes = std::move(locallyAnsweredSchemes),
                                          .eventMonitors = {monitor_},
                                          .sleep = [this](std::chrono::milliseconds delay,
                                                          Platform::CancellationToken) -> QCoro::Task<> {
                                              delays_ << static_cast<int>(delay.count());
                                              co_return;
                                          },
                                      });
    }

    QString at(const QString& path) const { return server_->serverURL().toString() + path; }

    HTTPRequest get(const QString& path) const
    {
        return {.url = at(path), .headers = {{"Accept", "application/json"}, {"Authorization", bearer()}}};
    }

    QStringList pathsSeen() const
    {
        QStringList paths;
        // The paths stand in the order of arrival, without their queries, and encoded as they were
        // sent.
        for (const auto& recorded : server_->requests()) paths << recorded.request.url.path(QUrl::FullyEncoded);
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(secretDir_.isValid());
        // A real file with a known text, so that a redirect to it would have something to deliver.
        // The redirect tests then look for that text in the errors.
        secretFile_ = ZarnTest::writeLocalSecret(secretDir_.path(), "{\"message\":\"" + kSecretText + "\"}");
        server_ = std::make_unique<CatalogueServer>(kSecret);
        server_->start();
    }

    void init()
    {
        server_->clearFaults();
        server_->clearRequests();
        // A new monitor for each test. A session left over from an earlier test still holds the
        // old one, so its late events cannot mix with the new list.
        monitor_ = std::make_shared<RecordingMonitor>();
        delays_.clear();
    }

    void standardRequestOutcomes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<int>("timeoutMs");  // 0: the default 60 s
        QTest::addColumn<bool>("cancelOnArrival");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QList<int>>("delays");
        // Counts the requests the client gives up while the server still holds the answer: one for
        // a cancelled call, and one for each try that times out.
        QTest::addColumn<int>("closedByClient");

        // The fault is used up by the first request; the second gets the normal answer.
        const CatalogueFault once503 = {.status = 503, .times = 1};
        const CatalogueFault html = {.body = "<html><body>Maintenance</body></html>", .contentType = "text/html; charset=utf-8"};
        // Two minutes is longer than the default time-out of 60 s, so the answer never comes
        // first: the call ends by its cancellation or by the row's 500 ms.
        const CatalogueFault held = CatalogueFault::delayed(std::chrono::minutes(2));

        // Three tries have two waits between them, 500 and then 1000 ms. The third failure is
        // final and asks for no further wait.
        QTest::newRow("GET answered 503 three times") << QByteArray("GET") << CatalogueFault::withStatus(503) << 0 << false
                                                      << "status 503" << 3 << QList<int>{500, 1000} << 0;
        QTest::newRow("GET answered 503 once") << QByteArray("GET") << once503 << 0 << false << "success" << 2
                                               << QList<int>{500} << 0;
        QTest::newRow("PUT answered 502 three times") << QByteArray("PUT") << CatalogueFault::withStatus(502) << 0 << false
                                                      << "status 502" << 3 << QList<int>{500, 1000} << 0;
        QTest::newRow("GET answered 404") << QByteArray("GET") << CatalogueFault::withStatus(404) << 0 << false
                                          << "status 404" << 1 << QList<int>{} << 0;
        // A POST may already have had its effect when the answer is an error, so it is sent once.
        // The same status lets a GET go out again.
        QTest::newRow("POST answered 503") << QByteArray("POST") << CatalogueFault::withStatus(503) << 0 << false
                                           << "status 503" << 1 << QList<int>{} << 0;
        QTest::newRow("200 with an HTML body") << QByteArray("GET") << html << 0 << false << "content type text/html" << 1
                                               << QList<int>{} << 0;
        QTest::newRow("200 with an empty body") << QByteArray("GET") << CatalogueFault::emptyBody() << 0 << false
                                                << "empty body" << 1 << QList<int>{} << 0;
        QTest::newRow("200 with broken JSON") << QByteArray("GET") << CatalogueFault::malformedBody() << 0 << false
                                              << "decoding" << 1 << QList<int>{} << 0;
        QTest::newRow("cancelled while the server holds the answer")
            << QByteArray("GET") << held << 0 << true << "cancelled" << 1 << QList<int>{} << 1;
        // The 500 ms apply to each try by itself, so the client closes three connections, one for
        // each.
        QTest::newRow("GET timed out") << QByteArray("GET") << held << 500 << false << "timed out" << 3
                                       << QList<int>{500, 1000} << 3;
        QTest::newRow("POST timed out") << QByteArray("POST") << held << 500 << false << "timed out" << 1 << QList<int>{}
                                        << 1;
    }

    void standardRequestOutcomes()
    {
        QFETCH(QByteArray, method);
        QFETCH(CatalogueFault, fault);
        QFETCH(int, timeoutMs);
        QFETCH(bool, cancelOnArrival);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        QFETCH(QList<int>, delays);
        QFETCH(int, closedByClient);

        server_->setFault(kToday, fault);
        // Set up before the call, so that no abandoned request goes uncounted.
        QSignalSpy closed(server_.get(), &CatalogueServer::requestAbandoned);
        HTTPRequest request = get(kToday);
        request.method = method;
        if (method == "POST") request.body = QByteArray("{}");
        const HTTPSession http = session(timeoutMs > 0 ? std::chrono::milliseconds(timeoutMs)
                                                       : HTTPSessionConfiguration::kDefaultRequestTimeout);
        Platform::CancellationToken token;

        // The task is kept instead of waited for at once, which leaves the test free to cancel it
        // while it is under way.
        auto call = http.decode<ZarnTodayWallpaper>(request, JSONDecoder::pipeline, token);
        if (cancelOnArrival) {
            // Waits for the request to arrive first. Cancelling earlier could stop it before it
            // was sent, and the server would have seen none instead of one.
            QTRY_COMPARE(server_->requests(kToday).size(), 1);
            token.cancel();
        }
        QCOMPARE(outcomeOf(std::move(call)), outcome);
        QCOMPARE(server_->requests(kToday).size(), requests);
        QCOMPARE(delays_, delays);
        // The monitor must have seen as many sends as the server received, retries included.
        QCOMPARE(monitor_->count(QStringLiteral("send ")), requests);
        QCOMPARE(monitor_->count(QStringLiteral("fail ")), outcome == QLatin1String("success") ? 0 : 1);
        // The server notices a closed connection a little later than the client closes it, so a
        // positive count is waited for.
        if (closedByClient > 0) QTRY_COMPARE(closed.count(), closedByClient);
        else QCOMPARE(closed.count(), 0);
    }

    // A connection that fails is retried like a passing status: GET and PUT
    // are, POST is not.
    void retriesFailedConnections_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QStringList>("events");
        // Each try ends in its own "complete", with a "retry" line between two tries. The single
        // "fail" comes after the third.
        const QStringList retried = {"complete transport ConnectionRefusedError", "retry after 500 ms",
                                     "complete transport ConnectionRefusedError", "retry after 1000 ms",
                                     "complete transport ConnectionRefusedError", "fail transport ConnectionRefusedError"};
        QTest::newRow("GET") << QByteArray("GET") << retried;
        QTest::newRow("PUT") << QByteArray("PUT") << retried;
        QTest::newRow("POST") << QByteArray("POST")
                              << QStringList{"complete transport ConnectionRefusedError",
                                             "fail transport ConnectionRefusedError"};
    }

    void retriesFailedConnections()
    {
        QFETCH(QByteArray, method);
        QFETCH(QStringList, events);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/v3/users/config").arg(closed.serverPort());
        // Listening and then closing gives a port that was free a moment ago and has no listener
        // now, so connecting to it is refused.
        closed.close();

        // The last event is "fail " followed by the outcome. Leaving out those five characters
        // gives the text that outcomeOf() must return.
        QCOMPARE(outcomeOf(session().send({.method = method, .url = url})), events.last().mid(5));
        QStringList seen = monitor_->events;
        // Leaves the lines about results and retries; the sends are counted separately below.
        seen.removeIf([](const QString& e) { return e.startsWith(QLatin1String("send ")) || e.startsWith(QLatin1String("metrics ")); });
        QCOMPARE(seen, events);
        // Each retry adds one send to the first: 3 = 2 + 1 for GET and PUT, 1 = 0 + 1 for POST.
        QCOMPARE(monitor_->count(QStringLiteral("send ")), monitor_->count(QStringLiteral("retry ")) + 1);
    }

    void retryPolicyDecides_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<std::shared_ptr<HTTPError>>("error");
        QTest::addColumn<int>("retryCount");
        QTest::addColumn<bool>("retried");
        const QUrl url(QStringLiteral("http://127.0.0.1/"));
        // The column holds a pointer because test data must be default-constructible, which a
        // shared_ptr is whatever HTTPError allows.
        const auto shared = [](HTTPError error) { return std::make_shared<HTTPError>(std::move(error)); };
        const auto status = [&](int code) { return shared(HTTPError::unacceptableStatusCode(code, url)); };
        const auto failure = [&](QNetworkReply::NetworkError code) { return shared(HTTPError::transport(code, {}, url)); };

        for (int code : {408, 500, 502, 503, 504}) QTest::addRow("GET %d", code) << QByteArray("GET") << status(code) << 0 << true;
        // Being a 4xx or 5xx does not decide it: 408 is retried but 429 is not, and 501 is the
        // exception among the 5xx codes here.
        for (int code : {400, 404, 429, 501}) QTest::addRow("GET %d", code) << QByteArray("GET") << status(code) << 0 << false;
        // These rows start at a retry count of 1, so they also show that the second retry is still
        // allowed.
        for (const char* method : {"DELETE", "HEAD", "OPTIONS", "PUT", "TRACE"})
            QTest::addRow("%s 503", method) << QByteArray(method) << status(503) << 1 << true;
        // Method names are compared with their case, so "get" is not GET and is not retried.
        for (const char* method : {"POST", "PATCH", "get"})
            QTest::addRow("%s 503", method) << QByteArray(method) << status(503) << 0 << false;
        // The number is that of the retries already made: 0 and 1 allow another, 2 does not.
        // Together with the first try this makes three requests at most.
        QTest::newRow("after the second retry") << QByteArray("GET") << status(503) << 2 << false;
        for (auto code : {QNetworkReply::ProtocolFailure, QNetworkReply::ConnectionRefusedError,
                          QNetworkReply::HostNotFoundError, QNetworkReply::RemoteHostClosedError,
                          QNetworkReply::TemporaryNetworkFailureError, QNetworkReply::NetworkSessionFailedError,
                          QNetworkReply::SslHandshakeFailedError, QNetworkReply::TimeoutError})
            QTest::addRow("GET %s", QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code))
                << QByteArray("GET") << failure(code) << 0 << true;
        // These would end the same way again, or were wanted. Note that a refusal by a proxy is
        // not retried, while one by the host itself is.
        for (auto code : {QNetworkReply::OperationCanceledError, QNetworkReply::ProtocolUnknownError,
                          QNetworkReply::TooManyRedirectsError, QNetworkReply::ProxyConnectionRefusedError})
            QTest::addRow("GET %s", QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code))
                << QByteArray("GET") << failure(code) << 0 << false;
        QTest::newRow("GET cancelled") << QByteArray("GET") << shared(HTTPError::cancelled(url)) << 0 << false;
        QTest::newRow("GET with a wrong content type")
            << QByteArray("GET") << shared(HTTPError::unacceptableContentType("text/html", {"application/json"}, 200, url))
            << 0 << false;
    }

    void retryPolicyDecides()
    {
        QFETCH(QByteArray, method);
        QFETCH(std::shared_ptr<HTTPError>, error);
        QFETCH(int, retryCount);
        QFETCH(bool, retried);
        const HTTPRetryPolicy policy;
        QCOMPARE(policy.shouldRetry(method, *error, retryCount), retried);
        // The argument is the number of retries already made, so the wait before the first is 500
        // ms and before the second twice that.
        QCOMPARE(policy.delayBeforeRetry(0).count(), 500);
        QCOMPARE(policy.delayBeforeRetry(1).count(), 1000);
    }

    // URL texts are joined as they are, query items keep their order, and the
    // server receives exactly that.
    void formsURLs_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<QueryItem>>("items");
        QTest::addColumn<QString>("expected");  // after the origin
        const QString v3 = at(QStringLiteral("/v3"));

        QTest::newRow("base and path") << v3 << "/users/profile" << QList<QueryItem>{} << "/v3/users/profile";
        // Joining neither adds nor removes a slash: "/v3/" and "/users/config" give a double one,
        // and in the next row "/v3" and "collections/c-1" run together. Callers must supply
        // exactly the slash they need.
        QTest::newRow("base ending in a slash") << v3 + "/" << "/users/config" << QList<QueryItem>{} << "/v3//users/config";
        QTest::newRow("path without a slash") << v3 << "collections/c-1" << QList<QueryItem>{} << "/v3collections/c-1";
        QTest::newRow("query in the given order")
            << v3 << "/unrouted/tags" << QList<QueryItem>{{"page", "2"}, {"count", "20"}, {"previewCount", "4"}}
            << "/v3/unrouted/tags?page=2&count=20&previewCount=4";
        // A space becomes %20, & %26, + %2B and = %3D, while é becomes its two UTF-8 bytes,
        // %C3%A9. An & or = left as it is would split the value into other items, and a bare + is
        // often read as a space.
        QTest::newRow("query values encoded")
            << v3 << "/unrouted/search" << QList<QueryItem>{{"query", "sea & sky+1=é"}, {"mode", "tag"}}
            << "/v3/unrouted/search?query=sea%20%26%20sky%2B1%3D%C3%A9&mode=tag";
    }

    void formsURLs()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QList<QueryItem>, items);
        QFETCH(QString, expected);

        const QString text = joinedURLText(base, path);
        RequestURL url = text;
        // Without items the joined text is used as it is. With them the address goes through
        // urlWithQueryItems(), which has no result when the text cannot be made into a URL.
        if (!items.isEmpty()) {
            const std::optional<QUrl> withQuery = urlWithQueryItems(text, items);
            QVERIFY(withQuery);
            url = *withQuery;
        }
        QCOMPARE(url.text(), at(expected));

        // Validation is off so that the 404 comes back as a response and not as an error.
        const HTTPResponse response = Platform::waitFor(session().send({.url = url, .validate = false}));
        QCOMPARE(response.statusCode, 404);  // no such route: the server saw the path as sent
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(shown(server_->requests().first().request.url), expected);
    }

    void refusesInvalidURLs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("space") << "http://127.0.0.1/v3 x/users/config";
        QTest::newRow("no scheme") << "/v3/users/config";
        QTest::newRow("no host") << "http:///v3/users/config";
        QTest::newRow("empty") << "";
    }

    void refusesInvalidURLs()
    {
        QFETCH(QString, text);
        QCOMPARE(outcomeOf(session().send({.url = text})), QStringLiteral("invalid URL"));
        // The only event is the failure: without a "send" line, nothing went out.
        QCOMPARE(monitor_->events, QStringList{"fail invalid URL"});
    }

    // Our header fields go out in the given order; a body gets
    // "Content-Type" only when it has none.
    void sendsHeadersInOrder_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<HTTPHeaders>("headers");
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<QList<HeaderField>>("expected");

        QTest::newRow("GET") << QByteArray("GET")
                             << HTTPHeaders{{"Accept", "application/json"}, {"Authorization", "Bearer t"}, {"X-Probe", "1"}}
                             << std::optional<QByteArray>()
                             << QList<HeaderField>{{"Accept", "application/json"}, {"Authorization", "Bearer t"}, {"X-Probe", "1"}};
        // Names are matched without regard to case. The later value wins, but it takes the place
        // and the spelling of the first, so "authorization" goes out as "Authorization", ahead of
        // Accept.
        QTest::newRow("a name given twice keeps its first place")
            << QByteArray("GET") << HTTPHeaders{{"Authorization", "Bearer old"}, {"Accept", "application/json"}, {"authorization", "Bearer new"}}
            << std::optional<QByteArray>() << QList<HeaderField>{{"Authorization", "Bearer new"}, {"Accept", "application/json"}};
        // The added field comes last, after those the caller gave.
        QTest::newRow("POST body") << QByteArray("POST")
                                   << HTTPHeaders{{"Accept", "application/json"}, {"Authorization", "Bearer t"}}
                                   << std::optional<QByteArray>("[]")
                                   << QList<HeaderField>{{"Accept", "application/json"}, {"Authorization", "Bearer t"},
                                                         {"Content-Type", "application/json"}};
        QTest::newRow("POST body with its own type")
            << QByteArray("POST") << HTTPHeaders{{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}}
            << std::optional<QByteArray>("[]")
            << QList<HeaderField>{{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}};
    }

    void sendsHeadersInOrder()
    {
        QFETCH(QByteArray, method);
        QFETCH(HTTPHeaders, headers);
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(QList<HeaderField>, expected);
        RawPeer peer;
        const QUrl origin = peer.start();

        Platform::waitFor(session().send({.method = method, .url = origin.toString() + "/v3/x", .headers = headers, .body = body}));
        QCOMPARE(peer.heads.size(), 1);
        QList<HeaderField> ours;
        for (const HeaderField& field : ZarnTest::headerFieldsOf(peer.heads.last())) {
            const QByteArray name = field.name.toLower();
            // QNetworkAccessManager adds fields of its own, such as Host, so only the names used
            // in the table are compared. Content-Type is among them, which shows that a GET
            // without a body gets none.
            if (name == "accept" || name == "authorization" || name == "x-probe" || name == "content-type") ours << field;
        }
        QCOMPARE(ours, expected);
    }

    // Redirects are followed hop by hop where the monitors see them, or handed
    // back; a redirect to a locally answered scheme never goes out.
    void followsRedirectsByHand_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<RedirectHandling>("handling");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("finalURL");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("serverPaths");

        const QString old = QStringLiteral("/v3/old");
        // Both hops belong to one task: each has its "send", but there is a single "metrics" line
        // with both statuses and a single "complete".
        QTest::newRow("followed") << QByteArray("GET") << CatalogueFault::redirect(302, kToday.toLatin1())
                                  << RedirectHandling::follow << 200 << at(kToday)
                                  << QStringList{"send GET /v3/old", "redirect 302 /v3/old -> /v3/wallpapers/today",
                                                 "send GET /v3/wallpapers/today", "metrics 302 200", "complete"}
                                  << QStringList{old, kToday};
        QTest::newRow("303 turns a POST into a GET")
            << QByteArray("POST") << CatalogueFault::redirect(303, kToday.toLatin1()) << RedirectHandling::follow << 200
            << at(kToday)
            << QStringList{"send POST /v3/old", "redirect 303 /v3/old -> /v3/wallpapers/today",
                           "send GET /v3/wallpapers/today", "metrics 303 200", "complete"}
            << QStringList{old, kToday};
        // The 302 itself is the response, with the address that was asked for, and the server sees
        // no second path.
        QTest::newRow("stopped") << QByteArray("GET") << CatalogueFault::redirect(302, kToday.toLatin1())
                                 << RedirectHandling::stop << 302 << at(old)
                                 << QStringList{"send GET /v3/old", "metrics 302", "complete"} << QStringList{old};
        // The session answers this scheme itself with 418. The hop shows as a redirect and in the
        // metrics but has no "send", and the full address, code and state included, is kept as the
        // response's URL.
        QTest::newRow("zarn callback answered here")
            << QByteArray("GET") << CatalogueFault::redirect(302, "zarn://callback?code=c0de&state=s1") << RedirectHandling::follow
            << 418 << "zarn://callback?code=c0de&state=s1"
            << QStringList{"send GET /v3/old", "redirect 302 /v3/old -> zarn://callback?code=c0de&state=s1",
                           "metrics 302 418", "complete"}
            << QStringList{old};
    }

    void followsRedirectsByHand()
    {
        QFETCH(QByteArray, method);
        QFETCH(CatalogueFault, fault);
        QFETCH(RedirectHandling, handling);
        QFETCH(int, status);
        QFETCH(QString, finalURL);
        QFETCH(QStringList, events);
        QFETCH(QStringList, serverPaths);
        server_->setFault(QStringLiteral("/v3/old"), fault);

        HTTPRequest request = get(QStringLiteral("/v3/old"));
        request.method = method;
        if (method == "POST") request.body = QByteArray("{}");
        request.redirects = handling;
        // With validation on, the 302 and the 418 would be errors, and there would be no response
        // to compare.
        request.validate = false;
        const HTTPResponse response =
            Platform::waitFor(session(HTTPSessionConfiguration::kDefaultRequestTimeout, {QStringLiteral("zarn")}).send(request));
        QCOMPARE(response.statusCode, status);
        QCOMPARE(response.url.toString(), finalURL);
        QCOMPARE(monitor_->events, events);
        QCOMPARE(pathsSeen(), serverPaths);
        if (status == 200) {  // the bearer token went along and passed
            QVERIFY(server_->requests().last().request.authenticated);
            // For the 303 row this shows that the body of the POST was dropped when it became a
            // GET.
            QVERIFY(server_->requests().last().request.body.isEmpty());
        }
    }

    // The peer listens on another port and is therefore another origin. Authorization and Cookie
    // must stay behind when the redirect leads there, while a harmless field such as Accept goes
    // along.
    void keepsCredentialsWithTheirOrigin()
    {
        RawPeer peer;
        const QUrl elsewhere = peer.start();
        server_->setFault(QStringLiteral("/v3/old"), CatalogueFault::redirect(307, elsewhere.toString().toLatin1() + "/landing"));
        HTTPRequest request = get(QStringLiteral("/v3/old"));
        request.headers.update("Cookie", "session=1");
        Platform::waitFor(session().send(request));
        QCOMPARE(peer.heads.size(), 1);
        // The space after the path marks its end in the request line, so a longer path would not
        // match.
        QVERIFY(peer.heads.first().startsWith("GET /landing "));
        // Field names have no fixed case, so the head is lowered before the search; otherwise a
        // differently written field would be missed.
        QVERIFY(!peer.heads.first().toLower().contains("authorization:"));
        QVERIFY(!peer.heads.first().toLower().contains("cookie:"));
        QVERIFY(ZarnTest::carries(peer.heads.first(), {"Accept", "application/json"}));
    }

    // The pipeline's decoder reads ISO 8601 dates with or without a fraction,
    // the plain one seconds since 2001; neither takes the other's form.
    void decodersReadTheirDateForms_data()
    {
        QTest::addColumn<JSONDecoder>("decoder");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<Platform::Timestamp>>("expected");
        // The plain decoder's form of the same instant the texts describe. Three decimals are
        // enough to keep its 250 ms.
        const double seconds = may6(250).secondsSince2001();
        const QByteArray number = QByteArray::number(seconds, 'f', 3);

        QTest::newRow("pipeline, whole seconds") << JSONDecoder::pipeline << QByteArray(R"({"at":"2024-05-06T07:08:09Z"})")
                                                 << std::optional(may6(0));
        QTest::newRow("pipeline, fraction") << JSONDecoder::pipeline << QByteArray(R"({"at":"2024-05-06T07:08:09.250Z"})")
                                            << std::optional(may6(250));
        // 09:08:09 at +02:00 is 07:08:09 UTC, so the result equals that of the row above.
        QTest::newRow("pipeline, zone offset") << JSONDecoder::pipeline
                                               << QByteArray(R"({"at":"2024-05-06T09:08:09.250+02:00"})")
                                               << std::optional(may6(250));
        QTest::newRow("pipeline, a number") << JSONDecoder::pipeline << QByteArray("{\"at\":" + number + "}")
                                            << std::optional<Platform::Timestamp>();
        QTest::newRow("plain, a number") << JSONDecoder::plain << QByteArray("{\"at\":" + number + "}") << std::optional(may6(250));
        QTest::newRow("plain, a text") << JSONDecoder::plain << QByteArray(R"({"at":"2024-05-06T07:08:09Z"})")
                                       << std::optional<Platform::Timestamp>();
    }

    void decodersReadTheirDateForms()
    {
        QFETCH(JSONDecoder, decoder);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<Platform::Timestamp>, expected);
        // Built by hand, since decoding needs no server.
        const HTTPResponse response{.statusCode = 200, .body = body};
        try {
            const DatedRecord record = response.decode<DatedRecord>(decoder);
            QVERIFY(expected);
            QCOMPARE(record.at.microsecondsSince1970(), expected->microsecondsSince1970());
        } catch (const HTTPError& error) {
            // Reached whenever decoding failed. If the row expected a value, "decoding" is
            // compared with "success", and the test fails with both words in its message.
            QCOMPARE(outcomeOf(error), expected ? QStringLiteral("success") : QStringLiteral("decoding"));
            QVERIFY(error.underlying()->describe().contains(QLatin1String("at")));
        }
        // Outside a decode the default form is back.
        QCOMPARE(decodeJSON<Platform::Timestamp>("0", JSONDecoder::plain).secondsSince2001(), 0.0);
        // Reads the value without any decoder around it, so a date form left behind by an earlier
        // decode would show: 1.5 must mean 1.5 s since 2001.
        QCOMPARE(Platform::Json::Codec<Platform::Timestamp>::read(QJsonValue(1.5), {}).secondsSince2001(), 1.5);
    }

    void encodersWriteTheirDateForms()
    {
        const DatedRecord record{may6(250)};
        QCOMPARE(encodeJSON(record, JSONEncoder::iso8601withFractionalSeconds), QByteArray(R"({"at":"2024-05-06T07:08:09.250Z"})"));
        // The expected number is written by the same serializer, so the test does not depend on
        // how many digits a double is given.
        QCOMPARE(encodeJSON(record, JSONEncoder::plain),
                 "{\"at\":" + Platform::Json::serialize(QJsonValue(may6(250).secondsSince2001())) + "}");
    }

    // Only http and https are followed: QNetworkAccessManager would itself
    // serve the others (a local file, a data: or qrc: address).
    void followsRedirectsOnlyOnTheWeb_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("scheme");
        const QByteArray secret = secretFile_.toLatin1();
        QTest::newRow("file") << "file://" + secret << "file";
        QTest::newRow("data") << QByteArray("data:application/json,{\"message\":\"" + kSecretText + "\"}") << "data";
        QTest::newRow("qrc") << QByteArray("qrc:/secret.json") << "qrc";
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/secret.txt") << "ftp";
        // QUrl lowers the scheme when it parses an address, so an upper-case spelling must not
        // slip past the check and is reported as "file".
        QTest::newRow("upper-case file") << "FILE://" + secret << "file";
    }

    void followsRedirectsOnlyOnTheWeb()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, scheme);
        server_->setFault(QStringLiteral("/v3/old"), CatalogueFault::redirect(302, location));
        HTTPRequest request = get(QStringLiteral("/v3/old"));
        // With validation off, the 302 status alone is no error, so the failure can only come from
        // refusing the target.
        request.validate = false;
        try {
            // One scheme is allowed to be answered locally here, which must not open the way for
            // any other.
            Platform::waitFor(session(HTTPSessionConfiguration::kDefaultRequestTimeout, {QStringLiteral("zarn")}).send(request));
            QFAIL("the redirect was followed");
        } catch (const HTTPError& error) {
            QCOMPARE(outcomeOf(error), QStringLiteral("transport ProtocolUnknownError"));
            QVERIFY2(error.describe().contains(QLatin1Char('"') + scheme + QLatin1Char('"')), qPrintable(error.describe()));
            // In the data: row the text is part of the address itself, so this also shows that the
            // error names the scheme without quoting the target.
            QVERIFY(!error.describe().contains(QString::fromLatin1(kSecretText)));
            QVERIFY(!error.localizedDescription().contains(QString::fromLatin1(kSecretText)));
        }
        // There is no "redirect" line because the hop was not taken, and no "retry" because this
        // error is not among those the policy repeats.
        QCOMPARE(monitor_->events, (QStringList{"send GET /v3/old", "metrics 302", "complete transport ProtocolUnknownError",
                                                "fail transport ProtocolUnknownError"}));
    }

    // A JSON answer may not pass its limit; of an error only a prefix is read.
    void boundsBodies_data()
    {
        using Peer = ZarnTest::MisbehavingPeer;
        QTest::addColumn<Peer::Answer>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<bool>("endless");

        const QByteArray json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
        QTest::newRow("over the limit with Content-Length")
            << Peer::Answer{json + "\r\nContent-Length: 104857600", {}, Peer::Body::endlessUntilClose}
            << "transport UnknownContentError" << 0 << true;
        // Here no length is announced, so the limit can only be kept by counting the bytes as they
        // arrive.
        QTest::newRow("over the limit without Content-Length")
            << Peer::Answer{json, {}, Peer::Body::endlessUntilClose} << "transport UnknownContentError" << 0 << true;
        QTest::newRow("endless chunked body")
            << Peer::Answer{json + "\r\nTransfer-Encoding: chunked", {}, Peer::Body::endlessChunked}
            << "transport UnknownContentError" << 0 << true;
        // The body never comes, so the call must fail on the announced length alone. A client that
        // waited for the bytes would end in a time-out instead.
        QTest::newRow("Content-Length one over, body never sent")
            << Peer::Answer{json + "\r\nContent-Length: " + QByteArray::number(Platform::kMaximumJSONBodySize + 1), {}}
            << "transport UnknownContentError" << 0 << false;
        // Two quotes and limit − 2 letters give a valid JSON text of exactly the limit, the
        // largest that is still accepted.
        const QByteArray atLimit = "\"" + QByteArray(Platform::kMaximumJSONBodySize - 2, 'a') + "\"";
        QTest::newRow("exactly at the limit")
            << Peer::Answer{json + "\r\nContent-Length: " + QByteArray::number(atLimit.size()), atLimit}
            << "status 200" << int(atLimit.size()) << false;
        QTest::newRow("endless error answer: its prefix")
            << Peer::Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked",
                            {}, Peer::Body::endlessChunked}
            << "status 500" << int(Platform::kMaximumErrorBodyPrefix) << true;
        // There is no Location field, so there is nothing to follow and the 302 comes back as the
        // response, with the beginning of its body.
        QTest::newRow("endless redirect body: its prefix")
            << Peer::Answer{"HTTP/1.1 302 Found\r\nContent-Type: text/html", {}, Peer::Body::endlessUntilClose}
            << "status 302" << int(Platform::kMaximumErrorBodyPrefix) << true;
    }

    void boundsBodies()
    {
        QFETCH(ZarnTest::MisbehavingPeer::Answer, answer);
        QFETCH(QString, outcome);
        QFETCH(int, keptBytes);
        QFETCH(bool, endless);
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.answer("/answer", answer);
        QSignalSpy closed(&peer, &ZarnTest::MisbehavingPeer::endlessConnectionClosed);

        // Without retries there is a single connection, which the count of closed ones below
        // relies on. Validation is off so that the 500 and the 302 come back with the bytes that
        // were kept.
        HTTPRequest request{.url = RequestURL(peer.url("/answer")), .headers = {{"Accept", "application/json"}},
                            .validate = false, .retryPolicy = HTTPRetryPolicy::none()};
        // Taken after the answer and its up to limit-sized body exist, so the growth measured
        // below is the client's reading and not the setup.
        const qint64 before = ZarnTest::residentBytes();
        QString seen;
        int kept = 0;
        try {
            const HTTPResponse response = Platform::waitFor(session().send(request));
            seen = QStringLiteral("status %1").arg(response.statusCode);
            kept = int(response.body.size());
        } catch (const HTTPError& error) {
            seen = outcomeOf(error);
        }
        QCOMPARE(seen, outcome);
        QCOMPARE(kept, keptBytes);
        if (endless) {
            // The client ended the transfer; the peer did not.
            if (peer.closedEndlessConnections == 0) QVERIFY(closed.wait(30000));
            // The peer keeps its own count, so a connection closed before the test began to wait
            // is included.
            QCOMPARE(peer.closedEndlessConnections, 1);
        }
        const qint64 growth = ZarnTest::residentBytes() - before;
        // A client that went on storing an endless body would go past this, even if it reported
        // the right error in the end.
        QVERIFY2(growth < 48 * 1024 * 1024, qPrintable(QStringLiteral("RSS grew by %1 bytes").arg(growth)));
    }

    // A server that sends one byte a second never lets the idle time-out run
    // out; the request's deadline ends it, as a time-out, without a retry.
    void endsAtItsDeadline_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("redirects");
        QTest::newRow("own deadline") << false << 0;
        QTest::newRow("own deadline, after a redirect") << false << 1;
        QTest::newRow("the process's deadline, shared session") << true << 0;
    }

    void endsAtItsDeadline()
    {
        QFETCH(bool, shared);
        QFETCH(int, redirects);
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        // Leads to the slow answer, so that row shows the deadline still holds after a hop.
        peer.answer("/old", {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /slow", {}});
        peer.answer("/slow", ZarnTest::MisbehavingPeer::trickling("application/json", "["));
        constexpr std::chrono::milliseconds deadline(2500);
        // Starts from the configuration of session() so that the monitor and the noted sleep stay
        // in place; just the deadline is changed.
        HTTPSessionConfiguration configuration = session().configuration();
        configuration.requestDeadline = deadline;
        const HTTPSession own(&manager_, configuration);
        // Filled only for the shared session, whose configuration the test does not set. It lives
        // to the end of the function and so covers the whole call.
        std::optional<ZarnTest::ShortDeadlines> processDeadlines;
        if (shared) processDeadlines.emplace(deadline);

        const HTTPRequest request{.url = RequestURL(peer.url(redirects ? "/old" : "/slow")),
                                  .headers = {{"Accept", "application/json"}}};
        QCOMPARE(outcomeOf((shared ? HTTPSession::shared() : own).send(request)), QStringLiteral("timed out"));
        // At least one byte came, so the call ended during a running answer and not for want of a
        // connection.
        QVERIFY(peer.endlessBytesSent >= 1);
        // A GET whose try times out is otherwise sent again, as in standardRequestOutcomes(). One
        // that has used up its deadline must not be, since no time is left for it.
        QCOMPARE(peer.requestsFor("/slow"), 1);
        QVERIFY(delays_.isEmpty());
        QTRY_COMPARE(peer.closedEndlessConnections, 1);
    }

    // An answer may be megabytes of JSON: it is decoded off the calling
    // thread, and a failure to decode still reaches the monitors.
    void decodesOffTheCallingThread()
    {
        const HTTPSession http = session();
        const DecodingThread decoded = Platform::waitFor(http.decode<DecodingThread>(get(kToday)));
        QVERIFY(decoded.thread);
        // The wait runs on the test's thread, so a decode there would hold up everything else on
        // it.
        QVERIFY(decoded.thread != QThread::currentThread());

        // The type itself reads nothing, so the refusal of an array comes from the decoding around
        // it, which wants an object.
        server_->setFault(kToday, CatalogueFault::withBody("[]"));
        QCOMPARE(outcomeOf(http.decode<DecodingThread>(get(kToday))), QStringLiteral("decoding"));
        // The first call succeeded, so the single failure is that of the second, reported although
        // it arose on another thread.
        QCOMPARE(monitor_->count(QStringLiteral("fail ")), 1);
    }

    // A burst of answers slower to decode than to arrive: only a bounded
    // number of them is asked for before earlier ones are decoded.
    void aBurstWaitsForItsDecodes()
    {
        const HTTPSession http = session();
        constexpr int burst = 3 * Platform::kAnswersAtOnce;
        std::vector<QCoro::Task<HeldDecode>> calls;
        // The calls are started and kept without waiting. Waiting for the first would never end,
        // as its decode is held until the release below.
        for (int i = 0; i < burst; ++i) calls.push_back(http.decode<HeldDecode>(get(kToday)));
        QTRY_COMPARE(server_->requests(kToday).size(), Platform::kAnswersAtOnce);
        // The check above passes as soon as the number is reached. The pause gives surplus
        // requests time to arrive, and the second check shows that there were none.
        QTest::qWait(300);
        QCOMPARE(server_->requests(kToday).size(), Platform::kAnswersAtOnce);
        // One permit for each call, so the decodes held now and those still to come all go
        // through, and none is left over.
        heldDecodes.release(burst);
        // Every task is waited for before the session and the list go out of scope.
        for (QCoro::Task<HeldDecode>& call : calls) Platform::waitFor(std::move(call));
        QCOMPARE(server_->requests(kToday).size(), burst);
    }

    // The process's session reaches the server like any other.
    void sharedSessionSendsAndDecodes()
    {
        const ZarnTodayWallpaper today = Platform::waitFor(HTTPSession::shared().decode<ZarnTodayWallpaper>(get(kToday)));
        QCOMPARE(today.id, 1003);
        // Compares addresses: each call must return the same object, not an equal copy.
        QCOMPARE(&HTTPSession::shared(), &HTTPSession::shared());
    }
};

// A main without a GUI application, as the HTTP layer needs none. The moc output follows because
// the test class is defined in this .cpp.
ZARN_TEST_GUILESS_MAIN(HTTPSessionTest)
#include "tst_HTTPSession.moc"
