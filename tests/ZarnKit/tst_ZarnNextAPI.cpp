// The newer API's pipeline against the local catalogue server: base URL,
// request context, headers, the public client and the remote configuration.
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/API/ZarnDisplay.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Auth/ContentIdentity.h"

#include "Velmora/AppEnv.h"
#include "Velmora/PersistStore.h"

#include "BearerTokenVerifier.h"
#include "CatalogueServer.h"

#include "Platform/Await.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;

namespace {

const QString kConfigPath = ZarnTest::CatalogueFixture::configPath();
const QString kUserToken = QStringLiteral("user-access-token");

// Signed in or out as a test says, with a token provider that succeeds or fails.
class FakeIdentity : public ContentIdentity {
public:
    bool signedIn = false;
    bool tokenFails = false;
    QList<bool> tokenRequests;  // the needRelogin of each

    bool isAuthenticated() const override { return signedIn; }
    QCoro::Task<QString> getAccessToken(bool needRelogin) override
    {
        tokenRequests << needRelogin;
        co_await Platform::sleepFor(std::chrono::milliseconds(1));
        if (tokenFails) throw Platform::SimpleError(QStringLiteral("The refresh token was revoked."));
        co_return kUserToken;
    }
};

// Takes connections on loopback and closes each at once: where a request went.
class ClosingPeer {
public:
    ClosingPeer()
    {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                socket->close();
                socket->deleteLater();
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return server_.serverPort(); }
    int connections() const { return connections_; }

private:
    QTcpServer server_;
    int connections_ = 0;
};

QJsonObject metadataClaims(const CatalogueServer::RecordedRequest& recorded)
{
    return recorded.request.claims.value(QStringLiteral("metadata")).toObject();
}

RemoteConfig withBaseURL(std::optional<QString> apiBaseUrl)
{
    RemoteConfig config = RemoteConfig::standard();
    config.apiBaseUrl = std::move(apiBaseUrl);
    return config;
}

enum class Outcome { sentWithToken, sentWithoutToken, unauthorized };

}  // namespace

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(std::optional<QString>)

class ZarnNextAPITest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    CatalogueServer* server_ = nullptr;
    std::shared_ptr<FakeIdentity> identity_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    QString builtInBase() const { return server_->publicAPIBaseURL().toString(); }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        server_ = &fixture_->server();
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        identity_ = std::make_shared<FakeIdentity>();
        ContentIdentity::setCurrent(identity_);
        AppManager::shared().remoteConfig.set(RemoteConfig::standard());
        fixture_->reset();
        log_->clear();
    }

    void cleanupTestCase() { ContentIdentity::setCurrent(nullptr); }

    void theBuildSettingIsTheBuiltInBase()
    {
        QCOMPARE(ZarnNextAPI::Constants::baseURL(), builtInBase());
        QCOMPARE(ZarnNextAPI::currentBaseURL(), builtInBase());
    }

    void headersAreAcceptThenASignedAuthorization()
    {
        const HTTPHeaders headers = Platform::waitFor(ZarnNextAPI::headers(false));
        QCOMPARE(headers.size(), 2);
        QCOMPARE(headers.fields().at(0), (HTTPHeaders::Field{"Accept", "application/json"}));
        QCOMPARE(headers.fields().at(1).name, QByteArray("Authorization"));

        const auto verified = ZarnTesting::BearerTokenVerifier(ZarnTest::CatalogueFixture::secret()).verify(headers.fields().at(1).value);
        if (const auto* rejected = std::get_if<ZarnTesting::BearerTokenVerifier::Rejected>(&verified))
            QFAIL(qPrintable(rejected->reason));
        const QJsonObject claims = std::get<QJsonObject>(verified);
        QCOMPARE(claims.value(QStringLiteral("iss")).toString(), QStringLiteral("app.zarn.macos"));
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), Velmora::PersistStore::shared().uuid());
        QVERIFY(!claims.contains(QStringLiteral("authToken")));
    }

    void theContextFollowsTheIdentity_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("tokenFails");
        QTest::addColumn<bool>("requireAuth");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("errorLine");

        QTest::newRow("signed out") << false << false << false << Outcome::sentWithoutToken << false;
        QTest::newRow("signed out, auth required") << false << false << true << Outcome::unauthorized << false;
        QTest::newRow("signed in") << true << false << false << Outcome::sentWithToken << false;
        QTest::newRow("signed in, auth required") << true << false << true << Outcome::sentWithToken << false;
        QTest::newRow("token fails") << true << true << false << Outcome::sentWithoutToken << false;
        QTest::newRow("token fails, auth required") << true << true << true << Outcome::unauthorized << true;
    }

    void theContextFollowsTheIdentity()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, tokenFails);
        QFETCH(bool, requireAuth);
        QFETCH(Outcome, outcome);
        QFETCH(bool, errorLine);
        identity_->signedIn = signedIn;
        identity_->tokenFails = tokenFails;

        auto call = ZarnNextAPI::send<RemoteConfig>(
            {.path = QStringLiteral("/users/config"), .requireAuth = requireAuth}, JSONDecoder::plain);
        if (outcome == Outcome::unauthorized) {
            try {
                Platform::waitFor(std::move(call));
                QFAIL("the call must fail");
            } catch (const APIError& error) {
                QCOMPARE(error, APIError::unauthorized());
            }
            QVERIFY(server_->requests().isEmpty());
        } else {
            Platform::waitFor(std::move(call));
            const auto requests = server_->requests(kConfigPath);
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests.front().status, 200);
            QVERIFY(requests.front().request.authenticated);
            const QJsonObject claims = requests.front().request.claims;
            QCOMPARE(claims.contains(QStringLiteral("authToken")), outcome == Outcome::sentWithToken);
            if (outcome == Outcome::sentWithToken) QCOMPARE(claims.value(QStringLiteral("authToken")).toString(), kUserToken);
            const QJsonObject metadata = metadataClaims(requests.front());
            QCOMPARE(metadata.value(QStringLiteral("lang")).toString(), AppManager::languageCode());
            QCOMPARE(metadata.value(QStringLiteral("build")).toString(), Velmora::AppEnv::build());
            QCOMPARE(metadata.value(QStringLiteral("region")).toString(), Velmora::AppEnv::countryCode());
            QCOMPARE(metadata.value(QStringLiteral("osVersion")).toString(), Velmora::AppEnv::osVersion());
            QCOMPARE(metadata.value(QStringLiteral("timezone")).toString(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
            QCOMPARE(metadata.value(QStringLiteral("deviceSize")).toString(), ZarnDisplay::sizeTexts().displaySize);
        }
        // The provider is asked only for a signed-in user, and always to sign out a dead session.
        QCOMPARE(identity_->tokenRequests, signedIn ? QList<bool>{true} : QList<bool>{});
        const QString missing = QStringLiteral("Missing auth token when auth -is required for this request: ");
        QCOMPARE(log_->messages(LogFlag::error, QStringLiteral("ZarnNextAPI")),
                 errorLine ? QStringList{missing + QStringLiteral("The refresh token was revoked.")} : QStringList{});
    }

    void fetchConfigDecodesTheServersConfiguration()
    {
        const QJsonObject served{
            {QStringLiteral("reviewBuild"), 212},
            {QStringLiteral("showInpiration"), true},
            {QStringLiteral("onboardingIntents"), QJsonArray{QStringLiteral("featured"), QStringLiteral("live")}},
            {QStringLiteral("someFutureKey"), QStringLiteral("ignored")},
        };
        server_->setUserConfig(served);
        const RemoteConfig config = Platform::waitFor(ZarnNextAPI::fetchConfig());

        QCOMPARE(config.reviewBuild, std::optional<qint64>(212));
        QCOMPARE(config.showInpiration, std::optional<bool>(true));
        QCOMPARE(config.onboardingIntents, (std::optional<QList<QString>>({QStringLiteral("featured"), QStringLiteral("live")})));
        QVERIFY(!config.apiBaseUrl);
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("ZarnNextAPI")),
                 (QStringList{QStringLiteral("Fetching user config..."),
                              QStringLiteral("Received user config: ") + config.describe()}));
    }

    void fetchConfigPassesTheHTTPErrorOn()
    {
        server_->setFault(kConfigPath, CatalogueFault::withStatus(404));
        try {
            Platform::waitFor(ZarnNextAPI::fetchConfig());
            QFAIL("the call must fail");
        } catch (const HTTPError& error) {
            QCOMPARE(error.kind(), HTTPError::Kind::unacceptableStatusCode);
            QCOMPARE(error.statusCode(), std::optional<int>(404));
        }
        QCOMPARE(log_->messages(LogFlag::info, QStringLiteral("ZarnNextAPI")), QStringList{QStringLiteral("Fetching user config...")});
        QVERIFY(log_->messages(LogFlag::error).isEmpty());
    }

    void onlyASafeRemoteBaseIsTrusted_data()
    {
        QTest::addColumn<std::optional<QString>>("apiBaseUrl");
        QTest::addColumn<bool>("trusted");

        QTest::newRow("absent") << std::optional<QString>() << false;
        QTest::newRow("https") << std::optional<QString>(QStringLiteral("https://api.example.net/v3")) << true;
        QTest::newRow("https, trailing slash, port") << std::optional<QString>(QStringLiteral("https://api.example.net:8443/v3/")) << true;
        QTest::newRow("http") << std::optional<QString>(QStringLiteral("http://api.example.net/v3")) << false;
        QTest::newRow("user info") << std::optional<QString>(QStringLiteral("https://me:secret@api.example.net/v3")) << false;
        QTest::newRow("empty user info") << std::optional<QString>(QStringLiteral("https://@api.example.net/v3")) << false;
        QTest::newRow("no host") << std::optional<QString>(QStringLiteral("https:///v3")) << false;
        QTest::newRow("relative") << std::optional<QString>(QStringLiteral("/v3")) << false;
        QTest::newRow("not a URL") << std::optional<QString>(QStringLiteral("https://api example.net/v3")) << false;
        QTest::newRow("file") << std::optional<QString>(QStringLiteral("file:///etc/passwd")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    }

    void onlyASafeRemoteBaseIsTrusted()
    {
        QFETCH(std::optional<QString>, apiBaseUrl);
        QFETCH(bool, trusted);
        AppManager::shared().remoteConfig.set(withBaseURL(apiBaseUrl));

        const QString expected = trusted ? *apiBaseUrl : builtInBase();
        QCOMPARE(ZarnNextAPI::currentBaseURL(), expected);
        QCOMPARE(ZarnNextAPI::currentBaseURL(), expected);
        QCOMPARE(ZarnNextAPI::publicWallpaperClient().configuration().baseURL, QUrl(expected));
        // A refused value is reported once, not on every request.
        QCOMPARE(log_->messages(LogFlag::warning).size(), apiBaseUrl && !trusted ? 1 : 0);
    }

    void theNextCallFollowsAChangedConfiguration()
    {
        ZarnPublicAPI::ZarnPublicAPIClient before = ZarnNextAPI::publicWallpaperClient();
        ClosingPeer peer;
        const QString moved = QStringLiteral("https://127.0.0.1:%1/v3").arg(peer.port());
        AppManager::shared().remoteConfig.set(withBaseURL(moved));

        // The configuration request goes to the new base (a peer that speaks no TLS).
        QVERIFY_THROWS_EXCEPTION(HTTPError, Platform::waitFor(ZarnNextAPI::fetchConfig()));
        QVERIFY(peer.connections() > 0);
        QVERIFY(server_->requests().isEmpty());
        QCOMPARE(ZarnNextAPI::publicWallpaperClient().configuration().baseURL, QUrl(moved));

        // A client built before keeps the base it was built with.
        const ZarnPublicAPI::ZarnTodayWallpaper today = Platform::waitFor(before.fetchTodayWallpaper(std::nullopt));
        QCOMPARE(today.id, server_->catalogue().today().value(QStringLiteral("id")).toInteger());

        AppManager::shared().remoteConfig.set(RemoteConfig::standard());
        Platform::waitFor(ZarnNextAPI::fetchConfig());
        QCOMPARE(server_->requests(kConfigPath).size(), 1);
    }

    void thePublicClientCarriesTheRequestContext()
    {
        identity_->signedIn = true;
        auto client = ZarnNextAPI::publicWallpaperClient();
        Platform::waitFor(client.fetchWallpaperDetail(1001, std::nullopt));

        const auto requests = server_->requests(QStringLiteral("/v3/wallpapers/1001"));
        QCOMPARE(requests.size(), 1);
        const QJsonObject claims = requests.front().request.claims;
        QCOMPARE(claims.value(QStringLiteral("iss")).toString(), QStringLiteral("app.zarn.macos"));
        QCOMPARE(claims.value(QStringLiteral("authToken")).toString(), kUserToken);
        const QStringList debugLines = log_->messages(LogFlag::debug, QStringLiteral("ZarnNextAPI"));
        QCOMPARE(debugLines.size(), 1);
        QVERIFY2(debugLines.front().startsWith(QStringLiteral("[ZarnPublicAPI] ")), qPrintable(debugLines.front()));
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnNextAPITest)
#include "tst_ZarnNextAPI.moc"
