#pragma once

#include "LogtoAuthContext.h"
#include "LogtoConfig.h"
#include "LogtoCore.h"
#include "LogtoCredentialStore.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"
#include "Platform/SharedTask.h"

#include <QCoroTask>
#include <QString>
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

    // `session` carries discovery and token requests (the process's shared
    // session in the program); `clock` is the time tokens are judged by.
    explicit LogtoClient(LogtoConfig config, HTTPSession session = HTTPSession::shared(), Clock clock = {});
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

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace ZarnKit
