// The local identity service, through the fixture the identity tests use:
// discovery, the code flow of its test sign-in, the resource's JWT access
// tokens checked against its key set, refresh-token rotation, faults, request
// counts and the control routes' absence outside tests.
#include "tests/support/IdentityServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

using ZarnTest::IdentityServerFixture;

namespace {

QByteArray fromBase64Url(const QByteArray& text)
{
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonObject decodedPart(const QByteArray& part)
{
    return QJsonDocument::fromJson(fromBase64Url(part)).object();
}

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

PKey rsaPublicKey(const QJsonObject& jwk)
{
    const QByteArray n = fromBase64Url(jwk.value("n").toString().toLatin1());
    const QByteArray e = fromBase64Url(jwk.value("e").toString().toLatin1());
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> modulus(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), int(n.size()), nullptr));
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> exponent(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), int(e.size()), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
    std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PKey(key);
}

bool rs256Verifies(EVP_PKEY* key, const QByteArray& signedPart, const QByteArray& signature)
{
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(signedPart.constData()),
                            size_t(signedPart.size()))
               == 1;
}

}  // namespace

class IdentityServerTest : public QObject {
    Q_OBJECT

private:
    IdentityServerFixture server_;
    // A second service, started without test mode.
    std::unique_ptr<IdentityServerFixture> plain_;

    // The claims of `token` once its RS256 signature checks out against a key
    // of the service's key set; an empty object otherwise.
    QJsonObject verifiedClaims(const QString& token, const QByteArray& expectedType = {})
    {
        const QList<QByteArray> parts = token.toLatin1().split('.');
        if (parts.size() != 3) return {};
        const QJsonObject header = decodedPart(parts[0]);
        if (header.value("alg").toString() != "RS256") return {};
        if (!expectedType.isEmpty() && header.value("typ").toString().toLatin1() != expectedType) return {};
        const QJsonArray keys = server_.get("/oidc/jwks").json().value("keys").toArray();
        for (const QJsonValue& key : keys) {
            if (key["kid"] != header.value("kid")) continue;
            const PKey publicKey = rsaPublicKey(key.toObject());
            if (publicKey && rs256Verifies(publicKey.get(), parts[0] + '.' + parts[1], fromBase64Url(parts[2])))
                return decodedPart(parts[1]);
        }
        return {};
    }

    IdentityServerFixture::Reply refresh(const QString& refreshToken, const QString& resource)
    {
        QList<std::pair<QString, QString>> form{{"grant_type", "refresh_token"},
                                                {"refresh_token", refreshToken},
                                                {"client_id", server_.clientId()}};
        if (!resource.isEmpty()) form.append({"resource", resource});
        return server_.postForm("/oidc/token", form);
    }

    int userInfoStatus(const QString& accessToken)
    {
        return server_.get("/oidc/me", {{"Authorization", "Bearer " + accessToken.toLatin1()}}).status;
    }

private slots:
    void initTestCase() { QVERIFY2(server_.start(), qPrintable(server_.failure())); }
    void init() { QVERIFY2(server_.reset(), qPrintable(server_.failure())); }

    void discoveryNamesEveryEndpointBelowTheIssuer()
    {
        const auto reply = server_.get("/oidc/.well-known/openid-configuration");
        QCOMPARE(reply.status, 200);
        const QJsonObject document = reply.json();
        QCOMPARE(document.value("issuer").toString(), server_.issuer().toString());
        for (const char* key : {"authorization_endpoint", "token_endpoint", "revocation_endpoint",
                                "userinfo_endpoint", "jwks_uri", "end_session_endpoint"}) {
            QVERIFY2(document.value(key).toString().startsWith(server_.issuer().toString() + '/'), key);
        }
        QCOMPARE(document.value("code_challenge_methods_supported").toArray(), QJsonArray{"S256"});
        QVERIFY(document.value("grant_types_supported").toArray().contains("refresh_token"));
        QCOMPARE(server_.requestCount("discovery"), 1);
    }

    void authorizationRequiresS256Challenge_data()
    {
        QTest::addColumn<QString>("challengeMethod");
        QTest::addColumn<bool>("withChallenge");
        QTest::newRow("no challenge") << QString() << false;
        QTest::newRow("plain") << QStringLiteral("plain") << true;
    }
    void authorizationRequiresS256Challenge()
    {
        QFETCH(QString, challengeMethod);
        QFETCH(bool, withChallenge);
        QUrlQuery query{{"client_id", server_.clientId()},
                        {"redirect_uri", server_.redirectUri().toString()},
                        {"response_type", "code"},
                        {"scope", "openid offline_access"},
                        {"state", "s1"},
                        {"prompt", "consent"}};
        if (withChallenge) query.addQueryItem("code_challenge", QString(43, 'A'));
        if (!challengeMethod.isEmpty()) query.addQueryItem("code_challenge_method", challengeMethod);
        const auto reply = server_.get("/oidc/auth?" + query.toString(QUrl::FullyEncoded));
        // The error goes back to the client's redirect URI: no sign-in starts.
        QVERIFY2(reply.status >= 300 && reply.status < 400, qPrintable(QString::number(reply.status)));
        const QUrl location(QString::fromUtf8(reply.location));
        QVERIFY2(location.toString().startsWith(server_.redirectUri().toString() + '?'), reply.location);
        QCOMPARE(QUrlQuery(location).queryItemValue("error"), "invalid_request");
    }

    void signInGivesSignedTokens_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::newRow("default audience") << QString();
        QTest::newRow("content resource") << server_.resource();
    }
    void signInGivesSignedTokens()
    {
        QFETCH(QString, resource);
        const auto tokens = server_.signIn("alice", resource);
        QVERIFY2(tokens, qPrintable(server_.failure()));
        QVERIFY(!tokens->refreshToken.isEmpty());
        QCOMPARE(tokens->expiresIn, 3600);

        const QJsonObject id = verifiedClaims(tokens->idToken);
        QCOMPARE(id.value("iss").toString(), server_.issuer().toString());
        QCOMPARE(id.value("aud").toString(), server_.clientId());
        QCOMPARE(id.value("sub").toString(), "alice");
        QCOMPARE(id.value("email").toString(), "alice@example.test");

        if (resource.isEmpty()) {
            // The default audience's token is the one user info takes.
            QCOMPARE(tokens->accessToken.count('.'), 0);
            QCOMPARE(userInfoStatus(tokens->accessToken), 200);
        } else {
            const QJsonObject access = verifiedClaims(tokens->accessToken, "at+jwt");
            QCOMPARE(access.value("aud").toString(), resource);
            QCOMPARE(access.value("iss").toString(), server_.issuer().toString());
            QCOMPARE(access.value("sub").toString(), "alice");
            QCOMPARE(access.value("client_id").toString(), server_.clientId());
            QCOMPARE(access.value("exp").toInteger() - access.value("iat").toInteger(), 3600);
            QCOMPARE(userInfoStatus(tokens->accessToken), 401);
        }
        // The test sign-in's own requests are not the client's.
        QCOMPARE(server_.requestCount("token"), 0);
        QCOMPARE(server_.requestCount("authorization"), 0);
    }

    void refreshTokensRotate()
    {
        const auto tokens = server_.signIn("bob");
        QVERIFY2(tokens, qPrintable(server_.failure()));

        const auto forResource = refresh(tokens->refreshToken, server_.resource());
        QCOMPARE(forResource.status, 200);
        QCOMPARE(verifiedClaims(forResource.json().value("access_token").toString(), "at+jwt").value("aud").toString(),
                 server_.resource());
        const QString rotated = forResource.json().value("refresh_token").toString();
        QVERIFY(!rotated.isEmpty());
        QVERIFY(rotated != tokens->refreshToken);

        // Without a resource the token is for the default audience, although
        // the grant holds the resource.
        const auto withoutResource = refresh(rotated, {});
        QCOMPARE(withoutResource.status, 200);
        QCOMPARE(userInfoStatus(withoutResource.json().value("access_token").toString()), 200);

        const auto reused = refresh(tokens->refreshToken, {});
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value("error").toString(), "invalid_grant");
        QCOMPARE(server_.requestCount("token"), 3);
    }

    void accessTokenLifetimeAppliesToNewTokens()
    {
        QVERIFY2(server_.setAccessTokenLifetime(5), qPrintable(server_.failure()));
        const auto tokens = server_.signIn("alice", server_.resource());
        QVERIFY2(tokens, qPrintable(server_.failure()));
        QCOMPARE(tokens->expiresIn, 5);
        const QJsonObject access = verifiedClaims(tokens->accessToken, "at+jwt");
        QCOMPARE(access.value("exp").toInteger() - access.value("iat").toInteger(), 5);
    }

    void faultAnswersItsTimesThenClears()
    {
        QVERIFY2(server_.setFault("discovery", 503, 0, 2), qPrintable(server_.failure()));
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 503);
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 503);
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 200);
        QCOMPARE(server_.requestCount("discovery"), 3);

        // A fault with its own body, as a token endpoint that refuses the grant.
        const auto tokens = server_.signIn("alice");
        QVERIFY2(tokens, qPrintable(server_.failure()));
        QVERIFY(server_.setFault("token", 400, 0, 1, {{"error", "invalid_grant"}}));
        const auto faulted = refresh(tokens->refreshToken, {});
        QCOMPARE(faulted.status, 400);
        QCOMPARE(faulted.json().value("error").toString(), "invalid_grant");
        // The faulted request never reached the provider: the token still works.
        QCOMPARE(refresh(tokens->refreshToken, {}).status, 200);

        // Until reset, and reset clears it.
        QVERIFY(server_.setFault("jwks", 500, 0, -1));
        QCOMPARE(server_.get("/oidc/jwks").status, 500);
        QCOMPARE(server_.get("/oidc/jwks").status, 500);
        QVERIFY(server_.reset());
        QCOMPARE(server_.get("/oidc/jwks").status, 200);

        QVERIFY(!server_.setFault("no-such-endpoint", 500));
    }

    // Where redirect chains end: the redirect URI's plain page, and the test
    // route that sends a client on to the application's own scheme.
    void redirectTargets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::newRow("callback page") << QStringLiteral("/callback/default?code=c&state=s") << 200 << QString();
        for (const char* to : {"zarn://callback?code=c&state=s", "ZARN://callback?code=c"})
            QTest::newRow(to) << "/__test/app-redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(to)) << 302
                              << QString::fromLatin1(to);
        QTest::newRow("https refused") << QStringLiteral("/__test/app-redirect?to=https%3A%2F%2Fexample.test%2F")
                                       << 400 << QString();
    }
    void redirectTargets()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, location);
        const auto reply = server_.get(path);
        QCOMPARE(reply.status, status);
        QCOMPARE(QString::fromUtf8(reply.location), location);
    }

    void controlRoutesAbsentOutsideTests_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << QByteArray("POST") << QStringLiteral("/__test/sign-in");
        QTest::newRow("fault") << QByteArray("POST") << QStringLiteral("/__test/fault");
        QTest::newRow("lifetime") << QByteArray("POST") << QStringLiteral("/__test/access-token-lifetime");
        QTest::newRow("reset") << QByteArray("POST") << QStringLiteral("/__test/reset");
        QTest::newRow("requests") << QByteArray("GET") << QStringLiteral("/__test/requests");
        QTest::newRow("app redirect") << QByteArray("GET") << QStringLiteral("/__test/app-redirect?to=zarn%3A%2F%2Fx");
    }
    void controlRoutesAbsentOutsideTests()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        if (!plain_) {
            plain_ = std::make_unique<IdentityServerFixture>(IdentityServerFixture::Options{.forTests = false});
            QVERIFY2(plain_->start(), qPrintable(plain_->failure()));
        }
        const QJsonObject body{{"account", "alice"}, {"endpoint", "token"}, {"status", 500}, {"seconds", 1}};
        const auto reply = verb == "GET" ? plain_->get(path) : plain_->post(path, body);
        QCOMPARE(reply.status, 404);
        QCOMPARE(plain_->get("/oidc/.well-known/openid-configuration").status, 200);
    }
};

QTEST_GUILESS_MAIN(IdentityServerTest)
#include "tst_IdentityServer.moc"
