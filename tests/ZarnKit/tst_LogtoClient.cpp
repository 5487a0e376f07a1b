// The identity client against the local identity service.
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "ZarnKit/AppConfig.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/BuildSettings.h"
#include "Platform/Log/LogRegistry.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestAwait.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTcpServer>

#include <vector>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
namespace Types = ZarnKit::LogtoClientErrorTypes;

namespace {

// Decodes the middle part of a JWT without checking the signature, so a case can compare single
// claims. A string that does not split into exactly three parts at the dots gives an empty object,
// and so does a payload that is not a JSON object; looking up a claim then yields an undefined
// value instead of reading past the list.
QJsonObject payloadOf(const QString& jwt)
{
    const QStringList parts = jwt.split('.');
    if (parts.size() != 3) return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and the cases share one service,
// one keychain, one log capture and one hand-moved clock. Each case builds its own client, usually
// signs in through signIn(), moves now_ instead of waiting, and then compares tokens, request
// counts, stored credentials and log lines. Tokens passed to remember() pile up across the cases
// for noTokenIsLogged(), which therefore has to stay the last slot.
class LogtoClientTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once; if a check fails here, Qt Test skips the cases. The service is started and made
    // the application's before setup() runs, and the default keychain backend is switched only
    // after setup().
    void initTestCase()
    {
        // The application's own keychain items stay in memory; the client's go
        // to the session's Secret Service.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        QVERIFY2(server_.start(), qPrintable(server_.failure()));
        server_.useForApplication();
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
        log_ = LogCapture::install();
    }

    // Runs before each case and before each row of a data-driven one. The cases compare exact
    // request and log counts and expect to begin signed out, so leftovers from the case before
    // would break them.
    void init()
    {
        QVERIFY(server_.reset());
        keychain().removeAll();
        // The service's time: ID tokens that come with a refresh are checked against it.
        now_ = double(QDateTime::currentSecsSinceEpoch());
        log_->clear();
    }

    // The client's items live in the session's Secret Service and would outlast the process, so
    // they are removed after the last case too.
    void cleanupTestCase() { keychain().removeAll(); }

    void discoveryIsFetchedOnceAndKept()
    {
        LogtoClient client(config());
        QVERIFY(!client.oidcConfig());
        const auto document = Platform::waitFor(client.resolveOidcConfig());
        QCOMPARE(document.issuer, server_.issuer().toString());
        QCOMPARE(document.tokenEndpoint, server_.issuer().toString() + "/token");
        QCOMPARE(Platform::waitFor(client.resolveOidcConfig()), document);
        QCOMPARE(client.oidcConfig(), std::optional(document));
        // Both calls together made one request, so the second was answered from the kept document.
        QCOMPARE(server_.requestCount("discovery"), 1);
    }

    // The fault applies to one request only: the first attempt gets the 404, the second reaches
    // the service normally. Two counted requests show that the failure was not remembered as a
    // result.
    void failedDiscoveryIsNotKept()
    {
        QVERIFY(server_.setFault("discovery", 404, 0, 1));
        LogtoClient client(config());
        try {
            Platform::waitFor(client.resolveOidcConfig());
            QFAIL("discovery succeeded");
        } catch (const LogtoError<Types::OidcConfig>& error) {
            QCOMPARE(error.type(), Types::OidcConfig::unableToFetchOidcConfig);
            // The cast gives null when the cause is of another type, so it is checked before the
            // status code is read.
            const auto* cause = dynamic_cast<const LogtoCore::ResponseError*>(error.innerError().get());
            QVERIFY(cause);
            QCOMPARE(cause->statusCode(), 404);
        }
        QVERIFY(!client.oidcConfig());
        Platform::waitFor(client.resolveOidcConfig());
        QCOMPARE(server_.requestCount("discovery"), 2);
    }

    // There is no safety margin: a token is good until the second it expires.
    void cachedTokenUntilItsExpiry_data()
    {
        QTest::addColumn<double>("secondsAfterSignIn");
        // Counted from the end of the sign-in, so 0 means the cached token was returned and 1
        // means one refresh.
        QTest::addColumn<int>("tokenRequests");
        // The sign-in's token lives 3600 seconds. At 3599 it has one second left and is still
        // used; at exactly 3600 it already counts as expired.
        QTest::newRow("a second before expiry") << 3599.0 << 0;
        QTest::newRow("at expiry") << 3600.0 << 1;
        QTest::newRow("after expiry") << 3700.5 << 1;
    }

    void cachedTokenUntilItsExpiry()
    {
        QFETCH(double, secondsAfterSignIn);
        QFETCH(int, tokenRequests);
        // The client gets the test's clock, so moving now_ after the sign-in ages the token
        // without a wait.
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        now_ += secondsAfterSignIn;
        const QString token = Platform::waitFor(client.getAccessToken());
        QCOMPARE(server_.requestCount("token"), tokenRequests);
        // One comparison covers both outcomes: without a request the token must be the sign-in's,
        // with one it must be a different token.
        QCOMPARE(token == tokens.accessToken, tokenRequests == 0);
        remember(token);
    }

    // Ten calls are started before the first is awaited. The first finds the token expired and
    // starts the refresh; the other nine find it running and take its result.
    void concurrentRequestsShareOneRefresh()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        now_ += 3600;
        std::vector<QCoro::Task<QString>> requests;
        for (int i = 0; i < 10; ++i) requests.push_back(client.getAccessToken());
        QStringList results;
        // A task can only be moved, not copied, so each is handed over to the wait and must not be
        // used again.
        for (auto& request : requests) results << Platform::waitFor(std::move(request));
        QCOMPARE(server_.requestCount("token"), 1);
        QCOMPARE(results.count(results.first()), 10);
        QVERIFY(results.first() != tokens.accessToken);
        // "@" is the map key for a token asked for without a resource.
        QCOMPARE(client.credentialStore().snapshot().accessTokenMap.value("@").token, results.first());
        QVERIFY(!client.pendingRefresh());
        QCOMPARE(log_->count(Platform::LogFlag::info, "[Auth] Refreshing access token for resource: @"), 1);
        // Each caller looks at the cached token and logs its expiry before joining, which gives
        // ten lines, while the refresh itself is logged once. The clock stands exactly at the
        // expiry, hence 0s ago.
        QCOMPARE(log_->count(Platform::LogFlag::info, "[Auth] Access token expired for @ (0s ago), will refresh"), 10);
        remember(results.first());
    }

    // A refresh for one resource cannot answer a call for another, yet the two must not overlap:
    // each answer replaces the refresh token, so the second has to wait and send the new one.
    void anotherResourceWaitsForTheRunningRefresh()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        signIn(client);
        now_ += 3600;
        QVERIFY(server_.setFault("token", 0, 300, 1));  // the first refresh takes a while
        const QString resource = server_.resource();
        auto forResource = client.getAccessToken(resource);
        // Read without returning to the event loop: the call must have registered its refresh by
        // the time it first suspends. That is also what lets the next call see it and wait.
        QCOMPARE(client.pendingRefresh()->resourceKey, resource);
        auto forDefault = client.getAccessToken();
        const QString resourceToken = Platform::waitFor(std::move(forResource));
        const QString defaultToken = Platform::waitFor(std::move(forDefault));
        // Two refreshes one after the other: the second used the rotated refresh token.
        QCOMPARE(server_.requestCount("token"), 2);
        QCOMPARE(payloadOf(resourceToken).value("aud").toString(), resource);
        QVERIFY(defaultToken != resourceToken);
        const auto map = client.credentialStore().snapshot().accessTokenMap;
        QCOMPARE(map.value(resource).token, resourceToken);
        QCOMPARE(map.value("@").token, defaultToken);
        remember(resourceToken);
        remember(defaultToken);
    }

    // Compares the two ways of asking: getAccessToken() may be answered from the cache or by a
    // running refresh, while refreshAccessToken() needs a refresh that began after it was called.
    void forcedRefreshAlwaysRefreshes()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        // A valid cached token does not answer it.
        const QString first = Platform::waitFor(client.refreshAccessToken());
        QVERIFY(first != tokens.accessToken);
        QCOMPARE(server_.requestCount("token"), 1);

        // Nor does the refresh already running when it is asked.
        now_ += 7200;
        // The delay keeps the refresh of getAccessToken() under way while the forced call arrives.
        QVERIFY(server_.setFault("token", 0, 300, 1));
        auto running = client.getAccessToken();
        auto forced = client.refreshAccessToken();
        const QString fromRunning = Platform::waitFor(std::move(running));
        const QString fromForced = Platform::waitFor(std::move(forced));
        // One request for the first forced call, one for the expired token and one for the second
        // forced call, which waited for the running refresh and then began its own.
        QCOMPARE(server_.requestCount("token"), 3);
        QVERIFY(fromForced != fromRunning);
        // The forced refresh ran last, so its token is the one left in the store.
        QCOMPARE(client.credentialStore().snapshot().accessTokenMap.value("@").token, fromForced);
        // Once for the first call; the forced one logs when it joins the
        // running refresh and again when it starts its own.
        QCOMPARE(log_->count(Platform::LogFlag::info, "[Auth] Fresh access token requested for @"), 3);
        remember(first);
        remember(fromRunning);
        remember(fromForced);
    }

    void responseWithoutRefreshTokenKeepsTheStoredOne()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        // This answer carries neither a refresh token nor an ID token, which is why the log line
        // checked below reports both rotations as false.
        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "injected-access"}, {"expires_in", 60},
                                             {"scope", "openid"}, {"token_type", "Bearer"}}));
        QCOMPARE(Platform::waitFor(client.refreshAccessToken()), QStringLiteral("injected-access"));
        QCOMPARE(client.refreshToken(), std::optional(tokens.refreshToken));
        // The next refresh sends it, and the service still takes it.
        const QString next = Platform::waitFor(client.refreshAccessToken());
        QVERIFY(next != QStringLiteral("injected-access"));
        // The second answer comes from the service itself and does bring a new refresh token, so
        // the stored one is replaced now.
        QVERIFY(client.refreshToken() != std::optional(tokens.refreshToken));
        QVERIFY(log_->count(Platform::LogFlag::info, "[Auth] Refresh succeeded for @, expiresIn=60s, "
                                                     "rotatedRefreshToken=false, rotatedIdToken=false") == 1);
        remember(next);
        remember(*client.refreshToken());
    }

    // A token with a lifetime of 0 expires at the moment it is stored. Waiters must take the
    // result of the refresh directly: one that looked in the cache again would find the token
    // expired and refresh once more, without end if the service kept answering so.
    void tokenThatIsAlreadyExpiredEndsTheRefresh()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        signIn(client);
        now_ += 3600;
        // The service takes no lifetime of 0; its answer is given as it would come.
        QVERIFY(server_.setFault("token", 200, 200, 1,
                                 QJsonObject{{"access_token", "expired-on-arrival"}, {"expires_in", 0},
                                             {"scope", "openid"}, {"token_type", "Bearer"}}));
        // The delayed answer lets the second call join the refresh of the first.
        auto first = client.getAccessToken();
        auto second = client.getAccessToken();
        const QString token = Platform::waitFor(std::move(first));
        QCOMPARE(token, QStringLiteral("expired-on-arrival"));
        QCOMPARE(Platform::waitFor(std::move(second)), token);
        QCOMPARE(server_.requestCount("token"), 1);
        // The expiry is the current time plus the lifetime, here now_ + 0.
        QCOMPARE(client.credentialStore().snapshot().accessTokenMap.value("@").expiresAt, now_);
        remember(token);
    }

    // Signs out while a delayed refresh is under way and three calls wait: the one that started
    // it, one queued for another resource and a forced one. All three must fail as stale, and the
    // late answer must not bring the credentials back.
    void signOutDuringARefresh()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        signIn(client);
        now_ += 3600;
        QVERIFY(server_.setFault("token", 0, 500, 1));
        std::vector<QCoro::Task<QString>> waiters;
        waiters.push_back(client.getAccessToken());
        waiters.push_back(client.getAccessToken(server_.resource()));
        waiters.push_back(client.refreshAccessToken());
        const auto revoked = client.credentialStore().clear();
        // What clear() returns still holds the refresh token, although the store no longer does.
        QVERIFY(revoked.refreshToken);
        for (auto& waiter : waiters) {
            const auto error = failureOf<LogtoCredentialError>(std::move(waiter));
            QCOMPARE(error.kind(), LogtoCredentialError::Kind::staleOperation);
        }
        // Only the refresh that was already running reached the service; the two queued calls gave
        // up instead of starting theirs.
        QCOMPARE(server_.requestCount("token"), 1);
        // Only the generation is set in the expected snapshot, so this checks in one step that the
        // other fields are back at their defaults.
        QCOMPARE(client.credentialStore().snapshot(), (LogtoCredentialSnapshot{.generation = 2}));
        QCOMPARE(log_->count(Platform::LogFlag::debug, "[Auth] Ignoring stale refresh result for @"), 1);

        // The keychain holds the signed-out state: no tokens, the empty map.
        QProcess search;
        search.start("secret-tool", {"search", "--all", "service", LogtoCredentialStore::kKeychainService});
        QVERIFY(search.waitForFinished(10000));
        // Both streams are joined, so the checks hold whichever of them the tool prints a line to.
        const QByteArray found = search.readAllStandardOutput() + search.readAllStandardError();
        QVERIFY2(!found.contains("attribute.key = id_token"), found.constData());
        QVERIFY2(!found.contains("attribute.key = refresh_token"), found.constData());
        // The map's item stays in the keychain with an empty value, unlike the two token items,
        // which must be gone.
        QVERIFY2(found.contains("attribute.key = access_token_map"), found.constData());
        QVERIFY2(found.contains("secret = e30="), found.constData());
    }

    // The error comes in layers: the outer one names the step that failed, the inner one keeps the
    // HTTP status and the OAuth error code. A refused refresh does not sign the user out, so the
    // stored refresh token stays.
    void failedRefreshKeepsWhatTheServiceSaid()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        QVERIFY(server_.setFault("token", 400, 0, 1, QJsonObject{{"error", "invalid_grant"}}));
        const auto error = failureOf<LogtoError<Types::AccessToken>>(client.refreshAccessToken());
        QCOMPARE(error.type(), Types::AccessToken::unableToFetchTokenByRefreshToken);
        const auto* cause = dynamic_cast<const LogtoCore::ResponseError*>(error.innerError().get());
        QVERIFY(cause);
        QCOMPARE(cause->statusCode(), 400);
        QCOMPARE(cause->oauthError(), std::optional(QStringLiteral("invalid_grant")));
        QCOMPARE(client.refreshToken(), std::optional(tokens.refreshToken));
        QCOMPARE(log_->count(Platform::LogFlag::error, "[Auth] Refresh failed for @: "), 1);
    }

    // An ID token that comes with a refresh is verified as the sign-in's is
    // and must name the same user; otherwise nothing of the answer is kept.
    void refreshedIdTokenIsVerified_data()
    {
        QTest::addColumn<QString>("idTokenKind");
        // The start of the inner error's description, compared as a prefix.
        QTest::addColumn<QString>("refusal");  // empty: accepted
        QTest::newRow("the same user's") << "same user" << "";
        // This token is genuinely issued by the same service, so only its subject gives it away.
        QTest::newRow("another user's") << "another user" << "IdTokenVerificationError.subjectMismatch";
        QTest::newRow("a bad signature") << "bad signature" << "IdTokenVerificationError.invalidSignature";
        QTest::newRow("another key's") << "foreign key" << "IdTokenVerificationError.noMatchingKey";
    }

    // Makes an ID token of the wanted kind, puts it into a single prepared token answer and forces
    // a refresh. An accepted token is stored with the rest of the answer; a refused one makes the
    // whole refresh fail, so the new access and refresh tokens are dropped as well.
    void refreshedIdTokenIsVerified()
    {
        QFETCH(QString, idTokenKind);
        QFETCH(QString, refusal);
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        QString idToken;
        if (idTokenKind == QLatin1String("same user") || idTokenKind == QLatin1String("another user")) {
            // This sign-in goes straight to the service and not through the client, whose
            // credentials stay those of the first sign-in.
            const auto other = server_.signIn(idTokenKind == QLatin1String("same user") ? QStringLiteral("alice")
                                                                                       : QStringLiteral("bob"));
            QVERIFY2(other, qPrintable(server_.failure()));
            idToken = other->idToken;
            remember(other->accessToken);
            remember(other->refreshToken);
        } else if (idTokenKind == QLatin1String("bad signature")) {
            QStringList parts = tokens.idToken.split(QLatin1Char('.'));
            // Four characters are swapped, with a second choice in case the signature already
            // begins with the first, so the part always changes and keeps its length. The start is
            // used because the last base64url character may hold unused bits, and changing those
            // could decode to the same bytes.
            parts[2] = QString(parts[2]).replace(0, 4, parts[2].startsWith(QLatin1String("AAAA")) ? "BBBB" : "AAAA");
            idToken = parts.join(QLatin1Char('.'));
        } else {
            // Issuer, client ID and time are the expected ones, which leaves the signing key as
            // the reason to refuse the token.
            const QJsonObject minted = server_.mintIdTokens(server_.issuer().toString(), server_.clientId(), qint64(now_));
            idToken = minted.value("tokens").toObject().value("rs256").toString();
            QVERIFY2(!idToken.isEmpty(), qPrintable(server_.failure()));
        }
        remember(idToken);
        QVERIFY(server_.reset());
        // Set only after the extra sign-ins and the reset, so the single prepared answer is still
        // there for the client's refresh.
        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "refreshed-access"}, {"expires_in", 3600},
                                             {"refresh_token", "refreshed-refresh"}, {"id_token", idToken},
                                             {"scope", "openid"}, {"token_type", "Bearer"}}));
        // Taken before the refresh, to show that a refused answer changes nothing in the store.
        const auto before = client.credentialStore().snapshot();
        if (refusal.isEmpty()) {
            QCOMPARE(Platform::waitFor(client.refreshAccessToken()), QStringLiteral("refreshed-access"));
            QCOMPARE(client.idToken(), std::optional(idToken));
            QCOMPARE(client.refreshToken(), std::optional(QStringLiteral("refreshed-refresh")));
            // An accepted row ends here; the checks below are for the refused ones.
            return;
        }
        const auto error = failureOf<LogtoError<Types::AccessToken>>(client.refreshAccessToken());
        QCOMPARE(error.type(), Types::AccessToken::unableToFetchTokenByRefreshToken);
        QVERIFY2(error.innerError() && error.innerError()->describe().startsWith(refusal),
                 qPrintable(error.describe()));
        QCOMPARE(client.credentialStore().snapshot(), before);
        QCOMPARE(client.idToken(), std::optional(tokens.idToken));
        QCOMPARE(client.refreshToken(), std::optional(tokens.refreshToken));
        QCOMPARE(log_->count(Platform::LogFlag::error, "[Auth] Refresh failed for @: "), 1);
    }

    // The service replaces the refresh token as it answers: a key set that
    // cannot be fetched then must not lose the answer. The ID token waits
    // for the next refresh to be verified.
    void aFailedKeyFetchKeepsTheRefreshedTokens()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        // Only the key set fails. The token request is answered as usual, so the old refresh token
        // has already been replaced when the keys turn out to be missing.
        QVERIFY(server_.setFault("jwks", 500, 0, 1));
        const QString refreshed = ZARN_AWAIT(client.refreshAccessToken());
        QCOMPARE(server_.requestCount("jwks"), 1);
        const std::optional<QString> rotated = client.refreshToken();
        // Keeping the new refresh token matters most here: going back to the old one would leave
        // the client with a token the service has replaced.
        QVERIFY(rotated && *rotated != tokens.refreshToken);
        QCOMPARE(client.credentialStore().snapshot().accessTokenMap.value("@").token, refreshed);
        // Not verified yet: not stored.
        QCOMPARE(client.idToken(), std::optional(tokens.idToken));
        QCOMPARE(log_->count(Platform::LogFlag::warning, "[Auth] The key set could not be fetched"), 1);

        // The service takes the rotated token; the keys are back and the new
        // ID token is verified and stored (within one second it may read as the first).
        const QString next = ZARN_AWAIT(client.refreshAccessToken());
        QVERIFY(client.refreshToken() != rotated);
        const QStringList lines = log_->messages(Platform::LogFlag::info);
        // Counts success lines by their start and end, because the lifetime in the middle may
        // differ.
        const auto refreshes = [&](const char* idTokenFlag) {
            return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
                return line.startsWith(QLatin1String("[Auth] Refresh succeeded for @")) &&
                       line.endsWith(QLatin1String(idTokenFlag));
            });
        };
        // The first refresh left the ID token unverified and logs false; the second stored one and
        // logs true.
        QCOMPARE(refreshes("rotatedIdToken=false"), 1);
        QCOMPARE(refreshes("rotatedIdToken=true"), 1);
        // The subject is compared and not the whole token, since two ID tokens issued within one
        // second may be identical. The log flag above is what shows that the token was stored.
        QCOMPARE(payloadOf(*client.idToken()).value("sub"), payloadOf(tokens.idToken).value("sub"));
        QCOMPARE(log_->count(Platform::LogFlag::warning, "[Auth] The key set could not be fetched"), 1);
        QCOMPARE(log_->count(Platform::LogFlag::error, "[Auth] Refresh failed"), 0);
        remember(refreshed);
        remember(next);
        remember(*rotated);
        remember(*client.refreshToken());
        remember(*client.idToken());
    }

    // A waiting ID token is checked by the next refresh that brings none of
    // its own: stored when it verifies, refused (and the old one kept) when not.
    void aWaitingIdTokenIsCheckedLater_data()
    {
        QTest::addColumn<bool>("good");
        QTest::newRow("the same user's") << true;
        QTest::newRow("a bad signature") << false;
    }

    // Runs three refreshes. The first brings an ID token while the key set is down, so the token
    // waits; the second brings none, and the waiting one is checked; the third also brings none
    // and has nothing left to check.
    void aWaitingIdTokenIsCheckedLater()
    {
        QFETCH(bool, good);
        LogtoClient client(config(), HTTPSession::shared(), clock());
        const auto tokens = signIn(client);
        QString idToken;
        if (good) {
            const auto other = server_.signIn(QStringLiteral("alice"));
            QVERIFY2(other, qPrintable(server_.failure()));
            idToken = other->idToken;
            remember(other->accessToken);
            remember(other->refreshToken);
        } else {
            QStringList parts = tokens.idToken.split(QLatin1Char('.'));
            parts[2] = QString(parts[2]).replace(0, 4, parts[2].startsWith(QLatin1String("AAAA")) ? "BBBB" : "AAAA");
            idToken = parts.join(QLatin1Char('.'));
        }
        remember(idToken);
        QVERIFY(server_.reset());
        // Both faults apply once: the first refresh gets the prepared token answer and then fails
        // to fetch the keys, while later key requests are answered normally.
        QVERIFY(server_.setFault("jwks", 500, 0, 1));
        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "first-access"}, {"expires_in", 3600},
                                             {"refresh_token", "first-refresh"}, {"id_token", idToken},
                                             {"scope", "openid"}, {"token_type", "Bearer"}}));
        QCOMPARE(ZARN_AWAIT(client.refreshAccessToken()), QStringLiteral("first-access"));
        QCOMPARE(client.refreshToken(), std::optional(QStringLiteral("first-refresh")));
        // Even a token with a bad signature causes no failure yet, because without keys it cannot
        // be judged.
        QCOMPARE(client.idToken(), std::optional(tokens.idToken));

        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "second-access"}, {"expires_in", 3600},
                                             {"refresh_token", "second-refresh"}, {"scope", "openid"},
                                             {"token_type", "Bearer"}}));
        QCOMPARE(ZARN_AWAIT(client.refreshAccessToken()), QStringLiteral("second-access"));
        // The second answer is kept in both rows. A waiting token that fails its check costs only
        // itself, unlike a bad ID token in the answer at hand, which makes that refresh fail.
        QCOMPARE(client.refreshToken(), std::optional(QStringLiteral("second-refresh")));
        QCOMPARE(client.idToken(), std::optional(good ? idToken : tokens.idToken));
        QCOMPARE(log_->count(Platform::LogFlag::error, "[Auth] Refused the ID token of an earlier refresh: "), good ? 0 : 1);

        // Checked once: a later refresh without an ID token leaves the stored one as it is.
        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "third-access"}, {"expires_in", 3600},
                                             {"scope", "openid"}, {"token_type", "Bearer"}}));
        QCOMPARE(ZARN_AWAIT(client.refreshAccessToken()), QStringLiteral("third-access"));
        QCOMPARE(client.idToken(), std::optional(good ? idToken : tokens.idToken));
        // The count is unchanged after the third refresh: a refused token is dropped, not tried
        // again.
        QCOMPARE(log_->count(Platform::LogFlag::error, "[Auth] Refused the ID token of an earlier refresh: "), good ? 0 : 1);
    }

    void unreachableServiceKeepsTheTransportError()
    {
        // A port nobody listens on.
        QTcpServer closed;
        // Listening briefly makes the system pick a free port; once the server is closed, a
        // connection to it is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LogtoClient client(LogtoConfig(QStringLiteral("http://127.0.0.1:%1").arg(port), server_.clientId()),
                           HTTPSession::shared(), clock());
        // No sign-in is possible against this address, so tokens are stored by hand. Lifetime 0
        // from time 0 puts the expiry at 0, far behind the clock, and the next call has to
        // refresh.
        client.credentialStore().storeSignInTokens({.accessToken = "a", .refreshToken = "r", .idToken = "i",
                                                    .scope = "", .expiresIn = 0}, 0);
        const auto error = failureOf<LogtoError<Types::AccessToken>>(client.getAccessToken());
        // The refresh needs the discovery document first, so the cause is nested twice: the access
        // token error holds the discovery error, which holds the transport error.
        const auto* discovery = dynamic_cast<const LogtoError<Types::OidcConfig>*>(error.innerError().get());
        QVERIFY(discovery);
        const auto* transport = dynamic_cast<const HTTPError*>(discovery->innerError().get());
        QVERIFY(transport);
        QCOMPARE(transport->networkError(), QNetworkReply::ConnectionRefusedError);
    }

    // Without a refresh token the call fails before it reaches the network: no token request is
    // counted, and there is no inner error because no lower step failed.
    void signedOutClient()
    {
        LogtoClient client(config());
        QVERIFY(!client.isAuthenticated());
        QVERIFY_THROWS_EXCEPTION(LogtoClientErrors::IdToken, client.getIdTokenClaims());
        const auto error = failureOf<LogtoError<Types::AccessToken>>(client.getAccessToken());
        QCOMPARE(error.type(), Types::AccessToken::noRefreshTokenFound);
        QVERIFY(!error.innerError());
        QCOMPARE(server_.requestCount("token"), 0);
    }

    void idTokenClaimsAndOrganizationTokens()
    {
        LogtoClient client(config(), HTTPSession::shared(), clock());
        signIn(client);
        QVERIFY(client.isAuthenticated());
        const auto claims = client.getIdTokenClaims();
        QCOMPARE(claims.sub, QStringLiteral("alice"));
        QCOMPARE(claims.aud, server_.clientId());
        QCOMPARE(claims.iss, server_.issuer().toString());
        QCOMPARE(claims.name, std::optional(QStringLiteral("Alice")));
        QCOMPARE(claims.email, std::optional(QStringLiteral("alice@example.test")));

        // An organization's token is cached in the same map, under a key built from the
        // organization ID. The second call finds it there, so one request serves both.
        const QString token = Platform::waitFor(client.getOrganizationToken("org-7"));
        QCOMPARE(client.credentialStore().snapshot().accessTokenMap.value("urn:logto:organization:org-7").token, token);
        QCOMPARE(Platform::waitFor(client.getOrganizationToken("org-7")), token);
        QCOMPARE(server_.requestCount("token"), 1);
        remember(token);
    }

    // Last: every token the cases above saw.
    void noTokenIsLogged()
    {
        // Messages still held back must be on disk before the files are searched.
        Platform::LogRegistry::shared().flush();
        const QString logs = QProcessEnvironment::systemEnvironment().value("XDG_DATA_HOME");
        // This check and the next keep the search from passing merely because there were no log
        // files or no tokens to look for.
        QVERIFY(fileCount(logs) > 0);
        QVERIFY(issued_.size() > 10);
        QCOMPARE(filesContaining(logs, issued_), QStringList());
        for (const auto& record : log_->records())
            for (const QByteArray& token : issued_) QVERIFY(!record.message.toUtf8().contains(token));
    }

private:
    static LogtoConfig config() { return identityClientConfig(); }
    // The returned function reads now_ at each call, so changes made after the client is built
    // take effect. It holds a pointer to this object and must not outlive it.
    LogtoClient::Clock clock()
    {
        return [this] { return now_; };
    }
    static Platform::Keychain keychain() { return identityClientKeychain(); }
    // Signs alice in at the service and gives the client her tokens. They are remembered here, so
    // the cases need to remember only those that come later.
    IdentityServerFixture::Tokens signIn(LogtoClient& client)
    {
        const auto tokens = signInAlice(server_, client);  // counts start here
        remember(tokens.accessToken);
        remember(tokens.refreshToken);
        remember(tokens.idToken);
        return tokens;
    }
    // Kept as UTF-8 bytes, the form in which the log output is searched.
    void remember(const QString& token) { issued_ << token.toUtf8(); }

    // Declared first, so it is constructed before the service fixture and destroyed after it.
    TestEnvironment environment_;
    IdentityServerFixture server_;
    std::shared_ptr<LogCapture> log_;
    // Not cleared in init(): it has to collect tokens over the whole run.
    QList<QByteArray> issued_;
    // Seconds since the epoch; as a double it also takes steps such as 3700.5.
    double now_ = 0;
};

ZARN_TEST_GUILESS_MAIN(LogtoClientTest)
#include "tst_LogtoClient.moc"
