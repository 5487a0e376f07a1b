// Sign-in attempts, the redirect capture, the ID-token verification and
// sign-out of the identity client, against the local identity service.
#include "ZarnKit/Auth/Logto/LogtoAuthSession.h"
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/BuildSettings.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/NotificationCenter.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QNetworkCookieJar>
#include <QUrlQuery>

#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
namespace Types = ZarnKit::LogtoClientErrorTypes;
using LogtoCore::CallbackVerificationError;
using LogtoCore::IdTokenVerificationError;

namespace {

// Takes the redirects offered to it, or none.
class RecordingPlugin : public LogtoSocialPlugin {
public:
    // The answer is fixed for the plugin's whole life, so a test can line up decliners and takers
    // in a known order.
    explicit RecordingPlugin(bool accepts) : accepts_(accepts) {}
    bool handle(const QUrl& url) override
    {
        // Recorded before answering, so a plugin that declines still shows that it was asked.
        offered.append(url);
        return accepts_;
    }
    QList<QUrl> offered;

private:
    bool accepts_;
};

// Stands in for the desktop's handler of the program's scheme.
class SchemeHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Builds the service's configuration by hand, with no discovery request. The issuer text goes in
// unchecked, which lets browserSignInIsRefused obtain endpoints that are no address.
LogtoCore::OidcConfigResponse documentAt(const QString& issuer)
{
    return {.authorizationEndpoint = issuer + "/auth", .tokenEndpoint = issuer + "/token", .issuer = issuer};
}

}  // namespace

// Must stand outside every namespace and before the data functions below, which carry this enum
// through a QVariant column and QFETCH.
Q_DECLARE_METATYPE(ZarnKit::LogtoCore::CallbackVerificationError::Kind)

class LogtoSignInTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test runs none of the test functions, so they can rely on a
        // running service.
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        // From here on, anything in this process that opens a zarn address through
        // QDesktopServices lands in desktop_. An empty list there therefore proves that nothing
        // was handed to the desktop.
        QDesktopServices::setUrlHandler("zarn", &desktop_, "open");
        handlePosts_ = 0;
        Platform::NotificationCenter::defaultCenter().addObserver(
            LogtoClient::kHandleNotification, this, [this](const Platform::Notification&) { ++handlePosts_; });
    }

    // Qt Test calls this before each test function and also before each data row, so the exact
    // request counts below apply to one row alone and no row finds another's tokens in the
    // keychain.
    void init()
    {
        QVERIFY(server_.reset());
        keychain().removeAll();
    }

    void cleanupTestCase()
    {
        // Unregistered while desktop_ still exists; the handler table would otherwise keep a
        // pointer to an object that dies with this test.
        QDesktopServices::unsetUrlHandler("zarn");
        keychain().removeAll();
    }

    // Needs no network. Both sessions are built from equal inputs, so any difference between them
    // can only come from what each one generates for itself.
    void authorizationRequest()
    {
        const LogtoConfig config(server_.baseUrl().toString(), "client-1", {"email"}, {"https://a.test", "https://b.test"});
        const LogtoAuthSession first(HTTPSession::shared(), config, documentAt("https://id.test/oidc"),
                                     QUrl("zarn://callback"));
        const LogtoAuthSession second(HTTPSession::shared(), config, documentAt("https://id.test/oidc"),
                                      QUrl("zarn://callback"));

        const QUrl uri = first.signInUri();
        QCOMPARE(uri.toString(QUrl::RemoveQuery), QStringLiteral("https://id.test/oidc/auth"));
        const QUrlQuery query(uri);
        // Returns every value of the name, so comparing with a one-element list also proves that
        // the parameter occurs exactly once.
        const auto item = [&](const QString& name) { return query.allQueryItemValues(name, QUrl::FullyDecoded); };
        QCOMPARE(item("client_id"), QStringList{"client-1"});
        QCOMPARE(item("redirect_uri"), QStringList{"zarn://callback"});
        QCOMPARE(item("code_challenge_method"), QStringList{"S256"});
        QCOMPARE(item("response_type"), QStringList{"code"});
        QCOMPARE(item("prompt"), QStringList{"consent"});
        QCOMPARE(item("state"), QStringList{first.state()});
        // Each resource is a query item of its own, in the order of the configuration, whereas the
        // scopes share one item separated by spaces.
        QCOMPARE(item("resource"), (QStringList{"https://a.test", "https://b.test"}));
        QCOMPARE(item("scope").value(0).split(' '), config.scopes());
        // Recomputes the S256 challenge independently: SHA-256 gives 32 bytes, which Base64 writes
        // as 44 characters ending in one "="; without the padding 43 remain.
        const QByteArray challenge = QCryptographicHash::hash(first.codeVerifier().toLatin1(), QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QCOMPARE(item("code_challenge"), QStringList{QString::fromLatin1(challenge)});
        QCOMPARE(first.codeChallenge(), QString::fromLatin1(challenge));

        // RFC 7636: 43 to 128 unreserved characters.
        static const QRegularExpression verifier("^[A-Za-z0-9._~-]{43,128}$");
        QVERIFY(verifier.match(first.codeVerifier()).hasMatch());
        // 43 characters is the length of 32 bytes in unpadded Base64URL.
        QVERIFY(first.state().size() >= 43);
        QVERIFY(first.state() != second.state());
        QVERIFY(first.codeVerifier() != second.codeVerifier());
        QVERIFY(first.codeChallenge() != second.codeChallenge());
    }

    // The whole code flow as the sign-in manager will drive it: the sign-in
    // start leaves the service's cookie in the process's cookie jar, the test
    // completes the login in its place, the resume walks to the callback.
    void authorizationCodeFlow()
    {
        LogtoClient client(config());
        const auto session = Platform::waitFor(client.initiateSignIn(server_.redirectUri().toString()));
        QCOMPARE(server_.requestCount("authorization"), 1);

        QString interaction;
        // The jar is asked with the service's base address, so a cookie limited to a deeper path
        // would not be found and the check below would fail.
        for (const QNetworkCookie& cookie : HTTPSession::shared().manager()->cookieJar()->cookiesForUrl(server_.baseUrl()))
            if (cookie.name() == "zarn_interaction") interaction = QString::fromUtf8(cookie.value());
        QVERIFY(!interaction.isEmpty());
        // The REST session is the same jar: the service sees the cookie on its API paths.
        const HTTPResponse echoed = Platform::waitFor(HTTPSession::signIn().send(
            {.url = RequestURL(server_.baseUrl().toString() + "/__test/interaction"), .validate = false}));
        QCOMPARE(Platform::Json::parseObject(echoed.body).value("interaction").toString(), interaction);

        // Takes the place of the login page: it ties the account alice to this interaction, and
        // the answer names the address at which the flow resumes.
        const auto completed = server_.post("/__test/complete-interaction", {{"interaction", interaction}, {"account", "alice"}});
        QCOMPARE(completed.status, 200);
        // The session follows the redirects from here, so resumed.url is the last address reached
        // and not the one requested.
        const HTTPResponse resumed = Platform::waitFor(HTTPSession::signIn().send(
            {.url = RequestURL(completed.json().value("redirectTo").toString()), .validate = false}));
        QCOMPARE(resumed.statusCode, 200);
        // Compared without the query because the code and state differ on each run; they are
        // checked separately below.
        QCOMPARE(resumed.url.toString(QUrl::RemoveQuery), server_.redirectUri().toString());
        const QUrlQuery callback(resumed.url);
        QVERIFY(!callback.queryItemValue("code").isEmpty());
        QCOMPARE(callback.queryItemValue("state", QUrl::FullyDecoded), session->state());

        // The session that started the attempt must also take the callback, since it holds the
        // state to compare and the verifier that belongs to the challenge sent earlier.
        const LogtoCore::TokenResponse tokens = Platform::waitFor(session->handleCallback(resumed.url));
        QVERIFY(tokens.idToken);
        QVERIFY(tokens.refreshToken);
        QVERIFY(!tokens.accessToken.isEmpty());
        const LogtoCore::JwkSet keys = Platform::waitFor(client.loadJwkSet());
        client.verifyIdToken(*tokens.idToken, session->oidcConfig(), keys);
        QCOMPARE(LogtoCore::decodeIdToken(*tokens.idToken).sub, QStringLiteral("alice"));

        // A code is good once.
        const auto again = failureOf<LogtoError<Types::SignIn>>(session->handleCallback(resumed.url));
        // The same address still matches the session, so the callback checks pass a second time.
        // The refusal comes from the token exchange, as the type and the inner ResponseError show.
        QCOMPARE(again.type(), Types::SignIn::unableToFetchToken);
        QVERIFY(dynamic_cast<const LogtoCore::ResponseError*>(again.innerError().get()));
    }

    // Only the exact scheme text is caught, and nothing caught leaves the process.
    void redirectToTheProgramIsAnsweredInProcess_data()
    {
        // The location stays text because QUrl lower-cases the scheme when it parses, and the two
        // rows would then no longer differ in it.
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("caught");
        QTest::newRow("zarn with code") << "zarn://callback?code=x&state=s" << true;
        QTest::newRow("upper-case scheme") << "ZARN://callback?code=x" << false;
    }

    void redirectToTheProgramIsAnsweredInProcess()
    {
        QFETCH(QString, location);
        QFETCH(bool, caught);
        // The counter is not cleared between tests, so only the difference across this row means
        // anything.
        const int postsBefore = handlePosts_;
        const QString address = server_.baseUrl().toString() + "/__test/app-redirect?to=" +
                                QString::fromLatin1(QUrl::toPercentEncoding(location));
        auto sending = HTTPSession::signIn().send({.url = RequestURL(address), .validate = false});
        if (caught) {
            // A caught redirect ends as an ordinary response with status 418, whose address is the
            // redirect itself and whose body and headers are empty. Callers therefore read the
            // code from the response's address.
            const HTTPResponse response = Platform::waitFor(std::move(sending));
            QCOMPARE(response.statusCode, 418);
            QCOMPARE(response.url, QUrl(location));
            QVERIFY(response.body.isEmpty());
            QVERIFY(response.headers.isEmpty());
        } else {
            // A scheme text that is not caught gives no response at all: the request fails as a
            // transport error.
            const auto error = failureOf<HTTPError>(std::move(sending));
            QCOMPARE(error.kind(), HTTPError::Kind::transport);
        }
        // Shows that the service did serve the redirect, so the checks below do not pass merely
        // because nothing happened.
        QCOMPARE(server_.requestCount("app_redirect"), 1);
        // Gives queued calls a chance to arrive before the test concludes that none were made.
        QCoreApplication::processEvents();
        QCOMPARE(desktop_.opened, QList<QUrl>());
        QCOMPARE(handlePosts_, postsBefore);
    }

    // The error row has the right state but no code, so its errorItemFound, and not missingCode,
    // also fixes that an error item is reported ahead of a missing code.
    void callbackThatDoesNotAnswerTheAttempt_data()
    {
        QTest::addColumn<QString>("callback");  // "STATE" stands for the session's state
        QTest::addColumn<CallbackVerificationError::Kind>("kind");
        QTest::newRow("another state") << "/callback/default?code=c&state=other" << CallbackVerificationError::Kind::stateMismatch;
        QTest::newRow("no state") << "/callback/default?code=c" << CallbackVerificationError::Kind::stateMismatch;
        QTest::newRow("error item") << "/callback/default?error=access_denied&state=STATE"
                                    << CallbackVerificationError::Kind::errorItemFound;
        QTest::newRow("other path") << "/callback/other?code=c&state=STATE" << CallbackVerificationError::Kind::redirectUriMismatch;
        QTest::newRow("no code") << "/callback/default?state=STATE" << CallbackVerificationError::Kind::missingCode;
        QTest::newRow("state twice") << "/callback/default?code=c&state=STATE&state=STATE"
                                     << CallbackVerificationError::Kind::unableToParseQuery;
        QTest::newRow("another issuer") << "/callback/default?code=c&state=STATE&iss=https%3A%2F%2Fevil.test"
                                        << CallbackVerificationError::Kind::issuerMismatch;
    }

    void callbackThatDoesNotAnswerTheAttempt()
    {
        QFETCH(QString, callback);
        QFETCH(CallbackVerificationError::Kind, kind);
        LogtoClient client(config());
        const auto session = Platform::waitFor(client.initiateSignIn(server_.redirectUri().toString()));
        // Replaces every occurrence, so the "state twice" row gets the right value both times. The
        // match is case-sensitive and leaves the parameter name "state" alone.
        const QUrl url(server_.baseUrl().toString() + callback.replace("STATE", session->state()));
        const auto error = failureOf<LogtoError<Types::SignIn>>(session->handleCallback(url));
        QCOMPARE(error.type(), Types::SignIn::unexpectedSignInCallback);
        const auto* cause = dynamic_cast<const CallbackVerificationError*>(error.innerError().get());
        QVERIFY(cause);
        QCOMPARE(cause->kind(), kind);
        // A callback that fails the checks is refused before its code is sent to the service.
        QCOMPARE(server_.requestCount("token"), 0);
    }

    // The rows fail in different ways: "callback/default" is a valid relative address for QUrl and
    // lacks only the scheme, while the unclosed bracket makes the last one invalid altogether.
    void redirectTextThatIsNotAnAddress_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("empty") << "";
        QTest::newRow("no scheme") << "callback/default";
        QTest::newRow("broken host") << "http://[::1/callback";
    }

    void redirectTextThatIsNotAnAddress()
    {
        QFETCH(QString, redirect);
        LogtoClient client(config());
        const auto error = failureOf<LogtoError<Types::SignIn>>(client.initiateSignIn(redirect));
        QCOMPARE(error.type(), Types::SignIn::unableToConstructRedirectUri);
        QVERIFY(!error.innerError());
        const auto browser = failureOf<LogtoError<Types::SignIn>>(client.signInWithBrowser(redirect));
        QCOMPARE(browser.type(), Types::SignIn::unableToConstructRedirectUri);
        // The redirect text is checked before anything is fetched, so a bad one costs not even the
        // discovery request.
        QCOMPARE(server_.requestCount("discovery"), 0);
        QCOMPARE(server_.requestCount("authorization"), 0);
    }

    void browserSignInIsRefused()
    {
        LogtoClient client(config());
        // Taken before the attempt, to show that a refused browser sign-in leaves the credential
        // store's generation where it was.
        const quint64 generation = client.credentialStore().generation();
        const auto error = failureOf<BrowserSignInUnsupportedError>(client.signInWithBrowser(server_.redirectUri().toString()));
        QCOMPARE(error.describe(), QStringLiteral("LogtoAuthSession does not support macOS currently."));
        QCOMPARE(client.credentialStore().generation(), generation);
        QCOMPARE(server_.requestCount("authorization"), 0);

        // From here the local name config hides the static function config(), so the client above
        // has to be built first.
        const LogtoConfig config(server_.baseUrl().toString(), "client-1");
        // The authorization endpoint becomes "not an address/auth", so the failure appears only
        // when start() builds the sign-in address, and the cause is kept as the inner error.
        LogtoAuthSession broken(HTTPSession::shared(), config, documentAt("not an address"), QUrl("zarn://callback"));
        const auto construction = failureOf<LogtoError<Types::SignIn>>(broken.start());
        QCOMPARE(construction.type(), Types::SignIn::unableToConstructAuthUri);
        QVERIFY(dynamic_cast<const UrlConstructionError*>(construction.innerError().get()));
    }

    // The first two columns are names looked up in the minted JSON, not tokens or keys themselves.
    // The third is the expected Kind as an int, so that -1 can stand beside the enum's values.
    void idTokenVerification_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("keySet");
        QTest::addColumn<int>("refusal");  // -1: accepted
        using K = IdTokenVerificationError::Kind;
        // The tag joins both names, as in "rs256 / main", because one token occurs with several
        // key sets and each row needs a tag of its own.
        const auto row = [](const char* token, const char* keySet, int refusal) {
            QTest::newRow(QByteArray(token) + " / " + keySet) << QString::fromLatin1(token) << QString::fromLatin1(keySet)
                                                              << refusal;
        };
        row("rs256", "main", -1);
        row("ps256", "main", -1);
        row("es256", "main", -1);
        row("es384", "main", -1);
        row("audienceList", "main", -1);
        row("iatWithinAllowance", "main", -1);
        // The same token is refused with the set "main" further down, so the outcome depends on
        // the key set as well as on the token.
        row("noKid", "single", -1);
        row("rotatedNew", "rotated", -1);
        row("rs256", "rotated", int(K::noMatchingKey));  // the old key is no longer served
        row("rotatedNew", "main", int(K::noMatchingKey));
        row("noKid", "main", int(K::noMatchingKey));
        row("wrongIssuer", "main", int(K::issuerMismatch));
        row("wrongAudience", "main", int(K::audienceMismatch));
        // An authorized party that does not fit is reported under the same kind as a wrong
        // audience.
        row("foreignAuthorizedParty", "main", int(K::audienceMismatch));
        row("expired", "main", int(K::expired));
        // The expiry bound is exclusive: a token whose expiry equals the current time is already
        // refused.
        row("expiresNow", "main", int(K::expired));
        row("issuedInFuture", "main", int(K::issuedInFuture));
        row("missingExpiry", "main", int(K::malformed));
        row("algNone", "main", int(K::unsupportedAlgorithm));
        // Refused for its algorithm and not for its signature. An HMAC keyed with public key text
        // could be computed by anyone who has that key, so the algorithm named in the token must
        // not decide how it is checked.
        row("hs256WithPublicKey", "main", int(K::unsupportedAlgorithm));
        row("otherKey", "main", int(K::invalidSignature));
        row("alteredClaims", "main", int(K::invalidSignature));
        row("unknownKid", "main", int(K::noMatchingKey));
        // Reported as a missing key and not as a bad signature: a key has to suit the token's
        // algorithm before it is tried.
        row("ecAlgorithmOnRsaKey", "main", int(K::noMatchingKey));
        row("truncated", "main", int(K::invalidSignature));
        row("notJws", "main", int(K::malformed));
    }

    void idTokenVerification()
    {
        QFETCH(QString, token);
        QFETCH(QString, keySet);
        QFETCH(int, refusal);
        // Minted once and kept for all rows. The same issuer, client and time go into minting and
        // into checking, so the results do not depend on the real clock. A failed minting leaves
        // the object empty, and the next row tries again.
        if (minted_.isEmpty()) minted_ = server_.mintIdTokens(kIssuer, kClientId, kNow);
        QVERIFY2(!minted_.isEmpty(), qPrintable(server_.failure()));
        const QString text = minted_.value("tokens").toObject().value(token).toString();
        // Catches a misspelt row name: a missing entry reads as empty text, which could otherwise
        // pass for one of the expected refusals.
        QVERIFY(!text.isEmpty());
        const auto keys = LogtoCore::JwkSet::fromJson(
            Platform::Json::Reader(minted_.value("keySets").toObject().value(keySet).toObject()));
        try {
            LogtoCore::verifyIdToken(text, kIssuer, kClientId, keys, kNow);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here,
            // with -1 against its kind.
            QCOMPARE(-1, refusal);
        } catch (const IdTokenVerificationError& error) {
            // For an accepted row the expected value is -1, so a refusal fails here and the output
            // shows its kind. Exceptions of other types are not caught and fail the test as well.
            QCOMPARE(int(error.kind()), refusal);
        }
    }

    void userInfoAndKeySet()
    {
        LogtoClient client(config());
        signIn(client);
        const LogtoCore::UserInfoResponse info = Platform::waitFor(client.fetchUserInfo());
        QCOMPARE(info.sub, QStringLiteral("alice"));
        QCOMPARE(info.email, std::optional(QStringLiteral("alice@example.test")));
        QCOMPARE(info.phoneNumberVerified, std::optional(true));
        QCOMPARE(server_.requestCount("userinfo"), 1);
        // The stored access token was used as it was, with no refresh before the request.
        QCOMPARE(server_.requestCount("token"), 0);

        // Never kept: a rotated key is seen at the next call.
        Platform::waitFor(client.loadJwkSet());
        Platform::waitFor(client.loadJwkSet());
        QCOMPARE(server_.requestCount("jwks"), 2);
        // The fault is set after two good loads; an error now shows that no earlier key set is
        // used as a fallback.
        QVERIFY(server_.setFault("jwks", 404));
        const auto error = failureOf<LogtoError<Types::JwkSet>>(client.loadJwkSet());
        QCOMPARE(error.type(), Types::JwkSet::unableToFetchJwkSet);
        QVERIFY(server_.setFault("userinfo", 401));
        QCOMPARE(failureOf<LogtoError<Types::UserInfo>>(client.fetchUserInfo()).type(),
                 Types::UserInfo::unableToFetchUserInfo);
    }

    void signOutRevokesTheRefreshToken()
    {
        LogtoClient client(config());
        // Keeps a copy of the tokens from before the sign-out, so the revoked refresh token can
        // still be presented below.
        const auto tokens = signIn(client);
        const quint64 generation = client.credentialStore().generation();
        // signOut() yields an optional error, so an empty result means success.
        QVERIFY(!Platform::waitFor(client.signOut()));
        QVERIFY(!client.isAuthenticated());
        QCOMPARE(client.credentialStore().generation(), generation + 1);
        QCOMPARE(server_.requestCount("revocation"), 1);
        // Goes to the service directly and past the client, since only the service can show that
        // the token was really revoked and not just forgotten locally.
        const auto refused = server_.postForm("/oidc/token", {{"grant_type", "refresh_token"},
                                                              {"client_id", server_.clientId()},
                                                              {"refresh_token", tokens.refreshToken}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json().value("error").toString(), QStringLiteral("invalid_grant"));

        // Signed out already: nothing to revoke, nothing sent.
        QVERIFY(!Platform::waitFor(client.signOut()));
        // Every sign-out advances the generation, even one that finds nothing stored: from 5, the
        // first gives 6 and the second 7, while the revocation count stays at 1.
        QCOMPARE(client.credentialStore().generation(), generation + 2);
        QCOMPARE(server_.requestCount("revocation"), 1);
    }

    void signOutWithTheServiceStopped()
    {
        // A service of its own, so that stopping it does not take server_ away from the tests that
        // follow.
        IdentityServerFixture stopped;
        QVERIFY2(stopped.start(), qPrintable(stopped.failure()));
        LogtoClient client(LogtoConfig(stopped.baseUrl().toString(), stopped.clientId(), {}, {stopped.resource()}));
        const auto tokens = stopped.signIn("alice");
        QVERIFY(tokens);
        storeTokens(client, *tokens);
        // Stopped only after the tokens are stored, so the client has something to revoke and the
        // revocation request is what fails.
        stopped.stop();

        const auto result = Platform::waitFor(client.signOut());
        QVERIFY(result);
        // The failed revocation is reported, yet the local sign-out is still carried out: the
        // checks below find no credentials left in the client.
        QCOMPARE(result->type(), Types::SignOut::unableToRevokeToken);
        QVERIFY(result->innerError());
        QVERIFY(!client.isAuthenticated());
        QVERIFY(!client.refreshToken());
        // A keyring slower than the client's time-out gets the removals once it answers.
        QTRY_COMPARE_WITH_TIMEOUT(keychain().getString(LogtoCredentialStore::kIdTokenKey), std::nullopt, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(keychain().getString(LogtoCredentialStore::kRefreshTokenKey), std::nullopt, 10000);
    }

    void redirectRouting_data()
    {
        // A QVariant column, so that a row can also carry an object of the wrong type.
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<int>("offers");
        const QUrl url("zarn://callback?code=x");
        QTest::newRow("no id") << QVariant::fromValue(LogtoClient::NotificationObject{std::nullopt, url}) << 1;
        QTest::newRow("this client") << QVariant::fromValue(LogtoClient::NotificationObject{kAppId, url}) << 1;
        // A notification that names another client is not offered to any plugin here, whereas one
        // without an id is open to every client.
        QTest::newRow("another client") << QVariant::fromValue(LogtoClient::NotificationObject{"someoneelse0000000000", url})
                                        << 0;
        QTest::newRow("not a notification object") << QVariant(url) << 0;
    }

    void redirectRouting()
    {
        QFETCH(QVariant, object);
        QFETCH(int, offers);
        const auto declining = std::make_shared<RecordingPlugin>(false);
        const auto accepting = std::make_shared<RecordingPlugin>(true);
        const auto last = std::make_shared<RecordingPlugin>(true);
        // The order of the plugin list is the order of asking, so the decliner comes first to show
        // that the search goes on past a refusal.
        LogtoClient client(LogtoConfig(server_.baseUrl().toString(), kAppId), HTTPSession::shared(), {},
                           {declining, accepting, last});
        Platform::NotificationCenter::defaultCenter().post(LogtoClient::kHandleNotification, {}, object);
        // Read straight after post() with no event loop in between, so this also requires delivery
        // to be synchronous.
        QCOMPARE(declining->offered.size(), offers);
        QCOMPARE(accepting->offered.size(), offers);
        QCOMPARE(last->offered.size(), 0);  // the first that takes it ends the search
        if (offers) QCOMPARE(accepting->offered.first(), QUrl("zarn://callback?code=x"));
    }

    void handleReachesEveryClientAndOutlivesNone()
    {
        // Both clients share one plugin, so an offer made on behalf of the destroyed client would
        // show up as a second entry in the list.
        const auto plugin = std::make_shared<RecordingPlugin>(false);
        {
            LogtoClient gone(LogtoConfig(server_.baseUrl().toString(), kAppId), HTTPSession::shared(), {}, {plugin});
        }
        LogtoClient client(LogtoConfig(server_.baseUrl().toString(), kAppId), HTTPSession::shared(), {}, {plugin});
        LogtoClient::handle(std::nullopt, QUrl("zarn://a"));
        QCOMPARE(plugin->offered, QList<QUrl>{QUrl("zarn://a")});
        // The only plugin declines, and the client's own handle() passes that on as false.
        QVERIFY(!client.handle(QUrl("zarn://b")));
    }

    // Last: the sign-in address went to the log without its query.
    void signInAddressIsLoggedWithoutItsQuery()
    {
        LogtoClient client(config());
        const auto session = Platform::waitFor(client.initiateSignIn(server_.redirectUri().toString()));
        // Log records may still be waiting to be written, so they are flushed before the file is
        // read.
        Platform::LogRegistry::shared().flush();
        const QString log = environment_.zarnLog();
        // This must come before the negative check: on an empty log, the absence of "/auth?" would
        // prove nothing.
        QVERIFY(log.contains("Sign in uri: " + server_.issuer().toString() + "/auth"));
        QVERIFY(!log.contains(server_.issuer().toString() + "/auth?"));
        const QString logs = QProcessEnvironment::systemEnvironment().value("XDG_DATA_HOME");
        // Looks beyond the one log to the files under the data directory, for the values
        // themselves, so a leak in another form than the address is found too.
        QCOMPARE(filesContaining(logs, {session->state().toUtf8(), session->codeChallenge().toUtf8()}), QStringList());
    }

private:
    static inline const QString kIssuer = QStringLiteral("https://id.test/oidc");
    static inline const QString kClientId = QStringLiteral("zarnverifyclient00001");
    static inline const QString kAppId = QStringLiteral("zarnroutingclient0001");
    static constexpr qint64 kNow = 1'900'000'000;

    static LogtoConfig config() { return identityClientConfig(); }
    static Platform::Keychain keychain() { return identityClientKeychain(); }
    IdentityServerFixture::Tokens signIn(LogtoClient& client) { return signInAlice(server_, client); }

    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the service fixture is built and outlasts it.
    TestEnvironment environment_;
    IdentityServerFixture server_;
    SchemeHandler desktop_;
    int handlePosts_ = 0;
    // The minted tokens and key sets, filled by the first row of idTokenVerification. init() does
    // not clear them, although it resets the service before each row.
    QJsonObject minted_;
};

// The moc file has to be included after this, because classes with Q_OBJECT are defined in this
// source file and not in a header.
ZARN_TEST_GUILESS_MAIN(LogtoSignInTest)
#include "tst_LogtoSignIn.moc"
