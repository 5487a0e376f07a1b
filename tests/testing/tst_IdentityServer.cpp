// The local identity service, through the fixture the identity tests use:
// discovery, the code flow of its test sign-in, the resource's JWT access
// tokens checked against its key set, refresh-token rotation, faults, request
// counts, the control routes' absence outside tests, the bound on request
// bodies and the one-time code lines it prints.
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityServerFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

using ZarnTest::IdentityServerFixture;

namespace {

// Tokens and key sets carry their bytes in the URL-safe alphabet without padding. Decoding is
// lenient: characters outside the alphabet are skipped instead of reported, so damaged input shows
// up later, as JSON that does not parse or a signature that does not verify.
QByteArray fromBase64Url(const QByteArray& text)
{
    return QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Text that is not a JSON object gives an empty object, so a caller's comparison of a claim fails
// without a separate error path.
QJsonObject decodedPart(const QByteArray& part)
{
    return QJsonDocument::fromJson(fromBase64Url(part)).object();
}

// The free function is a template argument, so the deleter has no state and each OpenSSL type gets
// its own. unique_ptr does not call it for a null pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;

// Builds a verification key from the two public numbers of a key-set entry. The caller owns the
// result, which is null when OpenSSL does not accept the numbers.
PKey rsaPublicKey(const QJsonObject& jwk)
{
    // Both members are unsigned big-endian numbers, the form BN_bin2bn reads. An exponent of
    // "AQAB", for example, decodes to the bytes 01 00 01, which is 65537.
    const QByteArray n = fromBase64Url(jwk.value("n").toString().toLatin1());
    const QByteArray e = fromBase64Url(jwk.value("e").toString().toLatin1());
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> modulus(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), int(n.size()), nullptr));
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> exponent(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), int(e.size()), nullptr));
    // The builder only refers to the pushed numbers until OSSL_PARAM_BLD_to_param() runs, so
    // modulus and exponent have to stay alive up to that call.
    std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
    std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // EVP_PKEY_fromdata() hands over a new key through this raw pointer. It stays unowned until it
    // is wrapped in the PKey at the end.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PKey(key);
}

// `signedPart` is the token's still encoded "header.payload" text and `signature` the decoded
// bytes. OpenSSL's default RSA padding, PKCS#1 v1.5, is the one RS256 uses, so none is set. Both
// calls are compared with 1 because an error can be negative, which would count as true in a plain
// condition.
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

// QtTest runs initTestCase() once, then init() and the test slot anew for each data row. Rows
// therefore share the three services but find server_ freshly reset; the other two are started by
// the first row that needs them and kept for the rest.
class IdentityServerTest : public QObject {
    Q_OBJECT

private:
    // The request counts compared in the tests are absolute numbers, so they hold only because
    // init() resets this service first. Direct calls in a test add to them.
    IdentityServerFixture server_;
    // A second service, started without test mode.
    std::unique_ptr<IdentityServerFixture> plain_;
    // A service that prints the one-time codes it sends.
    std::unique_ptr<IdentityServerFixture> printing_;
    // Bounds each wait on its own, not a whole test: rawExchange() can spend it once on connecting
    // and once more on waiting for the close.
    static constexpr int kAnswerBoundMs = 20000;

    // The claims of `token` once its RS256 signature checks out against a key
    // of the service's key set; an empty object otherwise.
    QJsonObject verifiedClaims(const QString& token, const QByteArray& expectedType = {})
    {
        // An opaque token has no dots and so gives one part, which ends here with an empty object.
        const QList<QByteArray> parts = token.toLatin1().split('.');
        if (parts.size() != 3) return {};
        const QJsonObject header = decodedPart(parts[0]);
        // The check below is fixed to RSA with SHA-256, so a header naming another algorithm is
        // turned away before any key is fetched.
        if (header.value("alg").toString() != "RS256") return {};
        // Passing "at+jwt" keeps an ID token from being accepted as an access token. With no
        // expected type the header's `typ` is not looked at.
        if (!expectedType.isEmpty() && header.value("typ").toString().toLatin1() != expectedType) return {};
        // The key set is fetched again on every call, so each call is one more request to server_,
        // and an answer without a `keys` array ends in the empty object.
        const QJsonArray keys = server_.get("/oidc/jwks").json().value("keys").toArray();
        for (const QJsonValue& key : keys) {
            // Two undefined values compare equal, so a key without a `kid` is tried for a token
            // that has none either.
            if (key["kid"] != header.value("kid")) continue;
            const PKey publicKey = rsaPublicKey(key.toObject());
            // The signature covers the encoded text with its dot, not the decoded JSON, so the
            // first two parts are joined again exactly as they came. The payload is decoded only
            // after the check passes; when it fails, the loop goes on to the next key.
            if (publicKey && rs256Verifies(publicKey.get(), parts[0] + '.' + parts[1], fromBase64Url(parts[2])))
                return decodedPart(parts[1]);
        }
        return {};
    }

    // Always asks server_ for the new tokens. An empty `resource` leaves the parameter out
    // altogether, which is how a test asks for the default audience.
    IdentityServerFixture::Reply refresh(const QString& refreshToken, const QString& resource)
    {
        QList<std::pair<QString, QString>> form{{"grant_type", "refresh_token"},
                                                {"refresh_token", refreshToken},
                                                {"client_id", server_.clientId()}};
        if (!resource.isEmpty()) form.append({"resource", resource});
        return server_.postForm("/oidc/token", form);
    }

    // One request written as is on a connection of its own, and everything
    // that comes back until the service closes the connection (or a note
    // that it did not).
    QByteArray rawExchange(const QByteArray& request)
    {
        // A bare socket lets a test declare a length it never sends or leave a chunked body
        // unfinished, which an HTTP client would not do.
        QTcpSocket socket;
        // QUrl::port() gives -1 for a URL without a port, so this relies on the base URL naming
        // one.
        socket.connectToHost(server_.baseUrl().host(), quint16(server_.baseUrl().port()));
        if (!socket.waitForConnected(kAnswerBoundMs)) return {};
        // The bytes are only queued here; they go out while qWaitFor() below runs the event loop.
        socket.write(request);
        QByteArray received;
        const bool closed = QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            kAnswerBoundMs);
        // Picks up what arrived after the last poll, so a timeout still reports everything
        // received.
        received += socket.readAll();
        // The note goes in front so that a caller's check of the status line fails even if the
        // right answer came but the connection stayed open.
        return closed ? received : "the connection stayed open after: " + received;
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
        // The slash after the issuer matters: without it a sibling path that merely begins with
        // the same text would pass. A missing member reads as an empty string and fails too.
        for (const char* key : {"authorization_endpoint", "token_endpoint", "revocation_endpoint",
                                "userinfo_endpoint", "jwks_uri", "end_session_endpoint"}) {
            QVERIFY2(document.value(key).toString().startsWith(server_.issuer().toString() + '/'), key);
        }
        // The whole array is compared, so offering "plain" next to S256 would fail, while the
        // grant types only have to include the refresh token.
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
        // Everything but the challenge is the same in both rows, so the rows differ only in what
        // they say about it.
        QUrlQuery query{{"client_id", server_.clientId()},
                        {"redirect_uri", server_.redirectUri().toString()},
                        {"response_type", "code"},
                        {"scope", "openid offline_access"},
                        {"state", "s1"},
                        {"prompt", "consent"}};
        // 43 characters is the length of an unpadded base64url SHA-256 digest: 256 bits at 6 a
        // character, rounded up. The "plain" row thus has a challenge of valid length and differs
        // from an S256 request in its method.
        if (withChallenge) query.addQueryItem("code_challenge", QString(43, 'A'));
        if (!challengeMethod.isEmpty()) query.addQueryItem("code_challenge_method", challengeMethod);
        const auto reply = server_.get("/oidc/auth?" + query.toString(QUrl::FullyEncoded));
        // The error goes back to the client's redirect URI: no sign-in starts.
        QVERIFY2(reply.status >= 300 && reply.status < 400, qPrintable(QString::number(reply.status)));
        const QUrl location(QString::fromUtf8(reply.location));
        // The question mark ties the match to the exact redirect URI and requires the error to be
        // in the query, not in a fragment.
        QVERIFY2(location.toString().startsWith(server_.redirectUri().toString() + '?'), reply.location);
        QCOMPARE(QUrlQuery(location).queryItemValue("error"), "invalid_request");
    }

    void signInGivesSignedTokens_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::newRow("default audience") << QString();
        // QtTest calls data functions after initTestCase(), so server_ has been started when its
        // resource is read here.
        QTest::newRow("content resource") << server_.resource();
    }
    void signInGivesSignedTokens()
    {
        QFETCH(QString, resource);
        const auto tokens = server_.signIn("alice", resource);
        QVERIFY2(tokens, qPrintable(server_.failure()));
        QVERIFY(!tokens->refreshToken.isEmpty());
        QCOMPARE(tokens->expiresIn, 3600);

        // A token that does not verify gives empty claims, so the issuer comparison below is also
        // the check of the signature.
        const QJsonObject id = verifiedClaims(tokens->idToken);
        QCOMPARE(id.value("iss").toString(), server_.issuer().toString());
        QCOMPARE(id.value("aud").toString(), server_.clientId());
        QCOMPARE(id.value("sub").toString(), "alice");
        QCOMPARE(id.value("email").toString(), "alice@example.test");

        // The requested resource decides the form of the access token: opaque for the default
        // audience, a signed JWT for the content resource. User info answers 401 to the latter.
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

        // The first refresh spends the sign-in's token and returns its successor, the second
        // spends that one, and the third presents the first again.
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

        // Reuse comes last, so whatever the refusal does to the grant cannot disturb the checks
        // above.
        const auto reused = refresh(tokens->refreshToken, {});
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value("error").toString(), "invalid_grant");
        // The refused refresh counts as well: three calls of refresh() make three, and the sign-in
        // adds nothing.
        QCOMPARE(server_.requestCount("token"), 3);
    }

    void accessTokenLifetimeAppliesToNewTokens()
    {
        QVERIFY2(server_.setAccessTokenLifetime(5), qPrintable(server_.failure()));
        const auto tokens = server_.signIn("alice", server_.resource());
        QVERIFY2(tokens, qPrintable(server_.failure()));
        QCOMPARE(tokens->expiresIn, 5);
        // The lifetime is measured between two claims of the same token, so the test does not
        // depend on the clock of this process.
        const QJsonObject access = verifiedClaims(tokens->accessToken, "at+jwt");
        QCOMPARE(access.value("exp").toInteger() - access.value("iat").toInteger(), 5);
    }

    void faultAnswersItsTimesThenClears()
    {
        // The last argument is how many answers the fault gives: with 2, the first two requests
        // get 503 and the third 200. All three count as requests.
        QVERIFY2(server_.setFault("discovery", 503, 0, 2), qPrintable(server_.failure()));
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 503);
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 503);
        QCOMPARE(server_.get("/oidc/.well-known/openid-configuration").status, 200);
        QCOMPARE(server_.requestCount("discovery"), 3);

        // A fault with its own body, as a token endpoint that refuses the grant.
        const auto tokens = server_.signIn("alice");
        QVERIFY2(tokens, qPrintable(server_.failure()));
        // Set after the sign-in, so the fault's single answer is left for the refresh below.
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

        // An endpoint name the service does not know makes the call itself fail.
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
        // Percent-encoding keeps "&state=s" inside the `to` parameter instead of starting a second
        // one. The upper-case row expects the scheme to be accepted in either case and the address
        // returned exactly as given.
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
        // The fixture hands back the redirect itself instead of following it, so the 302 and its
        // location can be compared.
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
        // One body serves all the POST rows, with members for several of the routes; the GET rows
        // send none.
        const QJsonObject body{{"account", "alice"}, {"endpoint", "token"}, {"status", 500}, {"seconds", 1}};
        const auto reply = verb == "GET" ? plain_->get(path) : plain_->post(path, body);
        QCOMPARE(reply.status, 404);
        // Shows that the service is up and routing, so the 404 belongs to the control route alone.
        QCOMPARE(plain_->get("/oidc/.well-known/openid-configuration").status, 200);
    }

    // A body over 16 KiB is answered 413 in the route's error shape as soon
    // as it is known to be too large, and the connection closes: a declared
    // length is refused before any of the body is sent, a body without one
    // once it passes the bound.
    void oversizedBodiesAreRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("path");
        // -1: chunked, without a length.
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("status");
        // The member of the JSON answer that names the error.
        QTest::addColumn<QString>("errorMember");
        // More header lines, each ending in CRLF.
        QTest::addColumn<QByteArray>("headers");
        const qint64 hundredMB = 100LL * 1024 * 1024;
        const QByteArray none;
        // Nothing of the body is sent, so a service that waited for it would leave the exchange to
        // time out.
        QTest::newRow("API, a declared 100 MB") << QByteArray("/api/experience") << hundredMB << 0 << 413 << "code" << none;
        // The refusal instead of the go-ahead.
        QTest::newRow("API, a declared 100 MB awaiting 100 Continue")
            << QByteArray("/api/experience") << hundredMB << 0 << 413 << "code" << QByteArray("Expect: 100-continue\r\n");
        // 16385 is one byte over the bound of 16 * 1024 = 16384; the last row sends exactly 16384
        // and is accepted.
        QTest::newRow("API, chunks past the bound")
            << QByteArray("/api/experience/verification/verification-code") << qint64(-1) << 16385 << 413 << "code" << none;
        QTest::newRow("control route, a declared 100 MB")
            << QByteArray("/__test/reset") << hundredMB << 0 << 413 << "error" << none;
        QTest::newRow("control route, chunks past the bound")
            << QByteArray("/__test/reset") << qint64(-1) << 16385 << 413 << "error" << none;
        QTest::newRow("OpenID, a declared 100 MB") << QByteArray("/oidc/token") << hundredMB << 0 << 413 << "error" << none;
        QTest::newRow("page, a declared 100 MB")
            << QByteArray("/callback/default") << hundredMB << 0 << 413 << "error" << none;
        QTest::newRow("control route, at the bound")
            << QByteArray("/__test/reset") << qint64(16384) << 16384 << 200 << "" << none;
    }
    void oversizedBodiesAreRefusedUnread()
    {
        QFETCH(QByteArray, path);
        QFETCH(qint64, declared);
        QFETCH(int, sent);
        QFETCH(int, status);
        QFETCH(QString, errorMember);
        QFETCH(QByteArray, headers);
        // A JSON object of exactly `sent` bytes.
        const QByteArray body = sent == 0 ? QByteArray()
                                          : "{\"pad\":\"" + QByteArray(sent - 10, 'x') + "\"}";
        // "Connection: close" makes the accepted request end its connection too, which
        // rawExchange() waits for.
        QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\n" + headers;
        // The chunk size is hexadecimal, 16385 being "4001". No closing zero-length chunk follows,
        // so the body never ends and the refusal has to come from the bytes counted so far.
        if (declared < 0)
            request += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(sent, 16) + "\r\n" + body;
        else
            request += "Content-Length: " + QByteArray::number(declared) + "\r\n\r\n" + body;

        const QByteArray answer = rawExchange(request);
        // Only the first status line counts, so a "100 Continue" sent ahead of the refusal fails
        // the row that asks for it.
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), answer.left(200).constData());
        if (!errorMember.isEmpty()) {
            // The 4 skips the blank line's CRLF CRLF. What follows is parsed as it stands, so the
            // refusal must carry its JSON without chunked framing.
            const QJsonObject error = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
            QVERIFY2(error.value(errorMember).isString(), answer.constData());
        }
        QCOMPARE(server_.get("/oidc/jwks").status, 200);
    }

    // The line printed for a code shows an identifier's control, separator and
    // reordering characters as escapes: nothing the request sent reaches the
    // terminal raw.
    void codeLinesEscapeControlCharacters_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        // "alice" keeps its first and last letter; the two-letter "al" in other rows is shown
        // whole.
        QTest::newRow("plain address") << "email" << "alice@example.test" << "a***e@example.test";
        QTest::newRow("window title") << "email" << "al@x\x1b]0;owned\x07.test" << "al@x\\x1b]0;owned\\x07.test";
        QTest::newRow("a fake line") << "email" << "al@x\r\nCode for bob: 000000\n.test"
                                     << "al@x\\x0d\\x0aCode for bob: 000000\\x0a.test";
        // Masking works on the 11 characters before escaping: the first three stay, six become
        // stars and the last two stay. U+009B counts as one of the three although its escape takes
        // four.
        QTest::newRow("C1 control sequence") << "phone" << QStringLiteral(u"\u009b2J15550100") << "\\x9b2J******00";
        QTest::newRow("reordering and separators")
            << "email" << QStringLiteral(u"al@\u202eexample\u2028\u200f.test") << "al@\\u202eexample\\u2028\\u200f.test";
        // A backslash that was sent is doubled, so it cannot be mistaken for the start of an
        // escape.
        QTest::newRow("delete and backslash") << "email" << "al@a\x7f\\b.test" << "al@a\\x7f\\\\b.test";
    }
    void codeLinesEscapeControlCharacters()
    {
        QFETCH(QString, type);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        if (!printing_) {
            printing_ = std::make_unique<IdentityServerFixture>(IdentityServerFixture::Options{.printCodes = true});
            QVERIFY2(printing_->start(), qPrintable(printing_->failure()));
        }
        // init() resets only server_, so this service needs a reset of its own for each row.
        QVERIFY2(printing_->reset(), qPrintable(printing_->failure()));
        const auto tokens = printing_->signIn("alice");
        QVERIFY2(tokens, qPrintable(printing_->failure()));
        const QJsonObject identifier{{"type", type}, {"value", value}};
        const auto reply = printing_->post("/api/verifications/verification-code", {{"identifier", identifier}},
                                           {{"Authorization", "Bearer " + tokens->accessToken.toLatin1()}});
        QCOMPARE(reply.status, 201);
        // The code is looked up by the value as sent, not by its masked and escaped form.
        const QString code = printing_->lastSentCode(value);
        QCOMPARE(code.size(), 6);

        const QByteArray line = "Code for " + shown.toUtf8() + ": " + code.toLatin1() + '\n';
        // The service's output arrives through its own stream, possibly after the HTTP answer, so
        // the check is repeated until the line appears.
        QTRY_VERIFY2_WITH_TIMEOUT(printing_->standardError().contains(line), printing_->standardError().constData(),
                                  kAnswerBoundMs);
        // The output is decoded before the check because the bytes 0x80 to 0x9f are ordinary parts
        // of longer UTF-8 sequences; only as characters are they controls.
        for (const QChar c : QString::fromUtf8(printing_->standardError())) {
            const char16_t u = c.unicode();
            // The newline that ends each line is the one control character allowed. The upper
            // ranges hold the line and paragraph separators, the direction controls and the
            // zero-width characters.
            const bool raw = (u < 0x20 && u != u'\n') || (u >= 0x7f && u <= 0x9f) || (u >= 0x2028 && u <= 0x202e) ||
                             (u >= 0x200b && u <= 0x200f);
            QVERIFY2(!raw, qPrintable(QStringLiteral("U+%1 printed raw").arg(int(u), 4, 16, QLatin1Char('0'))));
        }
    }
};

ZARN_TEST_GUILESS_MAIN(IdentityServerTest)
#include "tst_IdentityServer.moc"
