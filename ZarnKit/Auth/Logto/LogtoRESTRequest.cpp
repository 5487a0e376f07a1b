/*
 * Builds the HTTP requests of the identity service's clients and turns response bodies and caught
 * exceptions into forms their error mapping can keep. The free functions hold no state;
 * LogtoBearerRequests adds its headers to the plain request and sends through its own session. A
 * client awaits makeRequest, may then set a body, and hands the result to send.
 */
#include "LogtoRESTRequest.h"

#include "ZarnKit/API/HTTPError.h"

#include "Platform/Json.h"

#include <QStringDecoder>

namespace ZarnKit {

namespace LogtoREST {

QUrl endpointURL(const QUrl& base, const QString& path)
{
    // All trailing slashes go before one is put back: a base path "/auth//" and "api/x" give
    // "/auth/api/x". Strict parsing makes an ill-formed result an invalid QUrl instead of
    // repairing it.
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return QUrl(text + QLatin1Char('/') + path, QUrl::StrictMode);
}

HTTPRequest makeRequest(const QUrl& base, const QString& path, QByteArray method)
{
    HTTPRequest request;
    request.method = std::move(method);
    request.url = endpointURL(base, path);
    request.validate = false;
    request.retryPolicy = HTTPRetryPolicy::none();
    return request;
}

QString requestPath(const HTTPRequest& request)
{
    const std::optional<QUrl> url = request.url.url();
    if (!url) return QStringLiteral("?");
    const QString path = url->path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

std::optional<QString> utf8Text(const QByteArray& body)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The assignment to QString is what runs the decoder, so hasError() tells nothing before
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool bodyContains(const QByteArray& body, const char* text)
{
    const std::optional<QString> bodyText = utf8Text(body);
    return bodyText && bodyText->contains(QString::fromUtf8(text));
}

std::shared_ptr<const Platform::Error> capturedError(const std::exception& error)
{
    // A copy made as std::exception would lose the derived part, so the known types are copied as
    // themselves; others keep only their description.
    if (const auto* e = dynamic_cast<const HTTPError*>(&error)) return std::make_shared<HTTPError>(*e);
    if (const auto* e = dynamic_cast<const Platform::Json::DecodingError*>(&error))
        return std::make_shared<Platform::Json::DecodingError>(*e);
    if (dynamic_cast<const Platform::CancelledError*>(&error)) return std::make_shared<Platform::CancelledError>();
    return std::make_shared<Platform::SimpleError>(Platform::describeException(error));
}

}  // namespace LogtoREST

LogtoBearerRequests::LogtoBearerRequests(QUrl baseURL, HTTPSession session,
                                         LogtoAccessTokenProvider accessTokenProvider)
    : baseURL_(std::move(baseURL)), session_(std::move(session)), accessTokenProvider_(std::move(accessTokenProvider))
{
}

QCoro::Task<HTTPRequest> LogtoBearerRequests::makeRequest(QString path, QByteArray method) const
{
    HTTPRequest request = LogtoREST::makeRequest(baseURL_, path, std::move(method));
    request.headers.update("Content-Type", "application/json");
    // The provider is a member, so this object must outlive the task. If the provider throws, no
    // request is returned.
    const QString token = co_await accessTokenProvider_();
    request.headers.update("Authorization", "Bearer " + token.toUtf8());
    co_return request;
}

QCoro::Task<HTTPResponse> LogtoBearerRequests::send(HTTPRequest request, Platform::CancellationToken token) const
{
    co_return co_await session_.send(std::move(request), std::move(token));
}

}  // namespace ZarnKit
