/*
 * Pulls the user's favourites from the server and uploads the local changes, both only with an
 * access token. The pull takes its request from prepare() instead of send(), raises the limits on
 * it, decodes the list on a worker and adds the server's clock from the response headers. The
 * upload builds its POST by hand from headers(true) and the encoded list, and returns nothing but
 * success or an exception.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/DateHelpers.h"
#include "ZarnKit/Logging.h"

#include "Platform/TransferDeadlines.h"
#include "Platform/DecodingPool.h"

namespace ZarnKit {

namespace {

QString optionalDescription(const std::optional<QString>& text)
{
    return text ? QStringLiteral("Optional(") + *text + QLatin1Char(')') : QStringLiteral("nil");
}

// "fetchFavorites api failed: ..., code: ..., detail: ..., undelying error: ..."
void logFetchFailure(const std::exception& error)
{
    // Each part stays "nil" unless the error is an HTTPError that has it: a refused status 503
    // gives "code: Optional(503)", while APIError::unauthorized leaves all three at "nil".
    std::optional<QString> code;
    std::optional<QString> detail;
    std::optional<QString> underlying;
    if (const auto* http = dynamic_cast<const HTTPError*>(&error)) {
        if (http->kind() == HTTPError::Kind::unacceptableStatusCode && http->statusCode())
            code = QString::number(*http->statusCode());
        detail = http->localizedDescription();
        if (http->underlying()) underlying = http->underlying()->localizedDescription();
        else if (http->kind() == HTTPError::Kind::transport && !http->networkErrorString().isEmpty())
            underlying = http->networkErrorString();
    }
    // The text comes from std::current_exception(), so this function has to be called inside a
    // catch block, as fetchFavorites does; elsewhere there is no current exception to describe.
    clog(LogLevel::error, QStringLiteral("fetchFavorites api failed: ") +
                              Platform::localizedDescriptionOf(std::current_exception()) +
                              QStringLiteral(", code: ") + optionalDescription(code) + QStringLiteral(", detail: ") +
                              optionalDescription(detail) + QStringLiteral(", undelying error: ") + optionalDescription(underlying));
}

}  // namespace

QCoro::Task<ZarnRemoteFavoritesPage> ZarnNextAPI::fetchFavorites(std::optional<Platform::Timestamp> lastUpdatedAt,
                                                                  Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching favorites, lastUpdatedAt: ") +
                             (lastUpdatedAt ? iso8601withFractionalSecondsString(*lastUpdatedAt) : QStringLiteral("nil")) +
                             QStringLiteral("..."));
    // The list is present though empty, because the push_back below dereferences it. Without a
    // date, prepare() therefore still goes through urlWithQueryItems, with no items.
    Request request{.path = QStringLiteral("/users/favorites"), .queryItems = QList<QueryItem>{}, .requireAuth = true};
    if (lastUpdatedAt)
        request.queryItems->push_back({QStringLiteral("lastUpdatedAt"), iso8601withFractionalSecondsString(*lastUpdatedAt)});
    // Declared outside the try because the headers and the list are both needed after it.
    HTTPResponse response;
    QList<ZarnRemoteFavorite> favorites;
    try {
        // Named tasks: g++ 12 mishandles temporaries inside a co_await.
        QCoro::Task<HTTPRequest> preparing = prepare(std::move(request));
        // send() never hands out the prepared request, and the two limits below have to be set
        // between preparing and sending.
        HTTPRequest prepared = co_await std::move(preparing);
        // The whole list in one answer: far longer than any other, and over a
        // slow link far longer to come.
        prepared.maximumBodySize = kMaximumFavoritesPullBodySize;
        prepared.deadlinePerMiB = Platform::wholeListTimePerMiB();
        QCoro::Task<HTTPResponse> sending = HTTPSession::shared().send(std::move(prepared), std::move(token));
        response = co_await std::move(sending);
        // Some 40 MB for 200,000 favourites: read on a worker, not the GUI thread.
        QCoro::Task<QList<ZarnRemoteFavorite>> decoding = Platform::decodeOnWorker(
            response.body.size(), [response] { return response.decode<QList<ZarnRemoteFavorite>>(JSONDecoder::pipeline); });
        favorites = co_await std::move(decoding);
    } catch (const std::exception& error) {
        logFetchFailure(error);
        throw;
    }
    clog(LogLevel::info, QStringLiteral("Received %1 remote favorites").arg(favorites.size()));
    std::optional<Platform::Timestamp> serverDate;
    // A missing header and an unreadable one both leave serverDate empty; neither makes the pull
    // fail.
    if (const std::optional<QByteArray> date = response.headers.value("Date")) serverDate = parseHTTPDate(*date);
    co_return ZarnRemoteFavoritesPage{.favorites = std::move(favorites), .serverDate = serverDate};
}

QCoro::Task<> ZarnNextAPI::uploadFavorites(QList<ZarnLocalFavorite> favorites, Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Uploading %1 favorites...").arg(favorites.size()));
    // This throws when no access token can be had, before the request exists, so nothing is sent
    // for a signed-out user.
    QCoro::Task<HTTPHeaders> signing = ZarnNextAPI::headers(true);
    HTTPHeaders headers = co_await std::move(signing);
    // An empty list is not held back: it is encoded and posted like any other.
    HTTPRequest request{.method = "POST",
                        .url = RequestURL(joinedURLText(currentBaseURL(), QStringLiteral("/users/favorites"))),
                        .headers = std::move(headers),
                        .body = ZarnLocalFavorite::encodeList(favorites)};
    QCoro::Task<HTTPResponse> sending = HTTPSession::shared().send(std::move(request), std::move(token));
    const HTTPResponse response = co_await std::move(sending);
    (void)response.data();  // an empty answer passes only as 204 or 205
    clog(LogLevel::info, QStringLiteral("Uploaded %1 local favorites").arg(favorites.size()));
}

}  // namespace ZarnKit
