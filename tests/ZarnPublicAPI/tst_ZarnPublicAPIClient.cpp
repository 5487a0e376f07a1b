/*
 * Drives the public API client over real loopback connections and checks each call from three
 * sides: the record or exception it ends with, the requests the peer recorded, and the lines the
 * client's logger wrote. One CatalogueServer is started for the whole run and shared through the
 * test object, as are the network session, the log and the context counter, so init() has to reset
 * them before each test and data row. Tests build a fresh client through client(), set a fault on
 * the server if they need one, then block on the returned task, which turns the event loop. Where
 * the catalogue cannot misbehave as needed, a SilentPeer or a MisbehavingPeer takes its place.
 */
#include "ZarnPublicAPI/ZarnNetworkError.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"
#include "ZarnPublicAPI/ZarnPublicAPIError.h"
#include "ZarnPublicAPI/ZarnSigningSecretError.h"

#include "CatalogueServer.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/TestAwait.h"

#include "Platform/Await.h"
#include "Platform/AnswerTurns.h"
#include "Platform/BoundedReplyBody.h"
#include "Platform/Cancellation.h"
#include "Platform/DecodingPool.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZarnPublicAPI;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;

namespace {
// Both the catalogue server and the clients from client() get this key, so a token verifies unless
// a test passes another one.
const QByteArray kSecret = QByteArrayLiteral("k3F5dV3kO0hK0nT7pV6sK0dQ8kW9bC5x");

// Several of these values are compared as literals with the claims the server decodes, so changing
// authToken, issuer or timezone here means changing requestCarriesAcceptAndAVerifiedBearerToken
// too.
ZarnRequestContext testContext()
{
    return {
        .issuer = QStringLiteral("com.zarn.app"),
        .subject = QStringLiteral("9B2C6A1E-3D4F-4A5B-8C7D-0E1F2A3B4C5D"),
        .authToken = QStringLiteral("user-access-token"),
        .metadata = {.lang = "en", .build = "42", .region = "GB", .osVersion = "Debian 12",
                     .timezone = "Europe/London", .deviceSize = "2560x1440"},
    };
}

// The kind of exception a data row expects. A row for httpStatus also gives the code to compare;
// the others put 0 there, which is not looked at.
enum class Outcome { decodingError, httpStatus, invalidResponse };

enum class Operation { today, random, detail };
// The first two points come before anything is sent, the last two need a request already under
// way. The cancellation test picks its peer by that difference.
enum class CancelPoint { beforeTheCall, whileTheContextIsMade, whileTheAnswerIsAwaited, fromAnotherThread };

// Reduces a task for any record type to a task for its id, so that today's wallpaper and the plain
// wallpapers, which are different types, can share one test body. The task is taken by value and
// so lives in this coroutine's frame until it is done.
template <typename Record>
QCoro::Task<qint64> idOf(QCoro::Task<Record> task)
{
    const Record record = co_await std::move(task);
    co_return record.id;
}

// Starts one of the three operations; the call runs up to its first suspension.
QCoro::Task<qint64> start(ZarnPublicAPIClient& client, Operation operation, Platform::CancellationToken cancellation)
{
    // Only one case runs, so the token can be moved in each of them. The detail operation asks for
    // 1001, the id that tests using start() compare with.
    switch (operation) {
    case Operation::today: return idOf(client.fetchTodayWallpaper(std::nullopt, std::move(cancellation)));
    case Operation::random: return idOf(client.fetchRandomWallpaper(std::nullopt, std::move(cancellation)));
    case Operation::detail: return idOf(client.fetchWallpaperDetail(1001, std::nullopt, std::move(cancellation)));
    }
    // Reaching this is undefined behaviour, so a new Operation needs its own case above.
    Q_UNREACHABLE();
}

// Notes the record's id once `task` has it.
QCoro::Task<> noteId(QCoro::Task<qint64> task, std::optional<qint64>& id)
{
    // An exception leaves here before the assignment, so `id` stays empty when the call fails.
    // `id` is a reference held across the suspension and must outlive the returned task.
    const qint64 value = co_await std::move(task);
    id = value;
}

// A peer that takes a connection and its request and never answers, so that a
// test sees whether the client closes the connection.
class SilentPeer {
public:
    SilentPeer()
    {
        // The handlers capture `this` and read socket_ when they run, so the peer must stay where
        // it was built and serves one connection at a time: a second one would replace socket_ and
        // add its bytes to the same received_.
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, [this] { received_ += socket_->readAll(); });
            QObject::connect(socket_, &QTcpSocket::disconnected, [this] { closed_ = true; });
        });
        // Without a port argument the system picks a free one, which baseURL() then reads back.
        // The peer must therefore be listening before its address is asked for.
        server_.listen(QHostAddress::LocalHost);
    }

    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v3").arg(server_.serverPort())); }
    // An empty line ends the head of an HTTP request, and a GET has nothing after it, so finding
    // one means the whole request has come in.
    bool hasRequest() const { return received_.contains("\r\n\r\n"); }
    bool closedByClient() const { return closed_; }

private:
    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QByteArray received_;
    bool closed_ = false;
};

// The log line's text after the duration part, e.g. "; status=404; body=...".
QString afterDuration(const QString& line)
{
    static const QRegularExpression duration(QStringLiteral("; duration=[0-9]+\\.[0-9]{3}s"));
    const QRegularExpressionMatch match = duration.match(line);
    return match.hasMatch() ? line.mid(match.capturedEnd()) : QStringLiteral("<no duration in %1>").arg(line);
}

QString addressOf(const QString& line) { return line.section(QStringLiteral("; "), 0, 0); }
}  // namespace

// Lets these types be used as columns of QTest data tables. The macro has to stand at global
// scope, which is why it comes after the unnamed namespace.
Q_DECLARE_METATYPE(CatalogueFault)
Q_DECLARE_METATYPE(ZarnTest::MisbehavingPeer::Answer)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(CancelPoint)

class ZarnPublicAPIClientTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase() and kept for the whole run; faults and recorded requests pile up
    // in it until init() clears them.
    std::unique_ptr<CatalogueServer> server_;
    // Clients get a plain pointer to this session, so it has to outlive them and the calls they
    // started.
    QNetworkAccessManager session_;
    QStringList log_;
    // Counts how often a client from client() asked for its context. Tests that build a client by
    // hand with their own provider do not touch it.
    int contextCalls_ = 0;
    // Runs inside the context provider before the context is returned, which lets a test act at
    // exactly that point of a call.
    std::function<void()> whileMakingContext_;

    // Builds a client whose provider and logger report into this object's fields. Without a base
    // URL it takes the running catalogue server's address at the time of the call. Many tests use
    // the result as a temporary within one expression, where it lives until waitFor() has
    // returned.
    std::unique_ptr<ZarnPublicAPIClient> client(std::optional<QUrl> baseURL = std::nullopt, QByteArray secret = kSecret,
                                                std::chrono::milliseconds timeout = ZarnPublicAPIClient::kRequestTimeout,
                                                bool withLogger = true)
    {
        return std::make_unique<ZarnPublicAPIClient>(
            ZarnPublicAPIConfiguration{.baseURL = baseURL.value_or(server_->publicAPIBaseURL()), .jwtSecret = secret},
            &session_,
            [this]() -> QCoro::Task<ZarnRequestContext> {
                // Counted before the hook runs, so a call that is cancelled by the hook still
                // shows one request for a context.
                ++contextCalls_;
                if (whileMakingContext_) whileMakingContext_();
                co_return testContext();
            },
            withLogger ? ZarnPublicAPIClient::RequestLogger([this](const QString& line) { log_ << line; })
                       : ZarnPublicAPIClient::RequestLogger(),
            timeout);
    }

    QString today() const { return QStringLiteral("/v3/wallpapers/today"); }

    QByteArray download(const QString& address, QByteArray* contentType)
    {
        // The session hands ownership of the reply to its caller, so the unique_ptr deletes it on
        // return.
        std::unique_ptr<QNetworkReply> reply(session_.get(QNetworkRequest(QUrl(address))));
        // The reply is a parameter, not a capture: a coroutine copies its parameters into its own
        // frame, while captures stay in the lambda object. The same form is used for the raw
        // request in missingTokenIsRefusedByTheServer.
        Platform::waitFor([](QNetworkReply* r) -> QCoro::Task<> { co_await r; }(reply.get()));
        *contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        return reply->readAll();
    }

private slots:
    void initTestCase()
    {
        // The server gets the key the clients sign with. It is started once because QTest calls
        // this slot a single time, before the first test.
        server_ = std::make_unique<CatalogueServer>(kSecret);
        server_->start();
    }

    void init()
    {
        // QTest calls init() before every test function and every data row. A fault left behind
        // would otherwise spoil the next row, and old requests or log lines would break the exact
        // counts that tests compare.
        server_->clearFaults();
        server_->clearRequests();
        log_.clear();
        contextCalls_ = 0;
        whileMakingContext_ = nullptr;
    }

    void fetchesTodaysWallpaper()
    {
        // The temporary client lives to the end of this full expression, that is, until the call
        // has finished. What happens when it goes earlier is checked in aCallOutlivesItsClient.
        const ZarnTodayWallpaper wallpaper = Platform::waitFor(client()->fetchTodayWallpaper());
        const QString origin = server_->serverURL().toString();
        QCOMPARE(wallpaper.id, 1003);
        QCOMPARE(wallpaper.date, QStringLiteral("2024-05-01"));
        QCOMPARE(wallpaper.issueId, 412);
        QCOMPARE(wallpaper.issueIndex, 2);
        QCOMPARE(wallpaper.imageUrl, origin + QStringLiteral("/images/1003?size=2560x1440"));
        QCOMPARE(wallpaper.largeThumbnail, origin + QStringLiteral("/images/1003?size=1280x720"));
        // No target resolution was asked for, so the record has no device image;
        // deviceImageIsAJpegOfTheTargetResolution covers the other case.
        QCOMPARE(wallpaper.deviceImageUrl, std::nullopt);
        QCOMPARE(wallpaper.identifier, QStringLiteral("zarn-media-1003"));
        QCOMPARE(wallpaper.livePhotoVideo, origin + QStringLiteral("/videos/1003.mov"));
        QCOMPARE(wallpaper.author, (ZarnAuthor{.id = 9, .name = QStringLiteral("Maëlle Dubois"),
                                              .avatar = origin + QStringLiteral("/images/9009?size=128x128"),
                                              .showName = true}));
        // Successful calls are logged as well, with one line each.
        QCOMPARE(log_.size(), 1);
    }

    void fetchesARandomAndAGivenWallpaper()
    {
        const ZarnWallpaper random = Platform::waitFor(client()->fetchRandomWallpaper());
        // The server's choice cannot be predicted, so the test only asks that the id belongs to
        // its catalogue.
        QVERIFY(server_->catalogue().wallpaper(random.id).has_value());

        const ZarnWallpaper given = Platform::waitFor(client()->fetchWallpaperDetail(1001));
        QCOMPARE(given.id, 1001);
        QVERIFY(given.meta.has_value());
        QCOMPARE(given.meta->description, QStringLiteral("Morning fog over a quiet lake"));
        // The spaces around "Nature" are kept and so is the order: themes() must not trim or sort.
        QCOMPARE(given.meta->themes(), (QList<QString>{" Nature ", "Lake", "City"}));
        QCOMPARE(given.author->website, QStringLiteral("https://example.org/ada"));

        // This entry lacks the optional parts. They must come out as nullopt, or as false for
        // showName, and not make decoding fail.
        const ZarnWallpaper bare = Platform::waitFor(client()->fetchWallpaperDetail(1002));
        QCOMPARE(bare.meta, std::nullopt);
        QCOMPARE(bare.author->avatar, std::nullopt);
        QCOMPARE(bare.author->showName, false);
    }

    void deviceImageIsAJpegOfTheTargetResolution()
    {
        const ZarnWallpaper wallpaper = Platform::waitFor(client()->fetchRandomWallpaper(QStringLiteral("640x400")));
        // Has to come before the dereference below, since deviceImageUrl is optional.
        QVERIFY(wallpaper.deviceImageUrl.has_value());
        QByteArray contentType;
        const QByteArray bytes = download(*wallpaper.deviceImageUrl, &contentType);
        QCOMPARE(contentType, QByteArray("image/jpeg"));
        // These are the bytes a JPEG file starts with, so the data is checked as well as the
        // declared type. The decoded size then shows that 640x400 means width by height.
        QVERIFY(bytes.startsWith("\xff\xd8\xff"));
        const QImage image = QImage::fromData(bytes, "JPEG");
        QCOMPARE(image.size(), QSize(640, 400));
    }

    void requestCarriesAcceptAndAVerifiedBearerToken()
    {
        Platform::waitFor(client()->fetchTodayWallpaper());
        const auto requests = server_->requests(today());
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.front().request;
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        QVERIFY(request.header("authorization").startsWith("Bearer "));
        // This is the server's own verdict on the token; the claims compared below are those it
        // read from it.
        QVERIFY(request.authenticated);
        QCOMPARE(request.claims.value("iss").toString(), QStringLiteral("com.zarn.app"));
        QCOMPARE(request.claims.value("sub").toString(), testContext().subject);
        QCOMPARE(request.claims.value("authToken").toString(), QStringLiteral("user-access-token"));
        QCOMPARE(request.claims.value("metadata").toObject().value("timezone").toString(), QStringLiteral("Europe/London"));
        const double iat = request.claims.value("iat").toDouble();
        // The server runs in this process and shares its clock, so the ten minutes leave ample
        // room. What this catches is a wrong unit or epoch: milliseconds instead of seconds would
        // be off by far more.
        QVERIFY(std::abs(iat - Platform::Timestamp::now().secondsSince1970()) < 600);
        QCOMPARE(contextCalls_, 1);
    }

    void tokenSignedWithAnotherSecretIsRefused()
    {
        try {
            // This secret is 32 characters long, like kSecret, so signing works and only the
            // server's check of the signature can fail. An unusable secret ends differently, as
            // unusableSecretFailsBeforeAnythingIsSent shows.
            Platform::waitFor(client(std::nullopt, QByteArrayLiteral("another-secret-of-32-characters!"))->fetchTodayWallpaper());
            QFAIL("accepted");
        } catch (const ZarnPublicAPIError& error) {
            QCOMPARE(error, ZarnPublicAPIError::httpStatus(401));
        }
        // The request did arrive and was answered, which is why this failure leaves a log line.
        QCOMPARE(server_->requests(today()).front().status, 401);
        QCOMPARE(log_.size(), 1);
        QCOMPARE(afterDuration(log_.front()), QStringLiteral("; status=401; body={\"error\":\"bad signature\"}"));
    }

    void missingTokenIsRefusedByTheServer()
    {
        // Goes through the session directly, because the client would add a token. It shows that
        // the server really demands one, without which the checks on the token elsewhere would
        // prove little.
        QNetworkRequest request(QUrl(server_->publicAPIBaseURL().toString() + QStringLiteral("/wallpapers/today")));
        std::unique_ptr<QNetworkReply> reply(session_.get(request));
        Platform::waitFor([](QNetworkReply* r) -> QCoro::Task<> { co_await r; }(reply.get()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    }

    void unusableSecretFailsBeforeAnythingIsSent()
    {
        // An empty secret cannot sign, so the call ends with its own error type before there is a
        // request. Since no answer came, nothing is logged either.
        QVERIFY_THROWS_EXCEPTION(ZarnSigningSecretError, Platform::waitFor(client(std::nullopt, QByteArray())->fetchTodayWallpaper()));
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(log_.isEmpty());
    }

    void addressesHaveOneSlashAndTheQueryAsGiven_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<std::optional<QString>>("targetResolution");
        QTest::addColumn<QString>("expected");  // after the origin
        QTest::newRow("no resolution") << "/v3" << std::optional<QString>() << "/v3/wallpapers/today";
        // The base address ends in a slash here, and joining must not give "/v3//wallpapers".
        QTest::newRow("trailing slash") << "/v3/" << std::optional<QString>() << "/v3/wallpapers/today";
        // An empty value is not the same as no value: the optional is set, so the parameter is
        // sent with nothing after its equals sign.
        QTest::newRow("empty resolution") << "/v3" << std::optional<QString>(QString()) << "/v3/wallpapers/today?targetResolution=";
        QTest::newRow("resolution") << "/v3/" << std::optional<QString>("2560x1440")
                                    << "/v3/wallpapers/today?targetResolution=2560x1440";
        // Each character with a meaning in a query is escaped: the space becomes %20, & becomes
        // %26, = becomes %3D and + becomes %2B. The letter é is escaped as its two UTF-8 bytes,
        // %C3%A9.
        QTest::newRow("encoded value") << "/v3" << std::optional<QString>("a b&c=d+é")
                                       << "/v3/wallpapers/today?targetResolution=a%20b%26c%3Dd%2B%C3%A9";
    }

    void addressesHaveOneSlashAndTheQueryAsGiven()
    {
        QFETCH(QString, basePath);
        QFETCH(std::optional<QString>, targetResolution);
        QFETCH(QString, expected);
        const QString origin = server_->serverURL().toString();
        Platform::waitFor(client(QUrl(origin + basePath))->fetchTodayWallpaper(targetResolution));
        QCOMPARE(log_.size(), 1);
        // The address is compared in its logged text form, so the escaping is checked exactly as
        // the client wrote it.
        QCOMPARE(addressOf(log_.front()), QStringLiteral("GET ") + origin + expected);
        // Rows with a query also count one request here, as requests() is asked by path alone.
        QCOMPARE(server_->requests(today()).size(), 1);
    }

    void detailPathsCarryTheIdInDecimal_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("42") << qint64(42) << "/v3/wallpapers/42";
        // The client passes a negative id on as it is and leaves it to the server to refuse it.
        QTest::newRow("negative") << qint64(-5) << "/v3/wallpapers/-5";
    }

    void detailPathsCarryTheIdInDecimal()
    {
        QFETCH(qint64, id);
        QFETCH(QString, path);
        // Neither id is in the catalogue, so the call must fail with the server's 404. The test is
        // about the path the server saw.
        QVERIFY_THROWS_EXCEPTION(ZarnPublicAPIError, Platform::waitFor(client()->fetchWallpaperDetail(id)));
        QCOMPARE(server_->requests(path).size(), 1);
        QCOMPARE(server_->requests(path).front().status, 404);
    }

    void anAddressThatCannotBeFormedSendsNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("targetResolution");
        // Addresses with and without a query are both tried, so that adding a query cannot hide an
        // unusable base address.
        QTest::newRow("with query") << std::optional<QString>("1x1");
        QTest::newRow("without query") << std::optional<QString>();
    }

    void anAddressThatCannotBeFormedSendsNothing()
    {
        QFETCH(std::optional<QString>, targetResolution);
        try {
            // The bracket of the IPv6 host is not closed, so QUrl holds no valid address.
            Platform::waitFor(client(QUrl(QStringLiteral("http://[::1")))->fetchTodayWallpaper(targetResolution));
            QFAIL("sent");
        } catch (const ZarnPublicAPIError& error) {
            QCOMPARE(error, ZarnPublicAPIError::invalidURL());
        }
        // The address is checked before the provider is called, so a call that cannot be sent does
        // not cause a context to be made.
        QCOMPARE(contextCalls_, 0);
        QVERIFY(log_.isEmpty());
    }

    void aFailingContextProviderSendsNothing()
    {
        ZarnPublicAPIClient failing(
            {.baseURL = server_->publicAPIBaseURL(), .jwtSecret = kSecret}, &session_,
            []() -> QCoro::Task<ZarnRequestContext> {
                // The co_return that follows is not reached, but it makes the lambda a coroutine.
                // Without it the exception would leave the provider when it is called, not when
                // its task is awaited.
                throw Platform::SimpleError(QStringLiteral("no device identifier"));
                co_return {};
            },
            [this](const QString& line) { log_ << line; });
        try {
            Platform::waitFor(failing.fetchTodayWallpaper());
            QFAIL("sent");
        } catch (const Platform::SimpleError& error) {
            // The provider's own exception comes out unchanged and is not wrapped in one of the
            // client's error types.
            QCOMPARE(error.describe(), QStringLiteral("no device identifier"));
        }
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(log_.isEmpty());
    }

    void aTransportFailureIsNotLogged()
    {
        // Listening and closing again yields a port that was free a moment ago, so that a
        // connection to it is refused at once and the test need not wait for a time-out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY_THROWS_EXCEPTION(
            ZarnNetworkError,
            Platform::waitFor(client(QUrl(QStringLiteral("http://127.0.0.1:%1/v3").arg(port)))->fetchTodayWallpaper()));
        QVERIFY(log_.isEmpty());
    }

    void aTimeoutIsNotLogged()
    {
        // The server holds its answer back for 600 ms, four times the client's limit of 150 ms.
        server_->setFault(today(), CatalogueFault::delayed(std::chrono::milliseconds(600)));
        try {
            Platform::waitFor(client(std::nullopt, kSecret, std::chrono::milliseconds(150))->fetchTodayWallpaper());
            QFAIL("answered");
        } catch (const ZarnNetworkError& error) {
            QVERIFY2(error.isTimeout(), qPrintable(error.describe()));
        }
        // The request did reach the server, so the empty log below is due to the missing answer
        // and not to a call that was not sent.
        QCOMPARE(server_->requests(today()).size(), 1);
        QVERIFY(log_.isEmpty());
        // The late answer meets a closed connection; the server carries on.
        QTest::qWait(800);
        QCOMPARE(Platform::waitFor(client()->fetchTodayWallpaper()).id, 1003);
    }

    void aDelayShorterThanTheTimeoutStillAnswers()
    {
        // The counterpart of aTimeoutIsNotLogged: a delay of 100 ms stays far below the limit of
        // 5000 ms.
        server_->setFault(today(), CatalogueFault::delayed(std::chrono::milliseconds(100)));
        QCOMPARE(Platform::waitFor(client(std::nullopt, kSecret, std::chrono::milliseconds(5000))->fetchTodayWallpaper()).id,
                 1003);
        QCOMPARE(log_.size(), 1);
    }

    void theTimeoutCountsFromTheLastProgress_data()
    {
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<bool>("answers");
        // Every piece arrives well within the time-out; the whole body takes
        // longer than it.
        QTest::newRow("trickling") << CatalogueFault::trickled(40, std::chrono::milliseconds(100)) << true;
        // Pieces come every 20 ms until the server falls silent after the third, so the time-out
        // is reached by the silence alone.
        CatalogueFault stalling = CatalogueFault::trickled(40, std::chrono::milliseconds(20));
        stalling.stallAfter = 3;
        QTest::newRow("stalling after some pieces") << stalling << false;
    }

    void theTimeoutCountsFromTheLastProgress()
    {
        QFETCH(CatalogueFault, fault);
        QFETCH(bool, answers);
        // Seven times the 100 ms between the pieces of the trickling row, so a slow machine does
        // not cause a false time-out, yet short enough for that body to take longer in total.
        constexpr std::chrono::milliseconds timeout{700};
        server_->setFault(today(), fault);
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            QCOMPARE(Platform::waitFor(client(std::nullopt, kSecret, timeout)->fetchTodayWallpaper()).id, 1003);
            // Reaching this in the stalling row means that a body which was not finished was taken
            // as an answer.
            QVERIFY2(answers, "a stalled answer was waited for without end");
            // Only meaningful when the body took longer than one time-out.
            QVERIFY(elapsed.elapsed() > timeout.count());
            QCOMPARE(log_.size(), 1);
        } catch (const ZarnNetworkError& error) {
            // Only the stalling row may fail, and only by a time-out: another network error would
            // mean that the connection broke for a different reason.
            QVERIFY2(!answers, qPrintable(error.describe()));
            QVERIFY2(error.isTimeout(), qPrintable(error.describe()));
            QVERIFY(log_.isEmpty());
        }
    }

    void aCancelledCallFailsWithTheCancellationError_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<CancelPoint>("when");
        const std::pair<const char*, Operation> operations[] = {
            {"today", Operation::today}, {"random", Operation::random}, {"detail", Operation::detail}};
        const std::pair<const char*, CancelPoint> points[] = {
            {"before the call", CancelPoint::beforeTheCall},
            {"while the context is made", CancelPoint::whileTheContextIsMade},
            {"while the answer is awaited", CancelPoint::whileTheAnswerIsAwaited},
            {"from another thread", CancelPoint::fromAnotherThread}};
        // Pairs each operation with each point, which gives 3 × 4 = 12 rows, named for example
        // "random, before the call".
        for (const auto& [operationName, operation] : operations)
            for (const auto& [pointName, point] : points)
                QTest::addRow("%s, %s", operationName, pointName) << operation << point;
    }

    void aCancelledCallFailsWithTheCancellationError()
    {
        QFETCH(Operation, operation);
        QFETCH(CancelPoint, when);
        // Copies of a token share one state: the hook and the thread below each cancel through a
        // copy, and the call has to notice.
        Platform::CancellationToken cancellation;
        // Declared before the client and the call, so it is destroyed after them and its address
        // stays valid as long as they exist.
        SilentPeer peer;
        // Calls cancelled early go to the catalogue server, whose empty request list then shows
        // that nothing was sent. The others need a peer that does not answer, or the call might
        // finish before it is cancelled.
        const bool reachesThePeer =
            when == CancelPoint::whileTheAnswerIsAwaited || when == CancelPoint::fromAnotherThread;
        if (when == CancelPoint::beforeTheCall) cancellation.cancel();
        if (when == CancelPoint::whileTheContextIsMade) whileMakingContext_ = [cancellation] { cancellation.cancel(); };

        auto apiClient = client(reachesThePeer ? std::optional<QUrl>(peer.baseURL()) : std::nullopt);
        // The task runs on its own from here to its first suspension, so for the two early points
        // the cancellation has already been set or is set within this line's call chain.
        QCoro::Task<qint64> call = start(*apiClient, operation, cancellation);
        if (reachesThePeer) {
            // Turns the event loop until the request is in; cancelling sooner would test an
            // earlier point of the call than the row names.
            QTRY_VERIFY(peer.hasRequest());
            if (when == CancelPoint::fromAnotherThread) {
                std::unique_ptr<QThread> thread(QThread::create([cancellation] { cancellation.cancel(); }));
                thread->start();
                // Waits for the thread without turning this thread's event loop, so the cancel()
                // call is complete before the reply can be dealt with here.
                QVERIFY(thread->wait(10000));
            } else {
                cancellation.cancel();
            }
            // The reply was aborted: the peer sees its connection closed.
            QTRY_VERIFY(peer.closedByClient());
        }
        // The exception is kept in the task until it is awaited, so it can be picked up this late.
        QVERIFY_THROWS_EXCEPTION(Platform::CancelledError, Platform::waitFor(std::move(call)));
        // A token cancelled beforehand stops the call before the provider is asked. At the other
        // points the provider has run exactly once.
        QCOMPARE(contextCalls_, when == CancelPoint::beforeTheCall ? 0 : 1);
        QVERIFY(server_->requests().isEmpty());
        QVERIFY(log_.isEmpty());
    }

    void aCallOutlivesItsClient_data()
    {
        QTest::addColumn<bool>("contextSuspends");
        QTest::newRow("destroyed while the context is made") << true;
        QTest::newRow("destroyed while the answer is awaited") << false;
    }

    void aCallOutlivesItsClient()
    {
        QFETCH(bool, contextSuspends);
        // Owned by the provider and the logger only: it lives exactly as long
        // as they do.
        auto subject = std::make_shared<QString>(testContext().subject);
        // Watches the shared string without keeping it alive, so expired() tells when the last
        // copy of the provider and logger is gone.
        const std::weak_ptr<QString> watched = subject;
        auto apiClient = std::make_unique<ZarnPublicAPIClient>(
            ZarnPublicAPIConfiguration{.baseURL = server_->publicAPIBaseURL(), .jwtSecret = kSecret}, &session_,
            [subject, contextSuspends]() -> QCoro::Task<ZarnRequestContext> {
                // Even a sleep of zero suspends, so the client is destroyed while its provider is
                // still running. Without it the provider finishes at once and the call is
                // suspended further on, waiting for the answer.
                if (contextSuspends) co_await Platform::sleepFor(std::chrono::milliseconds(0));
                ZarnRequestContext context = testContext();
                context.subject = *subject;
                co_return context;
            },
            [this, subject](const QString& line) { log_ << line + QStringLiteral(" by ") + *subject; });
        // Drops the test's own reference. If it stayed, `watched` could not expire and the last
        // check would fail.
        subject.reset();

        QCoro::Task<ZarnTodayWallpaper> call = apiClient->fetchTodayWallpaper();
        // The call is suspended at this point and from now on must rely on what it holds itself,
        // not on the client's fields.
        apiClient.reset();
        QVERIFY2(!watched.expired(), "the running call lost its context provider and logger");

        // Moving the task in lets its frame go when this expression ends, and the provider and
        // logger with it. The check of `watched` at the end depends on that.
        QCOMPARE(Platform::waitFor(std::move(call)).id, 1003);
        QCOMPARE(server_->requests(today()).size(), 1);
        // Both the token and the log line carry the text of the shared string, which shows that
        // the provider and the logger were still usable after the client was gone.
        QCOMPARE(server_->requests(today()).front().request.claims.value("sub").toString(), testContext().subject);
        QCOMPARE(log_.size(), 1);
        QVERIFY(log_.front().endsWith(QStringLiteral(" by ") + testContext().subject));
        QVERIFY2(watched.expired(), "the finished call still holds the client's fields");
    }

    void aFaultCanApplyAGivenNumberOfTimes()
    {
        CatalogueFault fault = CatalogueFault::withStatus(500);
        // The fault is used up by the first request, so the second call gets the real answer: 500,
        // then 200, as the two recorded statuses confirm.
        fault.times = 1;
        // The "*" key takes the place of a path, so the fault reaches the random call without
        // naming its address.
        server_->setFault(QStringLiteral("*"), fault);
        QVERIFY_THROWS_EXCEPTION(ZarnPublicAPIError, Platform::waitFor(client()->fetchRandomWallpaper()));
        Platform::waitFor(client()->fetchRandomWallpaper());
        QCOMPARE(server_->requests().size(), 2);
        QCOMPARE(server_->requests().at(0).status, 500);
        QCOMPARE(server_->requests().at(1).status, 200);
    }

    void theProgramServesUntilTerminated()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program takes its key from the environment. It must be the one the client signs
        // with, or the call below would be refused.
        environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        program.setProcessEnvironment(environment);
        // The program's path is a macro set by the build. Port 0 lets the system choose a free
        // port, which the program reports in its first line of output.
        program.start(QStringLiteral(ZARN_CATALOGUE_SERVER), {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(program.waitForStarted());
        // That line is printed by another process, so it is waited for; reading at once could give
        // an empty address.
        QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 10000);
        const QUrl origin(QString::fromUtf8(program.readLine().trimmed()));
        QCOMPARE(origin.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(origin.port() > 0);
        QCOMPARE(Platform::waitFor(client(QUrl(origin.toString() + QStringLiteral("/v3")))->fetchWallpaperDetail(1001)).id, 1001);
        program.terminate();  // SIGTERM
        QVERIFY(program.waitForFinished(10000));
        // A process killed by an unhandled SIGTERM is reported by QProcess as a crash. A normal
        // exit with code 0 means that the program took the signal and shut itself down.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void anAnswerThatIsNotHTTPIsLoggedWithoutStatus()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("wallpapers")));
        QFile file(dir.filePath(QStringLiteral("wallpapers/today")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        // Closing writes out the buffered bytes; before that the client could read an empty file.
        file.close();
        try {
            Platform::waitFor(client(QUrl::fromLocalFile(dir.path()))->fetchTodayWallpaper());
            QFAIL("decoded");
        } catch (const ZarnPublicAPIError& error) {
            // The missing status is noticed before the body is decoded, or "{}" would have led to
            // a decoding error.
            QCOMPARE(error, ZarnPublicAPIError::invalidResponse());
        }
        QCOMPARE(log_.size(), 1);
        QCOMPARE(addressOf(log_.front()), QStringLiteral("GET ") + QUrl::fromLocalFile(dir.path()).toString() +
                                              QStringLiteral("/wallpapers/today"));
        // The body is logged, but the status part is left out and not written as 0.
        QCOMPARE(afterDuration(log_.front()), QStringLiteral("; body={}"));
    }

    void answersThatFailAreLogged_data()
    {
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logTail");
        QTest::newRow("404 with JSON") << CatalogueFault::withStatus(404, QByteArray("{\"error\":\"gone\"}")) << Outcome::httpStatus
                                       << 404 << "; status=404; body={\"error\":\"gone\"}";
        // With an empty body the whole "; body=" part is missing from the line, as it is in the
        // 304 and "empty" rows.
        QTest::newRow("503 empty") << CatalogueFault::withStatus(503, QByteArray()) << Outcome::httpStatus << 503
                                   << "; status=503";
        // 304 is no failure in HTTP terms, but it brings no record, so it is handled like any
        // other status outside success.
        QTest::newRow("304 not modified") << CatalogueFault::withStatus(304, QByteArray()) << Outcome::httpStatus << 304
                                         << "; status=304";
        // A redirect with nowhere to go is the answer, its status and body as they came.
        QTest::newRow("301 without a location") << CatalogueFault::withStatus(301, QByteArray("moved")) << Outcome::httpStatus
                                                << 301 << "; status=301; body=moved";
        // From here on the server answers 200 and decoding fails. The line is still written, with
        // the broken body as it came.
        QTest::newRow("malformed") << CatalogueFault::malformedBody() << Outcome::decodingError << 0
                                   << "; status=200; body={\"id\": 1001, \"imageUrl\": ";
        QTest::newRow("empty") << CatalogueFault::emptyBody() << Outcome::decodingError << 0 << "; status=200";
        // Valid JSON with the id as a string: the decoder must not turn it into a number.
        QTest::newRow("wrong shape") << CatalogueFault::withBody("{\"id\":\"1003\"}") << Outcome::decodingError << 0
                                     << "; status=200; body={\"id\":\"1003\"}";
    }

    void answersThatFailAreLogged()
    {
        QFETCH(CatalogueFault, fault);
        QFETCH(Outcome, outcome);
        QFETCH(int, status);
        QFETCH(QString, logTail);
        server_->setFault(today(), fault);
        try {
            Platform::waitFor(client()->fetchTodayWallpaper());
            QFAIL("decoded");
        } catch (const ZarnPublicAPIError& error) {
            // Each handler checks that it is the one the row expects, so an error of the wrong
            // kind fails the test even though it was caught.
            QCOMPARE(outcome, Outcome::httpStatus);
            QCOMPARE(error, ZarnPublicAPIError::httpStatus(status));
        } catch (const Platform::Json::DecodingError&) {
            QCOMPARE(outcome, Outcome::decodingError);
        }
        QCOMPARE(log_.size(), 1);
        QCOMPARE(afterDuration(log_.front()), logTail);
    }

    // Redirects under the shared rules: the token never reaches another
    // origin, and nothing but http and https is opened.
    void redirectsFollowTheSharedRules_data()
    {
        QTest::addColumn<QString>("location");  // "other:" is a second loopback origin
        QTest::addColumn<int>("otherRequests");
        QTest::addColumn<QString>("failure");   // a network error's code, or "status N"
        // Becomes the second peer's address plus "/landing". That peer has no answer set for it,
        // so the 404 shows the redirect was followed, and the one recorded head can be searched
        // for the token.
        QTest::newRow("another origin: without the token") << "other:/landing" << 1 << "status 404";
        QTest::newRow("to a local file") << "file:SECRET" << 0 << "ProtocolUnknownError";
        QTest::newRow("to data") << "data:application/json,{\"id\":1,\"message\":\"local-file-secret-5f1c\"}" << 0
                                 << "ProtocolUnknownError";
        QTest::newRow("to qrc") << "qrc:/secret.json" << 0 << "ProtocolUnknownError";
        QTest::newRow("to ftp") << "ftp://127.0.0.1/secret.txt" << 0 << "ProtocolUnknownError";
    }

    void redirectsFollowTheSharedRules()
    {
        QFETCH(QString, location);
        QFETCH(int, otherRequests);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString secretPath =
            ZarnTest::writeLocalSecret(dir.path(), "{\"id\":1,\"message\":\"local-file-secret-5f1c\"}");
        ZarnTest::MisbehavingPeer other;
        other.start();
        // The replacement respects case, which keeps the other rows intact: "qrc:/secret.json" and
        // the text "local-file-secret" are in lower case.
        location.replace(QStringLiteral("SECRET"), secretPath);
        location.replace(QStringLiteral("other:"), other.url("").toString());
        server_->setFault(today(), CatalogueFault::redirect(307, location.toUtf8()));

        QString seen;
        try {
            Platform::waitFor(client()->fetchTodayWallpaper());
            seen = QStringLiteral("success");
        } catch (const ZarnNetworkError& error) {
            // Turns the numeric code into the enumerator's name, so that a row can state it as
            // text and a mismatch can be read in the output.
            seen = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error.code()));
            // The content of the target must not leak out through the error's text; the loop at
            // the end checks the same for the log lines.
            QVERIFY(!error.message().contains(QLatin1String("local-file-secret")));
        } catch (const ZarnPublicAPIError& error) {
            seen = error == ZarnPublicAPIError::httpStatus(404) ? QStringLiteral("status 404") : error.describe();
        }
        QCOMPARE(seen, failure);
        QCOMPARE(other.heads.size(), otherRequests);
        // For the rows with no request this loop has nothing to check; the count above covers
        // them.
        for (const QByteArray& head : other.heads) QVERIFY(!head.toLower().contains("authorization:"));
        for (const QString& line : log_) QVERIFY(!line.contains(QLatin1String("local-file-secret")));
    }

    // A JSON answer past its limit is refused as soon as that shows and its
    // transfer ended; of a failing answer only a prefix is read.
    void bodiesAreBounded_data()
    {
        using Peer = ZarnTest::MisbehavingPeer;
        QTest::addColumn<Peer::Answer>("answer");
        QTest::addColumn<QString>("failure");
        const QByteArray json = "HTTP/1.1 200 OK\r\nContent-Type: application/json";
        // 104857600 bytes are 100 MiB. The announced length alone is over the limit, so the answer
        // can be refused without reading that much.
        QTest::newRow("Content-Length over the limit")
            << Peer::Answer{json + "\r\nContent-Length: 104857600", {}, Peer::Body::endlessUntilClose}
            << "UnknownContentError";
        // With neither a length nor chunks, an HTTP/1.1 body lasts until the connection closes.
        // The limit can then only show while the bytes are being counted.
        QTest::newRow("no length, endless") << Peer::Answer{json, {}, Peer::Body::endlessUntilClose} << "UnknownContentError";
        QTest::newRow("endless chunked")
            << Peer::Answer{json + "\r\nTransfer-Encoding: chunked", {}, Peer::Body::endlessChunked} << "UnknownContentError";
        // The status decides the error here, so the call ends with 500 as usual and is not turned
        // into a failure for size, although the body has no end.
        QTest::newRow("endless 500")
            << Peer::Answer{"HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked", {}, Peer::Body::endlessChunked}
            << "status 500";
    }

    void bodiesAreBounded()
    {
        QFETCH(ZarnTest::MisbehavingPeer::Answer, answer);
        QFETCH(QString, failure);
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.answer("/v3/wallpapers/today", answer);
        // Set up before the call, because the connection may be closed while the call is still
        // running.
        QSignalSpy closed(&peer, &ZarnTest::MisbehavingPeer::endlessConnectionClosed);
        QString seen;
        try {
            Platform::waitFor(client(peer.url("/v3"))->fetchTodayWallpaper());
        } catch (const ZarnNetworkError& error) {
            seen = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error.code()));
        } catch (const ZarnPublicAPIError& error) {
            seen = error == ZarnPublicAPIError::httpStatus(500) ? QStringLiteral("status 500") : error.describe();
        }
        QCOMPARE(seen, failure);
        // The spy's wait() only notices a signal that comes after it starts. If the connection has
        // closed already the counter shows it, and waiting would last the full 30 seconds.
        if (peer.closedEndlessConnections == 0) QVERIFY(closed.wait(30000));
        QCOMPARE(peer.closedEndlessConnections, 1);
        // The log line holds no more than the prefix.
        for (const QString& line : log_) QVERIFY(line.size() < 2 * Platform::kMaximumErrorBodyPrefix);
    }

    // A byte a second keeps the idle time-out away; the call's deadline ends it
    // all the same, as a time-out.
    void aTricklingAnswerEndsAtTheDeadline()
    {
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.answer("/v3/wallpapers/today", ZarnTest::MisbehavingPeer::trickling("application/json", "{"));
        // Built by hand because client() has no parameter for the deadline, the last argument. The
        // normal request time-out stays in force beside the 2500 ms, and the empty braces mean no
        // logger.
        ZarnPublicAPIClient trickled(
            ZarnPublicAPIConfiguration{.baseURL = peer.url("/v3"), .jwtSecret = kSecret}, &session_,
            []() -> QCoro::Task<ZarnRequestContext> { co_return testContext(); }, {},
            ZarnPublicAPIClient::kRequestTimeout, std::chrono::milliseconds(2500));
        try {
            Platform::waitFor(trickled.fetchTodayWallpaper());
            QFAIL("the call succeeded");
        } catch (const ZarnNetworkError& error) {
            QVERIFY2(error.isTimeout(), qPrintable(error.describe()));
        }
        // At least one byte was sent, so the time-out struck while the body was under way and not
        // while waiting for the answer to begin.
        QVERIFY(peer.endlessBytesSent >= 1);
        QTRY_COMPARE(peer.closedEndlessConnections, 1);
    }

    // A chain of redirects on the way, as a CDN may send.
    void threeRedirectsArrive()
    {
        // The route is today, hop1, hop2 and then today again, with three different redirect
        // statuses on the way.
        server_->setFault(QStringLiteral("/v3/hop1"), CatalogueFault::redirect(302, "/v3/hop2"));
        server_->setFault(QStringLiteral("/v3/hop2"), CatalogueFault::redirect(307, "/v3/wallpapers/today"));
        CatalogueFault first = CatalogueFault::redirect(301, "/v3/hop1");
        // The route ends where it began, so this redirect may apply only once. Otherwise the
        // second visit would start the round again and no record would arrive.
        first.times = 1;
        server_->setFault(today(), first);
        QCOMPARE(ZARN_AWAIT(client()->fetchTodayWallpaper()).id, 1003);
    }

    void longAndBinaryBodiesAreCutInTheLogLine_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("bodyPart");
        const QByteArray text5000 = CatalogueFault::oversizedBody(5000).body.value();
        // The line keeps the first 4096 bytes, so 5000 − 4096 = 904 are reported as cut.
        QTest::newRow("5,000 text bytes") << text5000
                                          << "body=" + QString::fromLatin1(text5000.left(4096)) + "... truncated 904 bytes";
        const QByteArray text4096 = text5000.left(4096);
        // Exactly at the limit nothing is cut, and there must be no "truncated" note.
        QTest::newRow("4,096 text bytes") << text4096 << "body=" + QString::fromLatin1(text4096);
        QTest::newRow("10 binary bytes") << CatalogueFault::nonUtf8Body(10).body.value() << "body=<10 binary bytes>";
        // The two bytes of é sit at positions 4096 and 4097, so the cut splits them and the prefix
        // is no longer valid UTF-8. It is then logged as binary with the full size, 4095 + 2 + 100
        // = 4197, of which 4197 − 4096 = 101 are cut.
        const QByteArray cutInsideCharacter = text5000.left(4095) + "\xc3\xa9" + text5000.left(100);
        QTest::newRow("cut inside a character") << cutInsideCharacter << "body=<4197 binary bytes>... truncated 101 bytes";
        // One byte earlier, é ends exactly at byte 4096 and the prefix stays readable text. The
        // total is 4196 bytes, so 100 are cut.
        const QByteArray cutAfterCharacter = text5000.left(4094) + "\xc3\xa9" + text5000.left(100);
        QTest::newRow("cut after a character")
            << cutAfterCharacter << "body=" + QString::fromUtf8(cutAfterCharacter.left(4096)) + "... truncated 100 bytes";
    }

    void longAndBinaryBodiesAreCutInTheLogLine()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, bodyPart);
        server_->setFault(today(), CatalogueFault::withBody(body));
        // None of these bodies is a record, so the call fails in decoding, and its log line has to
        // be there all the same.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, Platform::waitFor(client()->fetchTodayWallpaper()));
        QCOMPARE(log_.size(), 1);
        QCOMPARE(afterDuration(log_.front()), QStringLiteral("; status=200; ") + bodyPart);
    }

    void withoutALoggerTheCallsBehaveTheSame()
    {
        // An empty logger function is passed, so a client that called it without a check would
        // fail here, on the success as well as on the 404.
        auto silent = client(std::nullopt, kSecret, ZarnPublicAPIClient::kRequestTimeout, false);
        QCOMPARE(Platform::waitFor(silent->fetchWallpaperDetail(1004)).id, 1004);
        server_->setFault(today(), CatalogueFault::withStatus(404, QByteArray("{}")));
        try {
            Platform::waitFor(silent->fetchTodayWallpaper());
            QFAIL("decoded");
        } catch (const ZarnPublicAPIError& error) {
            QCOMPARE(error, ZarnPublicAPIError::httpStatus(404));
        }
        QVERIFY(log_.isEmpty());
    }

    // The answer is decoded on a worker: with every thread of the decoding
    // pool busy, the call is answered and logged, and waits for a thread to
    // decode it while this thread goes on.
    void decodesOffTheCallingThread_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("today") << Operation::today;
        QTest::newRow("random") << Operation::random;
        QTest::newRow("detail") << Operation::detail;
    }
    void decodesOffTheCallingThread()
    {
        QFETCH(Operation, operation);
        Platform::DecodingPool& pool = Platform::DecodingPool::shared();
        // Starts with no permits, so each holder blocks its thread until release() or for ten
        // seconds at most.
        QSemaphore busy;
        // The pool is shared by the whole process, so peaks from earlier tests would make the wait
        // below succeed before the threads are really taken.
        pool.resetPeaks();
        std::vector<QCoro::Task<bool>> holders;
        // One holder for each thread, each run with a size of 0 so that it takes up a thread but
        // none of the pool's budget.
        for (int thread = 0; thread < pool.limits().threads; ++thread)
            holders.push_back(pool.run(0, [&busy] { return busy.tryAcquire(1, 10000); }));
        // A failed check returns from the function early. The guard then still frees the holders
        // and waits for them, before `busy`, which their lambdas refer to, is destroyed. It must
        // therefore be declared after both.
        const auto release = qScopeGuard([&] {
            busy.release(pool.limits().threads);
            for (QCoro::Task<bool>& holder : holders) Platform::waitFor(std::move(holder));
        });
        // A task handed to the pool may not have started yet; only when the peak equals the limit
        // is no thread left for the decoding.
        QTRY_COMPARE(pool.peaks().threads, pool.limits().threads);
        const std::unique_ptr<ZarnPublicAPIClient> answering = client();
        std::optional<qint64> id;
        // `id` is declared first and so outlives this call, which writes to it through a
        // reference.
        QCoro::Task<> call = noteId(start(*answering, operation, {}), id);
        // The line is written once the answer is in, without waiting for the decoding. That marks
        // the moment at which only the decoding is left to do.
        QTRY_COMPARE(log_.size(), 1);
        // Gives a result that was wrongly ready by now the chance to be delivered before it is
        // looked for.
        QCoreApplication::processEvents();
        // Noted while the threads are still held; after the release below the id may arrive at any
        // time.
        const bool decodedMeanwhile = id.has_value();
        // The guard releases the same number again at the end. The extra permits do no harm, as
        // the semaphore is local and nobody else waits on it.
        busy.release(pool.limits().threads);
        QTRY_VERIFY(id.has_value());
        QVERIFY(!decodedMeanwhile);
        // The random operation may give any entry of the catalogue, so there it is enough that an
        // id arrived.
        if (operation != Operation::random) QCOMPARE(*id, operation == Operation::today ? 1003 : 1001);
    }

    // A burst of large answers slower to decode than to arrive: only a
    // bounded number of them is asked for before earlier ones are decoded,
    // however many are called for.
    void aBurstWaitsForItsDecodes()
    {
        const QString detail = QStringLiteral("/v3/wallpapers/1001");
        // A valid record that is left open inside its tag list. Adding the six bytes of ,"tag"
        // until 256 KiB are reached gives tens of thousands of tags, and "]}}" then closes the
        // list, the meta object and the record.
        QByteArray body = R"({"id":1001,"imageUrl":"http://127.0.0.1/i","mediumThumbnail":"http://127.0.0.1/m",)"
                          R"("smallThumbnail":"http://127.0.0.1/s","meta":{"tags":["tag")";
        while (body.size() < 256 * 1024) body += R"(,"tag")";
        server_->setFault(detail, CatalogueFault::withBody(body + "]}}"));
        // The decoding pool's whole budget is taken meanwhile.
        QSemaphore busy;
        // This task asks for the size of the largest allowed body and holds it until released, so
        // the answers arrive but cannot be decoded.
        QCoro::Task<bool> holder =
            Platform::DecodingPool::shared().run(Platform::kMaximumJSONBodySize, [&busy] { return busy.tryAcquire(1, 20000); });
        // As in decodesOffTheCallingThread, this frees the holder when a check fails early, while
        // the semaphore it refers to still exists.
        const auto release = qScopeGuard([&] {
            busy.release();
            Platform::waitFor(std::move(holder));
        });
        const std::unique_ptr<ZarnPublicAPIClient> answering = client({}, kSecret, ZarnPublicAPIClient::kRequestTimeout, false);
        // Three times the bound, so that two thirds of the calls have to wait their turn.
        constexpr int burst = 3 * Platform::kAnswersAtOnce;
        std::vector<QCoro::Task<ZarnWallpaper>> calls;
        for (int i = 0; i < burst; ++i) calls.push_back(answering->fetchWallpaperDetail(1001));
        QTRY_COMPARE(server_->requests(detail).size(), Platform::kAnswersAtOnce);
        // Reaching the bound is not enough: the count has to stay there, and this pause gives any
        // excess request time to arrive.
        QTest::qWait(300);
        QCOMPARE(server_->requests(detail).size(), Platform::kAnswersAtOnce);
        busy.release();
        for (QCoro::Task<ZarnWallpaper>& call : calls) QCOMPARE(Platform::waitFor(std::move(call)).id, 1001);
        // The calls that waited were sent later and not dropped, so in the end the server has seen
        // one request for each.
        QCOMPARE(server_->requests(detail).size(), burst);
    }

    void productionComesFromTheBuildSettings()
    {
        // Has to happen before production() is first called in this process, because the
        // configuration is made once and then kept.
        qputenv("ZARN_PUBLIC_API_HOST", "catalogue.invalid:8443");
        qputenv("ZARN_PUBLIC_API_SECRET", kSecret);
        const ZarnPublicAPIConfiguration& production = ZarnPublicAPIConfiguration::production();
        // The variable holds only the host and port; the https scheme and the "/v3" path are
        // added.
        QCOMPARE(production.baseURL, QUrl(QStringLiteral("https://catalogue.invalid:8443/v3")));
        QCOMPARE(production.jwtSecret, kSecret);
        qputenv("ZARN_PUBLIC_API_HOST", "other.invalid");
        // The same object comes back and the changed variable has no effect, so a reference to the
        // configuration stays valid and its values stay as they were.
        QCOMPARE(&ZarnPublicAPIConfiguration::production(), &production);
        QCOMPARE(ZarnPublicAPIConfiguration::production().baseURL.host(), QStringLiteral("catalogue.invalid"));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file,
// and its generated code needs that definition in view.
ZARN_TEST_GUILESS_MAIN(ZarnPublicAPIClientTest)
#include "tst_ZarnPublicAPIClient.moc"
