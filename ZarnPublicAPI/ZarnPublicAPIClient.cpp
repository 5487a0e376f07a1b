#include "ZarnPublicAPIClient.h"

#include "ZarnNetworkError.h"
#include "ZarnPublicAPIError.h"
#include "ZarnReplyTimeout.h"
#include "ZarnRequestLogLine.h"
#include "ZarnRequestSigner.h"
#include "ZarnRequestURL.h"

#include "Platform/Json.h"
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
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(fields->session->get(request));
    const auto* timeout = new ZarnReplyTimeout(reply.get(), fields->requestTimeout);
    // Queued onto the reply's thread when the token is cancelled from another one.
    QObject::connect(cancellation.state(), &Platform::CancellationState::cancelled, reply.get(), &QNetworkReply::abort);
    if (cancellation.isCancelled()) reply->abort();
    co_await reply.get();
    cancellation.throwIfCancelled();
    const double elapsedSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (Platform::isTransportFailure(error, status)) {
        if (timeout->hasFired()) throw ZarnNetworkError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
        throw ZarnNetworkError(error, reply->errorString());
    }

    const QByteArray body = reply->readAll();
    const std::optional<int> statusCode = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    if (fields->requestLogger)
        fields->requestLogger(requestLogLine("GET", request.url(), elapsedSeconds, statusCode, body));

    if (!statusCode) throw ZarnPublicAPIError::invalidResponse();
    if (*statusCode < 200 || *statusCode > 299) throw ZarnPublicAPIError::httpStatus(*statusCode);
    co_return body;
}

}  // namespace ZarnPublicAPI
