/*
 * Holds the secrets of one sign-in attempt and uses them at both ends of the flow. The constructor
 * makes the state and the verifier, signInUri sends the state and the derived challenge out, and
 * handleCallback checks the returned state and redeems the code with the verifier. The callback
 * must therefore reach the same object that built the address.
 */
#include "LogtoAuthSession.h"

#include "LogtoError.h"

namespace ZarnKit {

using LogtoClientErrorTypes::SignIn;
using LogtoCore::TokenResponse;

// Members are initialised in declaration order, so codeVerifier_ has to stay declared ahead of
// codeChallenge_, which is computed from it.
LogtoAuthSession::LogtoAuthSession(HTTPSession session, LogtoConfig config, LogtoCore::OidcConfigResponse oidcConfig,
                                   QUrl redirectUri, SocialPlugins socialPlugins)
    : session_(std::move(session)),
      state_(LogtoCore::generateState()),
      codeVerifier_(LogtoCore::generateCodeVerifier()),
      codeChallenge_(LogtoCore::generateCodeChallenge(codeVerifier_)),
      logtoConfig_(std::move(config)),
      oidcConfig_(std::move(oidcConfig)),
      redirectUri_(std::move(redirectUri)),
      socialPlugins_(std::move(socialPlugins))
{
}

QUrl LogtoAuthSession::signInUri() const
{
    return LogtoCore::generateSignInUri(oidcConfig_.authorizationEndpoint, logtoConfig_.appId(), redirectUri_,
                                        codeChallenge_, state_, logtoConfig_.scopes(), logtoConfig_.resources(),
                                        logtoConfig_.prompt());
}

QCoro::Task<TokenResponse> LogtoAuthSession::start()
{
    try {
        // Called for its exceptions alone; the address itself is dropped.
        signInUri();
    } catch (const UrlConstructionError& error) {
        throw LogtoError(SignIn::unableToConstructAuthUri, std::make_shared<UrlConstructionError>(error));
    } catch (const Platform::Error& error) {
        throw LogtoError(SignIn::unknownError, std::make_shared<Platform::SimpleError>(error.describe()));
    }
    // Thrown outside the try block, so that the refusal reaches the caller under its own type and
    // not wrapped as unknownError.
    throw BrowserSignInUnsupportedError();
    // Not reached, but the co_return makes this function a coroutine, so its errors are delivered
    // through the task and not thrown at the call.
    co_return TokenResponse{};
}

QCoro::Task<TokenResponse> LogtoAuthSession::handleCallback(QUrl callbackUri)
{
    QString code;
    try {
        code = LogtoCore::verifyAndParseSignInCallbackUri(callbackUri, redirectUri_, state_, oidcConfig_.issuer);
    } catch (const LogtoCore::CallbackVerificationError& error) {
        throw LogtoError(SignIn::unexpectedSignInCallback, std::make_shared<LogtoCore::CallbackVerificationError>(error));
    }
    // Nothing of the session is read after the first suspension: it may go
    // before the exchange ends.
    try {
        // The redirect address is the one used in signInUri, because the token endpoint compares
        // the two.
        QCoro::Task<TokenResponse> fetching = LogtoCore::fetchTokenByAuthorizationCode(
            session_, oidcConfig_.tokenEndpoint, logtoConfig_.appId(), code, codeVerifier_,
            redirectUri_.toString(QUrl::FullyEncoded));
        TokenResponse response = co_await std::move(fetching);
        co_return response;
    } catch (const HTTPError& error) {
        // HTTP and response errors keep their type inside the wrapper; other platform errors are
        // reduced to their description.
        throw LogtoError(SignIn::unableToFetchToken, std::make_shared<HTTPError>(error));
    } catch (const LogtoCore::ResponseError& error) {
        throw LogtoError(SignIn::unableToFetchToken, std::make_shared<LogtoCore::ResponseError>(error));
    } catch (const Platform::Error& error) {
        throw LogtoError(SignIn::unableToFetchToken, std::make_shared<Platform::SimpleError>(error.describe()));
    }
}

}  // namespace ZarnKit
