#include "ZarnPublicAPIClient.h"

#include "ZarnNetworkError.h"
#include "ZarnPublicAPIError.h"
#include "ZarnReplyTimeout.h"
#include "ZarnRequestLogLine.h"
#include "ZarnRequestSigner.h"
#include "ZarnRequestURL.h"

#include "Platform/BoundedReplyBody.h"
#include "Platform/Json.h"
#include "Platform/RedirectRules.h"
#include "Platform/Timestamp.h"
#include "Platform/TransportFailure.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace ZarnPublicAPI {

namespace {
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

constexpr int kMaximumRedirects = 16;

struct Answer {
    std::optional<int> statusCode;
    QByteArray body;
};

// Redirects are followed hop by hop under the shared rules: only to http and
// https, never down to http, and the token only to the origin it was made for.
QCoro::Task<Answer> sendFollowingRedirects(QNetworkAccessManager* session, std::chrono::milliseconds requestTimeout,
                                           QNetworkRequest request, Platform::CancellationToken cancellation)
{
    namespace Redirects = Platform::RedirectRules;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (int hops = 0;; ++hops) {
        const std::unique_ptr<QNetworkReply, DeleteLater> reply(session->get(request));
        auto* body = new Platform::BoundedReplyBody(reply.get(), Platform::kMaximumJSONBodySize);
        const auto* timeout = new ZarnReplyTimeout(reply.get(), requestTimeout);
        // Queued onto the reply's thread when the token is cancelled from another one.
        QObject::connect(cancellation.state(), &Platform::CancellationState::cancelled, reply.get(),
                         &QNetworkReply::abort);
        if (cancellation.isCancelled()) reply->abort();
        co_await reply.get();
        cancellation.throwIfCancelled();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (timeout->hasFired()) throw ZarnNetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        if (body->outcome() == Platform::BoundedReplyBody::Outcome::tooLarge)
            throw ZarnNetworkError(QNetworkReply::UnknownContentError,
                                   QStringLiteral("The answer is larger than %1 bytes.").arg(body->limit()));
        if (!body->endedTransfer() && Platform::isTransportFailure(reply->error(), status))
            throw ZarnNetworkError(reply->error(), reply->errorString());
        const std::optional<int> statusCode = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;

        const QByteArray location = reply->rawHeader("Location");
        if (!statusCode || !Redirects::isRedirectStatus(*statusCode) || location.isEmpty())
            co_return Answer{statusCode, body->takeBody()};
        const QUrl next = request.url().resolved(QUrl(QString::fromUtf8(location)));
        if (!next.isValid()) co_return Answer{statusCode, body->takeBody()};
        if (const auto refusal = Redirects::refusalReason(request.url(), next))
            throw ZarnNetworkError(Redirects::kRefusedRedirectError, *refusal);
        if (hops >= kMaximumRedirects)
            throw ZarnNetworkError(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects."));
        Redirects::stripCredentialsForHop(request, request.url(), next);
        request.setUrl(next);
    }
}

}  // namespace

ZarnPublicAPIClient::ZarnPublicAPIClient(ZarnPublicAPIConfiguration configuration, QNetworkAccessManager* session,
                                         ContextProvider contextProvider, RequestLogger requestLogger,
                                         std::chrono::milliseconds requestTimeout)
    : fields_(std::make_shared<const Fields>(Fields{
          .configuration = std::move(configuration),
          .session = session,
          .contextProvider = std::move(contextProvider),
          .requestLogger = std::move(requestLogger),
          .requestTimeout = requestTimeout,
      }))
{
}

QCoro::Task<ZarnTodayWallpaper> ZarnPublicAPIClient::fetchTodayWallpaper(std::optional<QString> targetResolution,
                                                                         Platform::CancellationToken cancellation)
{
    return fetch<ZarnTodayWallpaper>(fields_, QStringLiteral("wallpapers/today"), std::move(targetResolution),
                                     std::move(cancellation));
}

QCoro::Task<ZarnWallpaper> ZarnPublicAPIClient::fetchRandomWallpaper(std::optional<QString> targetResolution,
                                                                     Platform::CancellationToken cancellation)
{
    return fetch<ZarnWallpaper>(fields_, QStringLiteral("wallpapers/random"), std::move(targetResolution),
                                std::move(cancellation));
}

QCoro::Task<ZarnWallpaper> ZarnPublicAPIClient::fetchWallpaperDetail(qint64 id, std::optional<QString> targetResolution,
                                                                     Platform::CancellationToken cancellation)
{
    return fetch<ZarnWallpaper>(fields_, QStringLiteral("wallpapers/") + QString::number(id),
                                std::move(targetResolution), std::move(cancellation));
}

template <typename Record>
QCoro::Task<Record> ZarnPublicAPIClient::fetch(std::shared_ptr<const Fields> fields, QString path,
                                               std::optional<QString> targetResolution,
                                               Platform::CancellationToken cancellation)
{
    const QByteArray body =
        co_await exchange(std::move(fields), std::move(path), std::move(targetResolution), std::move(cancellation));
    co_return Platform::Json::decode<Record>(body);
}

QCoro::Task<QByteArray> ZarnPublicAPIClient::exchange(std::shared_ptr<const Fields> fields, QString path,
                                                      std::optional<QString> targetResolution,
                                                      Platform::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const std::optional<QUrl> url = requestURL(fields->configuration.baseURL, path, targetResolution);
    if (!url) throw ZarnPublicAPIError::invalidURL();

    const ZarnRequestContext context = co_await fields->contextProvider();
    cancellation.throwIfCancelled();

    QNetworkRequest request(*url);
    request.setRawHeader("Accept", "application/json");
    const QString token =
        ZarnRequestSigner::authorizationToken(context, fields->configuration.jwtSecret, Platform::Timestamp::now());
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());

    QElapsedTimer elapsed;
    elapsed.start();
    Answer answer = co_await sendFollowingRedirects(fields->session, fields->requestTimeout, request, cancellation);
    const double elapsedSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const std::optional<int> statusCode = answer.statusCode;
    const QByteArray& body = answer.body;
    if (fields->requestLogger)
        fields->requestLogger(requestLogLine("GET", request.url(), elapsedSeconds, statusCode, body));

    if (!statusCode) throw ZarnPublicAPIError::invalidResponse();
    if (*statusCode < 200 || *statusCode > 299) throw ZarnPublicAPIError::httpStatus(*statusCode);
    co_return body;
}

}  // namespace ZarnPublicAPI
