/*
 * Signs a user in and out and hands out access tokens, refreshing them when needed. The client's
 * methods mostly pass the shared State to free coroutines, which hold it by shared pointer and can
 * therefore finish after the client is gone. A token request runs from requestAccessTokenOf into
 * one pending refresh, then through refreshWith and verifiedPart to the store's commit on a
 * worker. The store's generation number is read before the waits and compared after them, so a
 * token request that spans a sign-out ends in an error instead of returning the former user's
 * token.
 */
#include "LogtoClient.h"

#include "LogtoError.h"

#include "ZarnKit/Logging.h"

#include "Platform/NotificationCenter.h"
#include "Platform/Timestamp.h"
#include "Platform/WorkerTask.h"

#include <cmath>

namespace ZarnKit {

using LogtoCore::OidcConfigResponse;
using LogtoCore::TokenResponse;

struct LogtoClient::State {
    // The store's initialiser reads the members config and clock, since the parameters have
    // already been moved from. Both must stay declared before store. Without persistent storage
    // the store is given no keychain.
    State(LogtoConfig configuration, HTTPSession httpSession, Clock timeSource, SocialPlugins plugins)
        : config(std::move(configuration)),
          session(std::move(httpSession)),
          clock(std::move(timeSource)),
          socialPlugins(std::move(plugins)),
          store(config.usingPersistStorage()
                    ? std::optional(Platform::Keychain(LogtoCredentialStore::kKeychainService, QString()))
                    : std::nullopt,
                clock)
    {
    }

    // An empty clock means the system time; a supplied one decides expiry checks and the time at
    // which ID tokens are judged.
    double now() const { return clock ? clock() : Platform::Timestamp::now().secondsSince1970(); }

    LogtoAuthContext authContext;
    LogtoConfig config;
    HTTPSession session;
    Clock clock;
    SocialPlugins socialPlugins;
    LogtoCredentialStore store;
    // Main thread only.
    std::optional<PendingRefresh> pending;
    // An ID token that came with a refresh while the key set could not be
    // fetched: kept out of the store until a later refresh verifies it.
    struct UnverifiedIdToken {
        QString token;
        double receivedAt = 0;  // its times are judged as of then
        // Ties the token to the sign-in it came with, so that one left over from an earlier user
        // is not picked up after the generation changes.
        quint64 generation = 0;
    };
    std::optional<UnverifiedIdToken> unverifiedIdToken;
    // Guards discovery alone. It is locked for short reads and writes and not held across a wait;
    // it is mutable so that a const State can lock it too.
    mutable std::mutex discoveryMutex;
    std::optional<OidcConfigResponse> discovery;
};

namespace {

const QString kDefaultAudienceKey = QStringLiteral("@");

// Asks the plugins in list order and stops at the first that accepts the address, so later ones do
// not see it. Null entries are skipped.
bool offerToPlugins(const LogtoClient::State& state, const QUrl& url)
{
    for (const auto& plugin : state.socialPlugins)
        if (plugin && plugin->handle(url)) return true;
    return false;
}

// A request without a resource is cached under "@", which keeps its token apart from those of
// named resources.
QString cacheKey(const std::optional<QString>& resource) { return resource.value_or(kDefaultAudienceKey); }

void logInfo(const QString& line) { clog(LogLevel::info, line); }

// The error behind `failure`, kept as the inner error of the client's own.
std::shared_ptr<const Platform::Error> captureError(const std::exception_ptr& failure)
{
    // Rethrows to recover the concrete type. The specific handlers must come before
    // Platform::Error, which would otherwise catch those derived from it and leave nothing but
    // their text. The final handlers give foreign exceptions a description too, so the result is
    // not null.
    try {
        std::rethrow_exception(failure);
    } catch (const HTTPError& error) {
        return std::make_shared<HTTPError>(error);
    } catch (const LogtoCore::ResponseError& error) {
        return std::make_shared<LogtoCore::ResponseError>(error);
    } catch (const LogtoError<LogtoClientErrorTypes::OidcConfig>& error) {
        return std::make_shared<LogtoError<LogtoClientErrorTypes::OidcConfig>>(error);
    } catch (const Platform::Json::DecodingError& error) {
        return std::make_shared<Platform::Json::DecodingError>(error);
    } catch (const LogtoCredentialError& error) {
        return std::make_shared<LogtoCredentialError>(error);
    } catch (const Platform::Error& error) {
        return std::make_shared<Platform::SimpleError>(error.describe());
    } catch (const std::exception& error) {
        return std::make_shared<Platform::SimpleError>(Platform::describeException(error));
    } catch (...) {
        return std::make_shared<Platform::SimpleError>(QStringLiteral("unknown error"));
    }
}

QUrl discoveryURL(const QUrl& endpoint)
{
    QUrl url = endpoint;
    QString path = url.path();
    // The slash is added only where it is missing: the paths "/tenant" and "/tenant/" both lead to
    // "/tenant/oidc/.well-known/openid-configuration", and an empty path leads to the same suffix
    // below the root.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("oidc/.well-known/openid-configuration"));
    return url;
}

// Returns the discovery document from memory once a fetch has succeeded. A failure stores nothing,
// so the next call tries again. Two callers that arrive before the first answer both fetch, and
// the later one overwrites the document, which is why neither holds the lock while waiting.
QCoro::Task<OidcConfigResponse> resolveOidcConfigOf(std::shared_ptr<LogtoClient::State> state)
{
    {
        std::lock_guard lock(state->discoveryMutex);
        if (state->discovery) {
            OidcConfigResponse cached = *state->discovery;
            co_return cached;
        }
    }
    try {
        QCoro::Task<OidcConfigResponse> fetching =
            LogtoCore::fetchOidcConfig(state->session, discoveryURL(state->config.endpoint()));
        OidcConfigResponse document = co_await std::move(fetching);
        // Taken after the wait, because a mutex held across a suspension would block other callers
        // and might be released on a different thread.
        std::lock_guard lock(state->discoveryMutex);
        state->discovery = document;
        co_return document;
    } catch (...) {
        throw LogtoError(LogtoClientErrorTypes::OidcConfig::unableToFetchOidcConfig,
                         captureError(std::current_exception()));
    }
}

QCoro::Task<LogtoCore::JwkSet> loadJwkSetOf(std::shared_ptr<LogtoClient::State> state);

// Compares the subject of the refreshed token with that of the stored one. With no stored token
// there is no subject to match, so a token that names one is refused. This only decodes; the
// signature is checked afterwards in verifyRefreshedIdToken.
void requireSameSubject(const LogtoClient::State& state, const QString& idToken)
{
    const std::optional<QString> current = state.store.snapshot().idToken;
    const QString subject = current ? LogtoCore::decodeIdToken(*current).sub : QString();
    if (LogtoCore::decodeIdToken(idToken).sub != subject)
        throw LogtoCore::IdTokenVerificationError(LogtoCore::IdTokenVerificationFailure::subjectMismatch,
                                                  QStringLiteral("the refreshed ID token names another user"));
}

// An ID token that comes with a refresh is checked as the sign-in's was, and
// must name the user who is signed in. `at`: the time its claims are judged at.
QCoro::Task<> verifyRefreshedIdToken(std::shared_ptr<LogtoClient::State> state, QString idToken,
                                     OidcConfigResponse document, double at)
{
    // Runs before the key set is loaded, so a token for another user is refused without a request,
    // and a failing key fetch cannot put it on the waiting list.
    requireSameSubject(*state, idToken);
    QCoro::Task<LogtoCore::JwkSet> loading = loadJwkSetOf(state);
    const LogtoCore::JwkSet keys = co_await std::move(loading);
    LogtoCore::verifyIdToken(idToken, document.issuer, state->config.appId(), keys, at);
}

// Recognises the one failure that says nothing about the token itself. A discovery failure has a
// different type and does not count.
bool isKeySetFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const LogtoError<LogtoClientErrorTypes::JwkSet>&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What of a refresh's answer is stored. The server has already replaced the
// refresh token it was sent, so a key set that cannot be fetched does not
// lose the answer: its ID token waits, out of the store, for a later refresh
// to verify it (a refresh that brings none checks the waiting one). An ID
// token that fails its check is never stored.
QCoro::Task<TokenResponse> verifiedPart(std::shared_ptr<LogtoClient::State> state, TokenResponse response,
                                        OidcConfigResponse document, quint64 generation)
{
    using Unverified = LogtoClient::State::UnverifiedIdToken;
    std::optional<Unverified> candidate;
    // A token in this answer takes precedence and is stamped with the present time. Otherwise a
    // waiting token of the same generation is tried again with the time it first arrived, because
    // by now it may have expired although it was valid on receipt.
    if (response.idToken) {
        candidate = Unverified{*response.idToken, state->now(), generation};
    } else if (state->unverifiedIdToken && state->unverifiedIdToken->generation == generation) {
        candidate = state->unverifiedIdToken;
    }
    if (!candidate) co_return response;
    const bool waiting = !response.idToken;
    std::exception_ptr failure;
    try {
        QCoro::Task<> verifying = verifyRefreshedIdToken(state, candidate->token, document, candidate->receivedAt);
        co_await std::move(verifying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        state->unverifiedIdToken.reset();
        // For a waiting token this adds it to an answer that had none, so that it is committed
        // along with the new access token.
        response.idToken = candidate->token;
        co_return response;
    }
    if (isKeySetFailure(failure)) {
        clog(LogLevel::warn, QStringLiteral("[Auth] The key set could not be fetched; the refreshed ID token is "
                                            "kept out until a later refresh verifies it"));
        // Keeps the candidate for the next refresh, replacing an older one. Clearing it from the
        // answer lets the access and refresh tokens be stored without an unverified ID token
        // beside them.
        state->unverifiedIdToken = candidate;
        response.idToken.reset();
        co_return response;
    }
    // A token that fails its check with this answer refuses the whole answer, as before.
    if (!waiting) std::rethrow_exception(failure);
    // Only the waiting token is at fault here, not the present answer. It is dropped so that later
    // refreshes do not repeat the check, and the answer goes on without an ID token.
    state->unverifiedIdToken.reset();
    clog(LogLevel::error, QStringLiteral("[Auth] Refused the ID token of an earlier refresh: ") +
                              captureError(failure)->describe());
    co_return response;
}

// A rotated refresh token the keychain did not take leaves it one that the
// service has replaced: the sign-in then ends with the process. Without a
// rotation only cached access tokens are lost.
void logUnkeptRefresh(const TokenResponse& response, const Platform::KeychainError& error)
{
    if (response.refreshToken) {
        clog(LogLevel::error, QStringLiteral("[Auth] Refreshed token not persisted, the sign-in lasts until quitting: ") +
                                  error.describe());
    } else {
        clog(LogLevel::warn, QStringLiteral("[Auth] Refreshed access token not persisted: ") + error.describe());
    }
}

// One refresh-token grant and its commit.
QCoro::Task<AccessToken> refreshWith(std::shared_ptr<LogtoClient::State> state, QString refreshToken,
                                     std::optional<QString> resource, quint64 expectedGeneration)
{
    // The steps are discovery, the grant, the ID token check and the commit. Failures of any step
    // are collected in one place below, where it is first decided whether the outcome still
    // matters to the present sign-in.
    const QString key = cacheKey(resource);
    logInfo(QStringLiteral("[Auth] Refreshing access token for resource: ") + key);
    std::exception_ptr failure;
    try {
        QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
        const OidcConfigResponse document = co_await std::move(resolving);
        QCoro::Task<TokenResponse> fetching = LogtoCore::fetchTokenByRefreshToken(
            state->session, document.tokenEndpoint, state->config.appId(), refreshToken, resource, {}, std::nullopt);
        const TokenResponse answered = co_await std::move(fetching);
        QCoro::Task<TokenResponse> verifying = verifiedPart(state, answered, document, expectedGeneration);
        const TokenResponse response = co_await std::move(verifying);
        // The commit writes the keychain under the store's lock: off the main thread.
        QCoro::Task<LogtoCredentialStore::StoredRefresh> committing =
            Platform::runOnWorker([state, response, refreshToken, key, expectedGeneration] {
                return state->store.applyRefresh(response, refreshToken, key, expectedGeneration);
            });
        const LogtoCredentialStore::StoredRefresh committed = co_await std::move(committing);
        // A keychain error does not fail the refresh; the token is still returned and the loss is
        // logged.
        if (committed.keychainError) logUnkeptRefresh(response, *committed.keychainError);
        const AccessToken stored = committed.token;
        logInfo(QStringLiteral("[Auth] Refresh succeeded for %1, expiresIn=%2s, rotatedRefreshToken=%3, "
                               "rotatedIdToken=%4")
                    .arg(key)
                    .arg(response.expiresIn)
                    .arg(response.refreshToken ? QStringLiteral("true") : QStringLiteral("false"),
                         response.idToken ? QStringLiteral("true") : QStringLiteral("false")));
        co_return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    // If the generation or the refresh token has changed meanwhile, the failure belongs to
    // credentials no longer in use. It is then reported as LogtoCredentialError and not as a
    // failed refresh of the present sign-in.
    if (!state->store.isCurrentRefresh(expectedGeneration, refreshToken)) {
        clog(LogLevel::debug, QStringLiteral("[Auth] Ignoring stale refresh result for ") + key);
        throw LogtoCredentialError();
    }
    // A cancellation passes unwrapped, so callers can tell it from a refresh that the service or
    // network refused.
    if (isCancellation(failure)) std::rethrow_exception(failure);
    const std::shared_ptr<const Platform::Error> cause = captureError(failure);
    clog(LogLevel::error, QStringLiteral("[Auth] Refresh failed for %1: %2").arg(key, cause->describe()));
    throw LogtoError(LogtoClientErrorTypes::AccessToken::unableToFetchTokenByRefreshToken, cause);
}

QString refreshReason(const LogtoClient::AccessTokenCachePolicy& policy, const QString& key,
                      const std::optional<AccessToken>& cached, double now)
{
    if (!policy.isCached) return QStringLiteral("[Auth] Fresh access token requested for ") + key;
    if (cached) {
        const double ago = std::trunc(now - cached->expiresAt);
        // Casting a double outside the range of qint64 is undefined, hence the clamp to 9.0e18,
        // just inside the limit of about 9.22e18. Normally nothing is cut: now 1000.7 and expiry
        // 990.2 give 10.5, shown as 10.
        return QStringLiteral("[Auth] Access token expired for %1 (%2s ago), will refresh")
            .arg(key)
            .arg(static_cast<qint64>(std::clamp(ago, -9.0e18, 9.0e18)));
    }
    return QStringLiteral("[Auth] No cached access token for %1, will refresh").arg(key);
}

// Answers from the cache or waits for a refresh, going round again when the refresh it waited for
// does not serve this request. One refresh runs at a time for all resources, since a grant may
// replace the refresh token that a parallel one would be sending. A request for resource A that
// finds a refresh for "@" waits for it, finds no token for A in the cache on the next pass and
// starts its own with the then current refresh token.
QCoro::Task<QString> requestAccessTokenOf(std::shared_ptr<LogtoClient::State> state, std::optional<QString> resource,
                                          LogtoClient::AccessTokenCachePolicy policy,
                                          Platform::CancellationToken cancellation)
{
    const QString key = cacheKey(resource);
    // Fixed for the whole request. A later pass with a different number means that the credentials
    // were cleared or replaced, so the request ends in LogtoCredentialError and does not go on for
    // another user.
    const quint64 generation = state->store.generation();
    for (;;) {
        cancellation.throwIfCancelled();
        const LogtoCredentialSnapshot snapshot = state->store.snapshot();
        if (snapshot.generation != generation) throw LogtoCredentialError();

        const double now = state->now();
        const auto found = snapshot.accessTokenMap.constFind(key);
        const std::optional<AccessToken> cached =
            found == snapshot.accessTokenMap.cend() ? std::nullopt : std::optional(*found);
        // The comparison is strict: a token whose expiry equals the present time counts as
        // expired.
        if (policy.isCached && cached && now < cached->expiresAt) {
            QString token = cached->token;
            co_return token;
        }
        logInfo(refreshReason(policy, key, cached, now));

        LogtoClient::PendingRefresh refresh;
        // There is no suspension between this test and the assignment of pending below, so on the
        // main thread two requests cannot both start a refresh.
        if (state->pending && state->pending->generation == generation) {
            refresh = *state->pending;
        } else {
            // One the keychain has not given yet is not "none": asking again
            // may find it, and nothing is cleared for it.
            if (!snapshot.refreshToken && state->store.isUnread(LogtoCredentialStore::kRefreshTokenKey))
                throw LogtoError(LogtoClientErrorTypes::AccessToken::unableToFetchTokenByRefreshToken,
                                 std::make_shared<Platform::SimpleError>(
                                     QStringLiteral("The keychain has not given the refresh token yet")));
            if (!snapshot.refreshToken) throw LogtoError(LogtoClientErrorTypes::AccessToken::noRefreshTokenFound);
            refresh.id = QUuid::createUuid();
            refresh.generation = generation;
            refresh.resourceKey = key;
            refresh.task = Platform::SharedTask<AccessToken>(
                refreshWith(state, *snapshot.refreshToken, resource, generation));
            state->pending = refresh;
        }

        // The caller's cancellation does not cut this wait short: the refresh
        // commits for every waiter, and this one learns how it ended first.
        std::optional<AccessToken> refreshed;
        std::exception_ptr failure;
        try {
            QCoro::Task<AccessToken> waiting = refresh.task.result();
            refreshed = co_await std::move(waiting);
        } catch (...) {
            failure = std::current_exception();
        }
        // Several waiters resume from the same refresh. The first clears the entry, and by the
        // time another resumes a new refresh may be registered, so the ID is compared to avoid
        // clearing that one. It happens before the throws below, so a failed refresh is not left
        // behind to be joined again.
        if (state->pending && state->pending->id == refresh.id) state->pending.reset();
        cancellation.throwIfCancelled();
        const bool sameGeneration = state->store.generation() == refresh.generation;
        // The failure goes to those waiting on behalf of another resource as well. After a change
        // of generation it is replaced by LogtoCredentialError, as it concerns former credentials.
        if (failure) {
            if (sameGeneration) std::rethrow_exception(failure);
            throw LogtoCredentialError();
        }
        if (!sameGeneration) throw LogtoCredentialError();

        // A forced refresh is satisfied by one for the same resource that was not yet running when
        // the request was made. If refresh X was running at that time, this request waits for X,
        // goes round, and accepts the following refresh Y, whether it started Y itself or joined
        // it.
        if (!policy.isCached && policy.refreshAfterId != refresh.id && refresh.resourceKey == key)
            policy = LogtoClient::AccessTokenCachePolicy::cached();
        // A refresh that counts for this request answers it with the token it
        // stored, even one whose expiry is not in the future (a lifetime of 0):
        // judging it again would start the next refresh, and so on for ever.
        if (policy.isCached && refresh.resourceKey == key) {
            QString token = refreshed->token;
            co_return token;
        }
    }
}

}  // namespace

LogtoClient::LogtoClient(LogtoConfig config, HTTPSession session, Clock clock, SocialPlugins socialPlugins)
    : state_(std::make_shared<State>(std::move(config), std::move(session), std::move(clock), std::move(socialPlugins))),
      handleObserver_(std::make_unique<QObject>())
{
    // The observer holds a weak pointer, so the registration does not keep the state alive; after
    // the client and its running coroutines are gone the handler returns at once.
    const std::weak_ptr<State> weak = state_;
    Platform::NotificationCenter::defaultCenter().addObserver(
        kHandleNotification, handleObserver_.get(), [weak](const Platform::Notification& notification) {
            const std::shared_ptr<State> state = weak.lock();
            // The type check ignores notifications under this name that carry some other object.
            // An absent appId addresses every client, a present one just the client with that ID.
            if (!state || notification.object.metaType() != QMetaType::fromType<NotificationObject>()) return;
            const auto object = notification.object.value<NotificationObject>();
            if (object.appId && *object.appId != state->config.appId()) return;
            offerToPlugins(*state, object.url);
        });
}

LogtoClient::~LogtoClient() = default;

const LogtoConfig& LogtoClient::logtoConfig() const { return state_->config; }
const LogtoAuthContext& LogtoClient::authContext() const { return state_->authContext; }
LogtoCredentialStore& LogtoClient::credentialStore() const { return state_->store; }

std::optional<QString> LogtoClient::idToken() const { return state_->store.snapshot().idToken; }
std::optional<QString> LogtoClient::refreshToken() const { return state_->store.snapshot().refreshToken; }
// Depends on the presence of a stored ID token alone; an expired one still counts as signed in.
bool LogtoClient::isAuthenticated() const { return idToken().has_value(); }

// Gives what resolveOidcConfigOf has kept so far and starts no request; it is empty until the
// first fetch succeeds.
std::optional<OidcConfigResponse> LogtoClient::oidcConfig() const
{
    std::lock_guard lock(state_->discoveryMutex);
    return state_->discovery;
}

// Reads the claims of the stored token without checking its signature or times again.
LogtoCore::IdTokenClaims LogtoClient::getIdTokenClaims() const
{
    const std::optional<QString> token = idToken();
    if (!token) throw LogtoClientErrors::IdToken(LogtoClientErrors::IdToken::Kind::notAuthenticated);
    return LogtoCore::decodeIdToken(*token);
}

QCoro::Task<OidcConfigResponse> LogtoClient::resolveOidcConfig() const { return resolveOidcConfigOf(state_); }

QCoro::Task<QString> LogtoClient::getAccessToken(std::optional<QString> resource,
                                                 Platform::CancellationToken cancellation)
{
    return requestAccessTokenOf(state_, std::move(resource), AccessTokenCachePolicy::cached(),
                                std::move(cancellation));
}

QCoro::Task<QString> LogtoClient::refreshAccessToken(std::optional<QString> resource,
                                                     Platform::CancellationToken cancellation)
{
    // Read before the request starts, so a refresh already under way does not count as the fresh
    // one asked for. With none running the ID is empty, and the first refresh for this resource is
    // accepted.
    const std::optional<QUuid> running = state_->pending ? std::optional(state_->pending->id) : std::nullopt;
    return requestAccessTokenOf(state_, std::move(resource), AccessTokenCachePolicy::refreshAfter(running),
                                std::move(cancellation));
}

QCoro::Task<QString> LogtoClient::getOrganizationToken(QString organizationId,
                                                       Platform::CancellationToken cancellation)
{
    // The organization becomes a resource string, so its token has a cache entry of its own and
    // shares the single refresh with the others.
    return requestAccessTokenOf(state_, LogtoCore::organizationResource(organizationId),
                                AccessTokenCachePolicy::cached(), std::move(cancellation));
}

QCoro::Task<QString> LogtoClient::requestAccessToken(std::optional<QString> resource, AccessTokenCachePolicy policy,
                                                     Platform::CancellationToken cancellation)
{
    return requestAccessTokenOf(state_, std::move(resource), policy, std::move(cancellation));
}

std::optional<LogtoClient::PendingRefresh> LogtoClient::pendingRefresh() const { return state_->pending; }

namespace {

using SignOutError = LogtoError<LogtoClientErrorTypes::SignOut>;

// A redirect text as an address: absolute, with a scheme, parsed strictly.
std::optional<QUrl> redirectUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A text such as "callback" parses as a relative address and is refused for its missing
    // scheme.
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

// Prepares a sign-in and checks that its page can be reached. The returned session holds the state
// and verifier behind the address, so the caller has to keep it for the callback. The redirect is
// checked first, before a request is made.
QCoro::Task<std::shared_ptr<LogtoAuthSession>> initiateSignInOf(std::shared_ptr<LogtoClient::State> state,
                                                               QString redirectText, HTTPSession urlSession)
{
    logInfo(QStringLiteral("Initiate sign in"));
    const std::optional<QUrl> redirect = redirectUrl(redirectText);
    if (!redirect) throw LogtoError(LogtoClientErrorTypes::SignIn::unableToConstructRedirectUri);
    QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
    const OidcConfigResponse document = co_await std::move(resolving);
    auto session = std::make_shared<LogtoAuthSession>(state->session, state->config, document, *redirect,
                                                      state->socialPlugins);
    const QUrl uri = session->signInUri();
    // The query carries the state and the code challenge: it stays out of the log.
    logInfo(QStringLiteral("Sign in uri: ") + uri.adjusted(QUrl::RemoveQuery).toString());
    HTTPRequest request{.method = "GET", .url = RequestURL(uri), .validate = false};
    const HTTPResponse response = co_await urlSession.send(request);
    // This is a test of reachability and not of success: a 302 or a 404 passes, and a status of
    // zero or below counts as no answer.
    if (response.statusCode <= 0) throw LogtoError(LogtoClientErrorTypes::SignIn::unableToReachSignInUri);
    co_return session;
}

QCoro::Task<LogtoCore::JwkSet> loadJwkSetOf(std::shared_ptr<LogtoClient::State> state)
{
    QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
    // Resolved outside the try block, so a discovery failure keeps its OidcConfig type. Within a
    // refresh the document is already cached at this point, which leaves the key fetch as the step
    // that can fail.
    const OidcConfigResponse document = co_await std::move(resolving);
    try {
        QCoro::Task<LogtoCore::JwkSet> fetching = LogtoCore::fetchJwkSet(HTTPSession::shared(), document.jwksUri);
        LogtoCore::JwkSet keys = co_await std::move(fetching);
        co_return keys;
    } catch (...) {
        throw LogtoError(LogtoClientErrorTypes::JwkSet::unableToFetchJwkSet, captureError(std::current_exception()));
    }
}

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Completes a sign-in in the order keys, ID token, storage; an exception in the first two leaves
// the store untouched. A result of false means that the tokens did not reach the keychain, not
// that the sign-in was refused.
QCoro::Task<bool> handleInteractionCallbackOf(std::shared_ptr<LogtoClient::State> state, TokenResponse response,
                                              OidcConfigResponse document, quint64 expectedGeneration)
{
    QCoro::Task<LogtoCore::JwkSet> loading = loadJwkSetOf(state);
    const LogtoCore::JwkSet keys = co_await std::move(loading);
    // With the "openid" scope the exchange must return an ID token; without
    // one nobody is signed in.
    if (!response.idToken)
        throw LogtoError(LogtoClientErrorTypes::SignIn::unableToFetchToken,
                         std::make_shared<Platform::SimpleError>(QStringLiteral("The token response has no ID token.")));
    // A fresh sign-in is judged at the present time and has no earlier subject to match, unlike
    // the token of a refresh.
    LogtoCore::verifyIdToken(*response.idToken, document.issuer, state->config.appId(), keys, state->now());
    QCoro::Task<std::optional<QString>> storing = Platform::runOnWorker([state, response, expectedGeneration] {
        const std::optional<Platform::KeychainError> failure = state->store.storeSignInTokens(response, expectedGeneration);
        // The keychain error is reduced to its text on the worker, as only the log line needs it.
        return failure ? std::optional(failure->describe()) : std::nullopt;
    });
    const std::optional<QString> notStored = co_await std::move(storing);
    if (notStored) {
        clog(LogLevel::error, QStringLiteral("[Auth] Initial token not persisted, the sign-in lasts until quitting: ") +
                                  *notStored);
        co_return false;
    }
    logInfo(QStringLiteral("[Auth] Initial token persisted: expiresIn=%1s, hasRefreshToken=").arg(response.expiresIn) +
            flagText(response.refreshToken.has_value()) + QStringLiteral(", hasIdToken=") +
            flagText(response.idToken.has_value()));
    co_return true;
}

QCoro::Task<LogtoCore::UserInfoResponse> fetchUserInfoOf(std::shared_ptr<LogtoClient::State> state)
{
    QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
    const OidcConfigResponse document = co_await std::move(resolving);
    // Asks for the token without a resource, under the key "@", and with an empty cancellation
    // token. Errors from this request and from discovery leave unchanged; just the fetch below is
    // wrapped as a UserInfo error.
    QCoro::Task<QString> requesting =
        requestAccessTokenOf(state, std::nullopt, LogtoClient::AccessTokenCachePolicy::cached(), {});
    const QString token = co_await std::move(requesting);
    try {
        QCoro::Task<LogtoCore::UserInfoResponse> fetching =
            LogtoCore::fetchUserInfo(state->session, document.userinfoEndpoint, token);
        LogtoCore::UserInfoResponse info = co_await std::move(fetching);
        co_return info;
    } catch (...) {
        throw LogtoError(LogtoClientErrorTypes::UserInfo::unableToFetchUserInfo, captureError(std::current_exception()));
    }
}

// Returns a failure as a value and does not throw it, so a sign-out that is already done locally
// is not reported as an exception. Without a refresh token there is nothing to revoke, and success
// is returned without a request.
QCoro::Task<std::optional<SignOutError>> revokeOf(std::shared_ptr<LogtoClient::State> state,
                                                  std::optional<QString> refreshToken)
{
    if (!refreshToken) co_return std::nullopt;
    std::optional<OidcConfigResponse> document;
    std::shared_ptr<const Platform::Error> failure;
    try {
        QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
        document = co_await std::move(resolving);
        QCoro::Task<> revoking =
            LogtoCore::revoke(state->session, *refreshToken, document->revocationEndpoint, state->config.appId());
        co_await std::move(revoking);
    } catch (...) {
        failure = captureError(std::current_exception());
    }
    if (!failure) co_return std::nullopt;
    co_return SignOutError(LogtoClientErrorTypes::SignOut::unableToRevokeToken, failure);
}

}  // namespace

QCoro::Task<std::shared_ptr<LogtoAuthSession>> LogtoClient::initiateSignIn(QString redirectUri, HTTPSession urlSession)
{
    return initiateSignInOf(state_, std::move(redirectUri), std::move(urlSession));
}

// Reaches the clients through the notification their constructors subscribed to, whereas the
// overload below offers the address to this client's plugins directly and reports whether one took
// it.
void LogtoClient::handle(std::optional<QString> appId, const QUrl& url)
{
    Platform::NotificationCenter::defaultCenter().post(
        kHandleNotification, {}, QVariant::fromValue(NotificationObject{std::move(appId), url}));
}

bool LogtoClient::handle(const QUrl& url) const { return offerToPlugins(*state_, url); }

const LogtoClient::SocialPlugins& LogtoClient::socialPlugins() const { return state_->socialPlugins; }

QCoro::Task<LogtoCore::JwkSet> LogtoClient::loadJwkSet() const { return loadJwkSetOf(state_); }

void LogtoClient::verifyIdToken(const QString& idToken, const LogtoCore::OidcConfigResponse& oidcConfig,
                                const LogtoCore::JwkSet& keys) const
{
    LogtoCore::verifyIdToken(idToken, oidcConfig.issuer, state_->config.appId(), keys, state_->now());
}

QCoro::Task<bool> LogtoClient::handleInteractionCallback(TokenResponse response, OidcConfigResponse oidcConfig,
                                                         quint64 expectedGeneration)
{
    return handleInteractionCallbackOf(state_, std::move(response), std::move(oidcConfig), expectedGeneration);
}

QCoro::Task<LogtoCore::UserInfoResponse> LogtoClient::fetchUserInfo() { return fetchUserInfoOf(state_); }

// An ordinary function and not a coroutine: the credentials are cleared during the call itself.
// The refresh token for the revocation comes from the cleared result, as the store no longer has
// it, and a failed revocation does not bring the credentials back.
QCoro::Task<std::optional<SignOutError>> LogtoClient::signOut()
{
    // Before the first wait: a token request that resumes later sees the new generation.
    const LogtoCredentialStore::Cleared cleared = state_->store.clear();
    reportClear(cleared);
    return revokeOf(state_, cleared.refreshToken);
}

bool LogtoClient::reportClear(const LogtoCredentialStore::Cleared& cleared)
{
    if (!cleared.keychainError) return true;
    clog(LogLevel::error,
         QStringLiteral("[Auth] Signed-out tokens not removed from the keychain, the next start may sign in again: ") +
             cleared.keychainError->describe());
    return false;
}

QCoro::Task<std::optional<SignOutError>> LogtoClient::revokeRefreshToken(std::optional<QString> refreshToken)
{
    return revokeOf(state_, std::move(refreshToken));
}

QCoro::Task<> LogtoClient::signInWithBrowser(QString redirectUri, Platform::CancellationToken cancellation)
{
    // Unlike the forwarding methods this is itself a coroutine, so it takes its own hold on the
    // state and does not touch the client after a wait.
    const std::shared_ptr<State> state = state_;
    // Read before discovery and the browser step, so that the tokens are offered to the store
    // under the generation in which this sign-in began.
    const quint64 generation = state->store.generation();
    const std::optional<QUrl> redirect = redirectUrl(redirectUri);
    if (!redirect) throw LogtoError(LogtoClientErrorTypes::SignIn::unableToConstructRedirectUri);
    QCoro::Task<OidcConfigResponse> resolving = resolveOidcConfigOf(state);
    const OidcConfigResponse document = co_await std::move(resolving);
    LogtoAuthSession session(HTTPSession::shared(), state->config, document, *redirect, state->socialPlugins);
    QCoro::Task<TokenResponse> starting = session.start();
    const TokenResponse response = co_await std::move(starting);
    // Reached only where the browser session completes a flow.
    cancellation.throwIfCancelled();
    QCoro::Task<bool> storing = handleInteractionCallbackOf(state, response, document, generation);
    // The result is dropped on purpose: false means that the keychain did not take the tokens,
    // which has been logged, and the user is signed in for this run.
    co_await std::move(storing);
}

}  // namespace ZarnKit
