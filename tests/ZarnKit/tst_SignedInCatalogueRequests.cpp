// The catalogue requests of a signed-in user: the sign-in manager against the
// local identity service hands the newer API the user's content access token,
// which reaches the local catalogue server inside the signed bearer token.
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/AppManager.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContentIdentity.h"
#include "ZarnKit/Auth/SessionGate.h"

#include "CatalogueServer.h"

#include "Platform/Await.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;

namespace {

// The payload of a compact JWT.
QJsonObject jwtClaims(const QString& token)
{
    // A compact JWT is header.payload.signature. An empty token splits into one part and yields an
    // empty object, so a claim looked up in it reads as empty text instead of failing on an index.
    const QList<QString> parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return {};
    // The payload is only decoded, its signature is not checked here. JWTs use the URL alphabet
    // ("-" and "_" for "+" and "/"), which plain base64 decoding would not read.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding))
        .object();
}

}  // namespace

class SignedInCatalogueRequestsTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    // Made in initTestCase, so nothing may use it before that has run.
    std::unique_ptr<CatalogueFixture> catalogue_;
    IdentityServerFixture identity_;

    // The claims of the one configuration request the server has seen since
    // the last reset.
    QJsonObject sentClaims()
    {
        // No request and a repeated one both give an empty object. A test that expects a claim to
        // be absent must therefore also check one that is present, such as "iss".
        const auto requests = catalogue_->server().requests(CatalogueFixture::configPath());
        if (requests.size() != 1) return {};
        return requests.front().request.claims;
    }

    QCoro::Task<RemoteConfig> fetchConfig(bool requireAuth)
    {
        return ZarnNextAPI::send<RemoteConfig>({.path = QStringLiteral("/users/config"), .requireAuth = requireAuth},
                                               JSONDecoder::plain);
    }

private slots:
    void initTestCase()
    {
        catalogue_ = std::make_unique<CatalogueFixture>();
        QVERIFY2(startIdentityClientTests(identity_), qPrintable(identity_.failure()));
        AppManager::shared().remoteConfig.set(RemoteConfig::standard());
    }

    void cleanupTestCase()
    {
        // The current identity is static, not a member of this class, so it would outlast the
        // tests if it were left set.
        ContentIdentity::setCurrent(nullptr);
        identityClientKeychain().removeAll();
    }

    // A request made while the start has not yet installed the sign-in
    // session waits for it and goes with the user's token; with the gate open
    // it goes at once, with whoever is installed (nobody here).
    void aRequestWaitsForTheSessionWhileTheGateIsClosed_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed: waits, then the user's token") << true;
        QTest::newRow("open: at once, anonymous") << false;
    }

    void aRequestWaitsForTheSessionWhileTheGateIsClosed()
    {
        QFETCH(bool, closed);
        identityClientKeychain().removeAll();
        ContentIdentity::setCurrent(nullptr);
        auto manager = std::make_shared<AuthManager>();
        // Signed in but not yet installed as the current identity: this is the state of a start
        // whose session is not ready.
        signInAlice(identity_, manager->client());
        QVERIFY(manager->isAuthenticated());

        catalogue_->reset();
        if (closed) SessionGate::close();
        // The task runs up to its first suspension at once. With the gate open it has therefore
        // passed the gate before the manager is installed below.
        QCoro::Task<RemoteConfig> fetching = fetchConfig(false);
        QCOMPARE(SessionGate::isOpen(), !closed);
        // Installed before the gate opens; the other way round the waiting request could resume
        // and find nobody.
        ContentIdentity::setCurrent(manager);
        SessionGate::open();
        Platform::waitFor(std::move(fetching));

        const QString sent = sentClaims().value(QStringLiteral("authToken")).toString();
        if (closed) {
            QCOMPARE(jwtClaims(sent).value(QStringLiteral("sub")).toString(), QStringLiteral("alice"));
        } else {
            // Shows that one request with claims did arrive; without this the empty token would
            // also pass if nothing had been sent.
            QVERIFY(sentClaims().contains(QStringLiteral("iss")));
            QVERIFY(sent.isEmpty());
        }
        Platform::waitFor(manager->logOut());
        ContentIdentity::setCurrent(nullptr);
    }

    void theSignedInUsersTokenReachesTheCatalogueUntilSignOut()
    {
        identityClientKeychain().removeAll();
        auto manager = std::make_shared<AuthManager>();
        ContentIdentity::setCurrent(manager);
        signInAlice(identity_, manager->client());
        QVERIFY(manager->isAuthenticated());

        catalogue_->reset();
        Platform::waitFor(fetchConfig(true));
        const QString sent = sentClaims().value(QStringLiteral("authToken")).toString();
        QVERIFY(!sent.isEmpty());
        // The token is the content resource's, issued to the user who signed in.
        const QJsonObject claims = jwtClaims(sent);
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), QStringLiteral("alice"));
        QCOMPARE(claims.value(QStringLiteral("aud")).toString(), Platform::BuildSettings::identityResource());
        // The server received the very string the manager hands out, so the request path neither
        // fetched nor altered a token of its own.
        QCOMPARE(sent, Platform::waitFor(manager->getAccessToken(false)));

        Platform::waitFor(manager->logOut());
        QVERIFY(!manager->isAuthenticated());

        // Signed out, a request that does not require a user still goes, and the claim is left out
        // altogether rather than sent empty.
        catalogue_->reset();
        Platform::waitFor(fetchConfig(false));
        QVERIFY(sentClaims().contains(QStringLiteral("iss")));
        QVERIFY(!sentClaims().contains(QStringLiteral("authToken")));

        catalogue_->reset();
        // A request that requires a user fails before anything is sent: the unfiltered request
        // list stays empty, not just the one for the configuration path.
        QVERIFY_THROWS_EXCEPTION(APIError, Platform::waitFor(fetchConfig(true)));
        QVERIFY(catalogue_->server().requests().isEmpty());
    }

    void aCodeSignInHandsTheNewUsersTokenToTheCatalogue()
    {
        QVERIFY(resetSignInState(identity_));
        auto manager = std::make_shared<AuthManager>();
        ContentIdentity::setCurrent(manager);
        signInWithCode(identity_, *manager, AuthFirstStep::Kind::phone, QStringLiteral("+15550100088"));
        // This user is not the prepared alice, so the id is taken from the manager and the token's
        // subject is compared with it.
        const std::optional<QString> userId = manager->userId();
        QVERIFY(userId);
        // The identity service keeps the number without its plus sign: +15550100088 is stored as
        // 15550100088.
        QCOMPARE(identity_.user(*userId).value(QStringLiteral("primaryPhone")).toString(), QStringLiteral("15550100088"));

        catalogue_->reset();
        Platform::waitFor(fetchConfig(true));
        const QJsonObject claims = jwtClaims(sentClaims().value(QStringLiteral("authToken")).toString());
        QCOMPARE(claims.value(QStringLiteral("sub")).toString(), *userId);
        QCOMPARE(claims.value(QStringLiteral("aud")).toString(), Platform::BuildSettings::identityResource());
        Platform::waitFor(manager->logOut());
    }
};

ZARN_TEST_MAIN(SignedInCatalogueRequestsTest)
#include "tst_SignedInCatalogueRequests.moc"
