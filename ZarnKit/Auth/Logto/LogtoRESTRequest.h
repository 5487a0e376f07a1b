#pragma once

// What the identity service's REST clients share: request addresses under the
// service's base address, the body text rules of their error mapping, and the
// bearer-token requests of the account and verification clients.

#include "ZarnKit/API/HTTPRequest.h"
#include "ZarnKit/API/HTTPResponse.h"
#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Cancellation.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ZarnKit {

// The access token of the signed-in user for the service's own APIs (the
// default audience); its failure reaches the caller unchanged.
using LogtoAccessTokenProvider = std::function<QCoro::Task<QString>()>;

namespace LogtoREST {

// `base` and `path` (no leading "/") joined by exactly one "/", whether or
// not the base ends in one; slashes inside `path` stay separators.
QUrl endpointURL(const QUrl& base, const QString& path);

// A request as the clients send it: the answer comes back whatever its
// status, nothing is retried (the callers decide), redirects are followed.
HTTPRequest makeRequest(const QUrl& base, const QString& path, QByteArray method);

// The path of the request's address with its leading "/"; "?" without one.
QString requestPath(const HTTPRequest& request);

// The body as UTF-8 text; none when it is not valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& body);

// Whether the raw body, read as UTF-8, holds `text` (case-sensitive); a body
// that is not valid UTF-8 holds nothing.
bool bodyContains(const QByteArray& body, const char* text);

// A copy of a caught failure, to be carried by networkError or decodingError.
std::shared_ptr<const Platform::Error> capturedError(const std::exception& error);

}  // namespace LogtoREST

// The requests of the account and verification clients: the address under
// `baseURL`, "Content-Type" "application/json" on every request, and
// "Authorization" "Bearer <token>" from the provider, called once per request.
class LogtoBearerRequests {
public:
    LogtoBearerRequests(QUrl baseURL, HTTPSession session, LogtoAccessTokenProvider accessTokenProvider);

    const QUrl& baseURL() const { return baseURL_; }
    const HTTPSession& session() const { return session_; }

    // The prepared request; the provider's failure passes out unchanged.
    QCoro::Task<HTTPRequest> makeRequest(QString path, QByteArray method) const;
    // The answer whatever its status; transport failures throw HTTPError.
    QCoro::Task<HTTPResponse> send(HTTPRequest request, Platform::CancellationToken token) const;

private:
    QUrl baseURL_;
    HTTPSession session_;
    LogtoAccessTokenProvider accessTokenProvider_;
};

}  // namespace ZarnKit
