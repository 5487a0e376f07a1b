#pragma once

#include "LogtoAuthContext.h"
#include "LogtoConfig.h"
#include "LogtoCore.h"
#include "LogtoSocialPlugin.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Error.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZarnKit {

// The refusal of the browser sign-in, which the program never runs.
class BrowserSignInUnsupportedError : public Platform::Error {
public:
    QString describe() const override { return QStringLiteral("LogtoAuthSession does not support macOS currently."); }
    QString localizedDescription() const override { return describe(); }
};

// One sign-in attempt: an authorization-code flow with PKCE (S256) and a
// state, made fresh from the system's random source for every session. It
// builds the authorization address and exchanges the service's callback for
// tokens.
class LogtoAuthSession {
public:
    using SocialPlugins = QList<std::shared_ptr<LogtoSocialPlugin>>;

    // `session` carries the code exchange.
    LogtoAuthSession(HTTPSession session, LogtoConfig config, LogtoCore::OidcConfigResponse oidcConfig,
                     QUrl redirectUri, SocialPlugins socialPlugins = {});
    virtual ~LogtoAuthSession() = default;
    LogtoAuthSession(const LogtoAuthSession&) = delete;
    LogtoAuthSession& operator=(const LogtoAuthSession&) = delete;

    // The authorization address. Throws UrlConstructionError.
    virtual QUrl signInUri() const;
    // The browser flow: builds the address (a construction error becomes
    // LogtoError<SignIn> unableToConstructAuthUri, any other unknownError),
    // then refuses with BrowserSignInUnsupportedError.
    virtual QCoro::Task<LogtoCore::TokenResponse> start();
    // Verifies `callbackUri` against the redirect address and the state, then
    // exchanges its code with the verifier. Throws LogtoError<SignIn>:
    // unexpectedSignInCallback around a CallbackVerificationError,
    // unableToFetchToken around anything else.
    virtual QCoro::Task<LogtoCore::TokenResponse> handleCallback(QUrl callbackUri);

    const HTTPSession& session() const { return session_; }
    const LogtoAuthContext& authContext() const { return authContext_; }
    const QString& state() const { return state_; }
    const QString& codeVerifier() const { return codeVerifier_; }
    const QString& codeChallenge() const { return codeChallenge_; }
    const LogtoConfig& logtoConfig() const { return logtoConfig_; }
    const LogtoCore::OidcConfigResponse& oidcConfig() const { return oidcConfig_; }
    const QUrl& redirectUri() const { return redirectUri_; }
    const SocialPlugins& socialPlugins() const { return socialPlugins_; }
    std::optional<QUrl> callbackUri;

private:
    HTTPSession session_;
    LogtoAuthContext authContext_;
    QString state_;
    QString codeVerifier_;
    QString codeChallenge_;
    LogtoConfig logtoConfig_;
    LogtoCore::OidcConfigResponse oidcConfig_;
    QUrl redirectUri_;
    SocialPlugins socialPlugins_;
};

}  // namespace ZarnKit
