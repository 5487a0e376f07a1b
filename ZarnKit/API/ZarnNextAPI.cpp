/*
 * Builds what the endpoints share: the base URL, the request context, the signed headers and the
 * prepared request. prepare() joins the path to currentBaseURL() and awaits headers(), which
 * awaits requestContext() and signs the result; the public client gets the same context through a
 * callback. The remote configuration, the current identity and the stored uuid are read from
 * shared objects each time, so a change counts from the next request built.
 */
#include "ZarnNextAPI.h"

#include "ZarnDisplay.h"

#include "ZarnKit/AppManager.h"
#include "ZarnKit/Auth/ContentIdentity.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Logging.h"

#include "ZarnPublicAPI/ZarnPublicAPIConfiguration.h"
#include "ZarnPublicAPI/ZarnRequestSigner.h"

#include "Velmora/AppEnv.h"
#include "Velmora/PersistStore.h"

#include "Platform/Timestamp.h"
#include "Platform/TrustedServiceURL.h"

#include <QHashFunctions>
#include <QTimeZone>
#include <QUrl>


namespace ZarnKit {

namespace {

using ZarnPublicAPI::ZarnPublicAPIConfiguration;
using ZarnPublicAPI::ZarnRequestContext;
using ZarnPublicAPI::ZarnRequestMetadata;

// A base address from the server's configuration (an answer, then a settings
// file) receives every signed token, the user's access token inside: only an
// absolute https URL with a host and no user info may take the built-in's place.
bool isTrustedRemoteBaseURL(const QString& text) { return Platform::isTrustedServiceURL(text, Platform::PlainHTTP::refused); }

void warnAboutRefusedBaseURL(const QString& text)
{
    // Static, so that it remembers across calls: currentBaseURL() runs for each request and would
    // otherwise repeat the warning for the same text every time.
    static Platform::RefusalNotice notice;
    if (!notice.isNew(text)) return;
    clog(LogLevel::warn, QStringLiteral("Ignoring the remote apiBaseUrl: only an absolute https URL with a host and "
                                        "no user info may replace the built-in base URL"));
}

QString localizedDescriptionOf(const std::exception& error)
{
    // A Platform::Error brings its own readable text; any other exception has only what(), taken
    // as text in the local 8-bit encoding.
    if (const auto* own = dynamic_cast<const Platform::Error*>(&error)) return own->localizedDescription();
    return QString::fromLocal8Bit(error.what());
}

ZarnRequestMetadata currentMetadata()
{
    return {
        .lang = AppManager::languageCode(),
        .build = Velmora::AppEnv::build(),
        .region = Velmora::AppEnv::countryCode(),
        .osVersion = Velmora::AppEnv::osVersion(),
        .timezone = QString::fromUtf8(QTimeZone::systemTimeZoneId()),
        .deviceSize = ZarnDisplay::sizeTexts().displaySize,
    };
}

// Passed to the public client as its context callback. With requireAuth fixed at false, a
// signed-out user's request still gets a context, only without an access token.
QCoro::Task<ZarnRequestContext> publicClientContext() { co_return co_await ZarnNextAPI::requestContext(false); }

}  // namespace

QString APIError::describe() const
{
    switch (kind_) {
    case Kind::unauthorized: return QStringLiteral("unauthorized");
    case Kind::invalidURL: return QStringLiteral("invalidURL");
    }
    // Reached only by a value outside the enum. With no default case above, a compiler can still
    // warn about a Kind the switch leaves out.
    return {};
}

// The number follows the order of Kind, 0 for unauthorized and 1 for invalidURL, so reordering the
// enum changes the text.
QString APIError::localizedDescription() const
{
    // The error has no text of its own; this is the generic one, with its case number.
    return QStringLiteral("The operation couldn’t be completed. (ZarnKit.APIError error %1.)")
        .arg(static_cast<int>(kind_));
}

// Uses the kind alone, as operator== does, so equal errors have equal hashes.
size_t qHash(const APIError& error, size_t seed) { return ::qHash(static_cast<int>(error.kind()), seed); }

QString ZarnNextAPI::Constants::baseURL() { return ZarnPublicAPIConfiguration::productionBaseURLText(); }

QString ZarnNextAPI::currentBaseURL()
{
    // A missing address and a refused one both end at the built-in base URL; only the refused one
    // is warned about.
    const std::optional<QString> remote = AppManager::shared().remoteConfig.value().apiBaseUrl;
    if (remote) {
        if (isTrustedRemoteBaseURL(*remote)) return *remote;
        warnAboutRefusedBaseURL(*remote);
    }
    return Constants::baseURL();
}

QCoro::Task<ZarnRequestContext> ZarnNextAPI::requestContext(bool requireAuth)
{
    // A request made while the start installs the sign-in session goes with
    // the user's token, not as anonymous.
    co_await SessionGate::opened();
    ZarnRequestMetadata metadata = currentMetadata();
    std::optional<QString> authToken;
    const std::shared_ptr<ContentIdentity> identity = ContentIdentity::current();
    if (identity && identity->isAuthenticated()) {
        std::optional<QString> failure;
        try {
            authToken = co_await identity->getAccessToken(true);
        } catch (const std::exception& error) {
            failure = localizedDescriptionOf(error);
        }
        // Without requireAuth a failed token fetch is dropped silently: authToken stays empty and
        // the request goes out without the user's token.
        if (failure && requireAuth) {
            clog(LogLevel::error,
                 QStringLiteral("Missing auth token when auth -is required for this request: ") + *failure);
            throw APIError::unauthorized();
        }
    }
    // Covers the user who is not signed in, for whom the block above did not run.
    if (requireAuth && !authToken) throw APIError::unauthorized();
    co_return ZarnRequestContext{
        .issuer = QStringLiteral("app.zarn.macos"),
        .subject = Velmora::PersistStore::shared().uuid(),
        .authToken = std::move(authToken),
        .metadata = std::move(metadata),
    };
}

QCoro::Task<HTTPHeaders> ZarnNextAPI::headers(bool requireAuth)
{
    HTTPHeaders headers{{"Accept", "application/json"}};
    const ZarnRequestContext context = co_await requestContext(requireAuth);
    // The time is taken after requestContext() has finished, so a long wait for the session or the
    // access token does not age the signature.
    const QString token = ZarnPublicAPI::ZarnRequestSigner::authorizationToken(
        context, ZarnPublicAPIConfiguration::production().jwtSecret, Platform::Timestamp::now());
    headers.update("Authorization", "Bearer " + token.toUtf8());
    co_return headers;
}

ZarnPublicAPI::ZarnPublicAPIClient ZarnNextAPI::publicWallpaperClient()
{
    const ZarnPublicAPIConfiguration& production = ZarnPublicAPIConfiguration::production();
    // Strict mode refuses malformed text instead of repairing it, and an invalid result gives way
    // to the production base URL. The signing secret is the production one in either case.
    const QUrl current(currentBaseURL(), QUrl::StrictMode);
    return ZarnPublicAPI::ZarnPublicAPIClient(
        ZarnPublicAPIConfiguration{.baseURL = current.isValid() ? current : production.baseURL,
                                   .jwtSecret = production.jwtSecret},
        HTTPSession::shared().manager(), &publicClientContext,
        [](const QString& message) { clog(LogLevel::debug, QStringLiteral("[ZarnPublicAPI] ") + logExcerpt(message)); });
}

QCoro::Task<RemoteConfig> ZarnNextAPI::fetchConfig(Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching user config..."));
    // A named request: g++ 12 miscompiles a braced temporary argument inside co_await.
    Request request{.path = QStringLiteral("/users/config")};
    // Names the plain decoder, as send() would otherwise use the pipeline one.
    const RemoteConfig config = co_await send<RemoteConfig>(std::move(request), JSONDecoder::plain, std::move(token));
    clog(LogLevel::info, QStringLiteral("Received user config: ") + logExcerpt(config.describe()));
    co_return config;
}

QCoro::Task<HTTPRequest> ZarnNextAPI::prepare(Request request)
{
    const QString text = joinedURLText(currentBaseURL(), request.path);
    RequestURL url(text);
    // An absent list leaves the joined text as it is; a present one, even empty, goes through
    // urlWithQueryItems. If that fails, the error is thrown before any token is fetched or signed.
    if (request.queryItems) {
        const std::optional<QUrl> withQuery = urlWithQueryItems(text, *request.queryItems);
        if (!withQuery) throw APIError::invalidURL();
        url = RequestURL(*withQuery);
    }
    // The URL is already fixed when this wait begins, so a configuration that arrives meanwhile
    // does not redirect this request.
    HTTPHeaders headers = co_await ZarnNextAPI::headers(request.requireAuth);
    co_return HTTPRequest{
        .method = std::move(request.method),
        .url = std::move(url),
        .headers = std::move(headers),
        .body = std::move(request.body),
    };
}

}  // namespace ZarnKit
