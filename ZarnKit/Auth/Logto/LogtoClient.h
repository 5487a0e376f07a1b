#pragma once

#include "LogtoAuthContext.h"
#include "LogtoAuthSession.h"
#include "LogtoConfig.h"
#include "LogtoCore.h"
#include "LogtoCredentialStore.h"
#include "LogtoError.h"
#include "LogtoSocialPlugin.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"
#include "Platform/SharedTask.h"

#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>

namespace ZarnKit {

// The application's OpenID Connect client for the identity service: owns the
// credential store, finds the service's endpoints by discovery and hands out
// access tokens per audience, from the cache while they are valid, otherwise
// by one shared refresh-token grant. Token requests run on the main thread.
class LogtoClient {
public:
    // Whether a cached token may answer a request.
    struct AccessTokenCachePolicy {
        // A valid cached token may be returned.
        static AccessTokenCachePolicy cached() { return {true, std::nullopt}; }
        // A new token is wanted; the refresh `runningAtCall` (pending when the
        // request was made) does not satisfy it.
        static AccessTokenCachePolicy refreshAfter(std::optional<QUuid> runningAtCall)
        {
            return {false, runningAtCall};
        }
        bool isCached = true;
        std::optional<QUuid> refreshAfterId;
    };

    // The refresh in flight.
    struct PendingRefresh {
        QUuid id;
        quint64 generation = 0;
        QString resourceKey;
        // Yields the access token the refresh stored.
        Platform::SharedTask<AccessToken> task;
    };

    using Clock = LogtoCredentialStore::Clock;
    using SocialPlugins = LogtoAuthSession::SocialPlugins;

    // The object of a "Logto Handle" notification: a redirect the program
    // received, for the client of `appId` (every client when none).
    struct NotificationObject {
        std::optional<QString> appId;
        QUrl url;
    };
    static inline const QString kHandleNotification = QStringLiteral("Logto Handle");

    // `session` carries discovery, token, user-info and revocation requests
    // (the process's shared session in the program); `clock` is the time
    // tokens are judged by; `socialPlugins` are offered every redirect.
    // Created on the main thread, where it observes "Logto Handle".
    explicit LogtoClient(LogtoConfig config, HTTPSession session = HTTPSession::shared(), Clock clock = {},
                         SocialPlugins socialPlugins = {});
    ~LogtoClient();
    LogtoClient(const LogtoClient&) = delete;
    LogtoClient& operator=(const LogtoClient&) = delete;

    const LogtoConfig& logtoConfig() const;
    const LogtoAuthContext& authContext() const;
    LogtoCredentialStore& credentialStore() const;

    std::optional<QString> idToken() const;
    std::optional<QString> refreshToken() const;
    // The discovery document, once fetched in this run.
    std::optional<LogtoCore::OidcConfigResponse> oidcConfig() const;
    // True while an ID token is held.
    bool isAuthenticated() const;
    // The claims of the ID token, read without checking its signature.
    // Throws LogtoClientErrors::IdToken when none is held.
    LogtoCore::IdTokenClaims getIdTokenClaims() const;

    // The discovery document, fetched on first use and then kept. Throws
    // LogtoError<OidcConfig>; a failure is not kept.
    QCoro::Task<LogtoCore::OidcConfigResponse> resolveOidcConfig() const;

    // The access token for `resource` (the default audience without one).
    // A cancelled token ends the caller's wait after the shared refresh ends.
    QCoro::Task<QString> getAccessToken(std::optional<QString> resource = std::nullopt,
                                        Platform::CancellationToken cancellation = {});
    // A token from a refresh that starts after this call (for a token a
    // server has just rejected).
    QCoro::Task<QString> refreshAccessToken(std::optional<QString> resource = std::nullopt,
                                            Platform::CancellationToken cancellation = {});
    // The token of an organization, cached under "urn:logto:organization:<id>".
    QCoro::Task<QString> getOrganizationToken(QString organizationId, Platform::CancellationToken cancellation = {});
    // The token loop the three above share.
    QCoro::Task<QString> requestAccessToken(std::optional<QString> resource, AccessTokenCachePolicy policy,
                                            Platform::CancellationToken cancellation = {});

    // The refresh in flight, if any.
    std::optional<PendingRefresh> pendingRefresh() const;

    // A new sign-in attempt whose authorization address is loaded in
    // `urlSession` (the sign-in session, whose cookie jar then holds the
    // service's interaction cookie). Throws LogtoError<SignIn>
    // (unableToConstructRedirectUri before any request, unableToReachSignInUri),
    // the discovery error, UrlConstructionError or the HTTPError unchanged.
    QCoro::Task<std::shared_ptr<LogtoAuthSession>> initiateSignIn(QString redirectUri,
                                                                 HTTPSession urlSession = HTTPSession::signIn());

    // Posts "Logto Handle" for the clients of `appId` (all when none).
    static void handle(std::optional<QString> appId, const QUrl& url);
    // Offers `url` to the social plugins in order; whether one took it.
    bool handle(const QUrl& url) const;
    const SocialPlugins& socialPlugins() const;

    // The provider's key set, fetched anew on every call over the process's
    // shared session. Throws the discovery error or LogtoError<JwkSet>.
    QCoro::Task<LogtoCore::JwkSet> loadJwkSet() const;
    // Throws LogtoCore::IdTokenVerificationError unless `idToken` is signed
    // by a key of `keys` and meant for this client by the document's issuer,
    // judged at the client's time.
    void verifyIdToken(const QString& idToken, const LogtoCore::OidcConfigResponse& oidcConfig,
                       const LogtoCore::JwkSet& keys) const;
    // Stores the tokens of one code exchange: the key set is loaded, the ID
    // token verified, then the credential store written when its generation
    // is still `expectedGeneration` (else LogtoCredentialError). A response
    // without an ID token signs no one in: LogtoError<SignIn>
    // unableToFetchToken, nothing stored. False when the keychain did not
    // take the tokens (logged with the reason): they last until quitting.
    QCoro::Task<bool> handleInteractionCallback(LogtoCore::TokenResponse response, LogtoCore::OidcConfigResponse oidcConfig,
                                            quint64 expectedGeneration);
    // The user info for the default audience's token. Throws the discovery
    // or token error unchanged, or LogtoError<UserInfo>.
    QCoro::Task<LogtoCore::UserInfoResponse> fetchUserInfo();
    // Logs when the keychain may still hold the tokens that `cleared` took
    // from the store (a later start would find them); false then.
    static bool reportClear(const LogtoCredentialStore::Cleared& cleared);
    // Clears the store at once and always, then revokes the refresh token it
    // held. None when the sign-out was complete.
    QCoro::Task<std::optional<LogtoError<LogtoClientErrorTypes::SignOut>>> signOut();
    // Revokes `refreshToken` (RFC 7009); none without a token or on success.
    QCoro::Task<std::optional<LogtoError<LogtoClientErrorTypes::SignOut>>> revokeRefreshToken(
        std::optional<QString> refreshToken);
    // The browser sign-in, which the browser session refuses on this
    // platform (BrowserSignInUnsupportedError); nothing is stored.
    QCoro::Task<> signInWithBrowser(QString redirectUri, Platform::CancellationToken cancellation = {});

    struct State;

private:
    std::shared_ptr<State> state_;
    // Ends the "Logto Handle" observation with the client.
    std::unique_ptr<QObject> handleObserver_;
};

}  // namespace ZarnKit

Q_DECLARE_METATYPE(ZarnKit::LogtoClient::NotificationObject)
