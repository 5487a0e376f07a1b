/*
 * Fetches wallpaper records with signed GET requests. The public calls only choose a path and a
 * record type and hand over to fetch, which waits for an answer turn, gets the body from exchange
 * and decodes it on a worker. exchange builds the URL, asks for a context, signs the token, sends,
 * logs and checks the status, while send follows redirects and turns transport trouble into
 * exceptions. The shared constant Fields travel with the call instead of a pointer to the client.
 */
#include "ZarnPublicAPIClient.h"

#include "ZarnNetworkError.h"
#include "ZarnPublicAPIError.h"
#include "ZarnTransferFailure.h"
#include "ZarnRequestLogLine.h"
#include "ZarnRequestSigner.h"
#include "ZarnRequestURL.h"

#include "Platform/BoundedReplyBody.h"
#include "Platform/Json.h"
#include "Platform/RedirectLoop.h"
#include "Platform/TransferDeadlines.h"
#include "Platform/Timestamp.h"
#include "Platform/TransportFailure.h"
#include "Platform/AnswerTurns.h"
#include "Platform/JsonOnWorker.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace ZarnPublicAPI {

namespace {
struct Answer {
    // Empty when the reply carries no HTTP status; exchange logs such an answer and then rejects
    // it as invalidResponse.
    std::optional<int> statusCode;
    QByteArray body;
};

// Redirects are followed under the shared rules: the token goes only to the
// origin it was made for.
QCoro::Task<Answer> send(QNetworkAccessManager* session, Platform::TransferLimits limits, QNetworkRequest request)
{
    const Platform::RedirectOptions options;
    // Copied before limits is moved into the redirect call, because the token is needed again
    // afterwards.
    const Platform::CancellationToken cancellation = limits.cancellation;
    // Named, not braced in the co_await: g++ 12 destroys such a temporary twice.
    Platform::Hop hop{.request = std::move(request)};
    const Platform::RedirectOutcome outcome = co_await Platform::sendFollowingRedirects(
        session, std::move(hop), std::move(limits), Platform::kMaximumJSONBodySize, options);
    throwIfUnanswered(outcome, cancellation);
    // Comes before the reply's own error is looked at, so a call cancelled by now reports the
    // cancellation and not a network error.
    cancellation.throwIfCancelled();

    const QNetworkReply& reply = *outcome.reply;
    Platform::BoundedReplyBody* const body = outcome.body;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Size is tested first, so an answer over the limit is reported as too large even if the reply
    // also carries a transport error.
    if (body->outcome() == Platform::BoundedReplyBody::Outcome::tooLarge)
        throw ZarnNetworkError(QNetworkReply::UnknownContentError,
                               QStringLiteral("The answer is larger than %1 bytes.").arg(body->limit()));
    // Qt sets a reply error for HTTP answers such as 404 too, so the error alone does not prove a
    // transport failure; the status is passed along to tell them apart.
    if (!body->endedTransfer() && Platform::isTransportFailure(reply.error(), status))
        throw ZarnNetworkError(reply.error(), reply.errorString());
    // An invalid QVariant would convert to 0 and pass for a status code, hence the check before
    // toInt().
    co_return Answer{status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, body->takeBody()};
}

}  // namespace

ZarnPublicAPIClient::ZarnPublicAPIClient(ZarnPublicAPIConfiguration configuration, QNetworkAccessManager* session,
                                         ContextProvider contextProvider, RequestLogger requestLogger,
                                         std::chrono::milliseconds requestTimeout,
                                         std::optional<std::chrono::milliseconds> requestDeadline)
    : fields_(std::make_shared<const Fields>(Fields{
          .configuration = std::move(configuration),
          .session = session,
          .contextProvider = std::move(contextProvider),
          .requestLogger = std::move(requestLogger),
          .requestTimeout = requestTimeout,
          .requestDeadline = requestDeadline,
      }))
{
}

// A plain function, not a coroutine: it passes a copy of the shared pointer and returns fetch's
// task, so no coroutine frame holds `this`.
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
    // For id 42 the path becomes "wallpapers/42".
    return fetch<ZarnWallpaper>(fields_, QStringLiteral("wallpapers/") + QString::number(id),
                                std::move(targetResolution), std::move(cancellation));
}

template <typename Record>
QCoro::Task<Record> ZarnPublicAPIClient::fetch(std::shared_ptr<const Fields> fields, QString path,
                                               std::optional<QString> targetResolution,
                                               Platform::CancellationToken cancellation)
{
    // The turn is held until the body is decoded: a burst waits here, before
    // its requests go out, not with every body read.
    QCoro::Task<Platform::TransferSlots::Slot> waiting =
        Platform::answerTurns().acquire(fields->configuration.baseURL, cancellation);
    // Not read again, but its lifetime is what holds the turn; it ends with this coroutine's
    // locals, also when something below throws.
    const Platform::TransferSlots::Slot turn = co_await std::move(waiting);
    const QByteArray body =
        co_await exchange(std::move(fields), std::move(path), std::move(targetResolution), std::move(cancellation));
    // An answer may be megabytes of JSON: read on a worker, not the GUI thread.
    QCoro::Task<Record> decoding = Platform::decodeJsonOnWorker<Record>(body);
    Record record = co_await std::move(decoding);
    co_return record;
}

QCoro::Task<QByteArray> ZarnPublicAPIClient::exchange(std::shared_ptr<const Fields> fields, QString path,
                                                      std::optional<QString> targetResolution,
                                                      Platform::CancellationToken cancellation)
{
    // Checked before any work and again after the provider's await, since a cancellation can
    // arrive while the context is being made; either way nothing is sent.
    cancellation.throwIfCancelled();
    const std::optional<QUrl> url = requestURL(fields->configuration.baseURL, path, targetResolution);
    if (!url) throw ZarnPublicAPIError::invalidURL();

    const ZarnRequestContext context = co_await fields->contextProvider();
    cancellation.throwIfCancelled();

    QNetworkRequest request(*url);
    request.setRawHeader("Accept", "application/json");
    // Signed after the provider has answered, so the token's time is not aged by the wait for the
    // context.
    const QString token =
        ZarnRequestSigner::authorizationToken(context, fields->configuration.jwtSecret, Platform::Timestamp::now());
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());

    // Started after signing, so the logged duration covers the sending with its redirects but not
    // the wait for a turn or a context.
    QElapsedTimer elapsed;
    elapsed.start();
    // The deadline begins to count here, so those earlier waits do not use it up.
    const Platform::TransferLimits limits{
        .idleTimeout = fields->requestTimeout,
        .deadline = QDeadlineTimer(fields->requestDeadline.value_or(Platform::requestDeadline()), Qt::PreciseTimer),
        .cancellation = cancellation};
    // An exception from send leaves the function here, so a request without an answer is not
    // logged.
    Answer answer = co_await send(fields->session, limits, request);
    const double elapsedSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    const std::optional<int> statusCode = answer.statusCode;
    const QByteArray& body = answer.body;
    // Runs before the status checks, so a 500 answer is logged and then thrown. The address is
    // that of the first request, also after a redirect.
    if (fields->requestLogger)
        fields->requestLogger(requestLogLine("GET", request.url(), elapsedSeconds, statusCode, body));

    if (!statusCode) throw ZarnPublicAPIError::invalidResponse();
    // 200 to 299 pass; a 404 becomes httpStatus(404) and its body goes no further than the log.
    if (*statusCode < 200 || *statusCode > 299) throw ZarnPublicAPIError::httpStatus(*statusCode);
    co_return body;
}

}  // namespace ZarnPublicAPI
