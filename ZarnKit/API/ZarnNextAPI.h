#pragma once

#include "AutomationConfig.h"
#include "CollectionListResponse.h"
#include "ExploreResponse.h"
#include "HTTPHeaders.h"
#include "HTTPRequest.h"
#include "HTTPSession.h"
#include "JSONCoding.h"
#include "RemoteConfig.h"
#include "ZarnCollection.h"
#include "ZarnLocalFavorite.h"
#include "ZarnTag.h"
#include "ZarnWallpaperSearch.h"

#include "ZarnPublicAPI/ZarnPublicAPIClient.h"
#include "ZarnPublicAPI/ZarnRequestContext.h"

#include "Platform/Cancellation.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// A failure of the newer API's own steps, before anything is sent.
class APIError : public Platform::Error {
public:
    enum class Kind {
        unauthorized,  // the call needs a signed-in user's access token and none could be had
        invalidURL,    // the request URL cannot be formed
    };

    static APIError unauthorized() { return APIError(Kind::unauthorized); }
    static APIError invalidURL() { return APIError(Kind::invalidURL); }

    Kind kind() const { return kind_; }
    QString describe() const override;
    QString localizedDescription() const override;

    friend bool operator==(const APIError& a, const APIError& b) { return a.kind_ == b.kind_; }

private:
    explicit APIError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

size_t qHash(const APIError& error, size_t seed = 0);

// The client of the catalogue server's newer REST API under "/v3": the base
// URL in force, the signed request context and headers, the standard request
// every endpoint sends, the remote configuration and the public client.
// Requests start on the main thread (the shared HTTP session lives there).
class ZarnNextAPI {
public:
    ZarnNextAPI() = delete;

    struct Constants {
        // "https://" + the API host of the build + "/v3"; a host setting with a
        // scheme ("http://127.0.0.1:8080") is the whole origin, for local runs.
        static QString baseURL();
    };

    // The base URL for the next request: the remote configuration's
    // `apiBaseUrl` when it is an absolute https URL with a host and no user
    // info (the signed token goes wherever this points), else the built-in one.
    static QString currentBaseURL();

    // Who asks and from where, with the signed-in user's access token when one
    // can be had. Throws APIError::unauthorized only when `requireAuth` is set
    // and there is no token.
    static QCoro::Task<ZarnPublicAPI::ZarnRequestContext> requestContext(bool requireAuth);
    // "Accept" = "application/json", then "Authorization" = "Bearer " and a
    // freshly signed token. Throws what requestContext and the signer throw.
    static QCoro::Task<HTTPHeaders> headers(bool requireAuth);

    // A new public wallpaper client at the base URL in force now; its requests
    // carry the context of requestContext(false).
    static ZarnPublicAPI::ZarnPublicAPIClient publicWallpaperClient();

    // The remote configuration ("/users/config", plain decoder).
    static QCoro::Task<RemoteConfig> fetchConfig(Platform::CancellationToken token = {});

    // The explore page ("/explore").
    static QCoro::Task<ExploreResponse> fetchExploreData(Platform::CancellationToken token = {});
    // One collection ("/collections/<id>", the id one path segment). A present
    // resolution, even an empty one, is sent as the only query item.
    static QCoro::Task<ZarnCollection> fetchCollectionDetail(QString id, std::optional<QString> targetResolution,
                                                             Platform::CancellationToken token = {});
    // One page of the collections list ("/collections?count=&page=").
    static QCoro::Task<CollectionListResponse> fetchCollectionsList(qint64 count, qint64 page,
                                                                    Platform::CancellationToken token = {});
    // One page of tags ("/tags?count=&page=&previewCount=").
    static QCoro::Task<ZarnTagResponse> fetchTags(qint64 count, qint64 page, qint64 previewCount,
                                                  Platform::CancellationToken token = {});
    // One page of search results ("/wallpapers/search?q=&mode=&page=&pageSize=",
    // then "targetResolution" when present). Every text goes out unchanged,
    // percent-encoded ("+" as %2B, so that no server reads it as a space).
    static QCoro::Task<ZarnWallpaperSearchResponse> searchWallpapers(QString query, QString mode, qint64 page,
                                                                     qint64 pageSize,
                                                                     std::optional<QString> targetResolution,
                                                                     Platform::CancellationToken token = {});
    // The automation configuration ("/configs/automation"); none for an answer
    // without a body (204, 205) or with one of two bytes or less ("{}", "[]").
    // Logs its own failures before throwing them.
    static QCoro::Task<std::optional<AutomationConfig>> fetchAutomationConfig(Platform::CancellationToken token = {});

    // Today's wallpaper, from the public client.
    static QCoro::Task<ZarnPublicAPI::ZarnTodayWallpaper> fetchTodayWallpaper(std::optional<QString> targetResolution,
                                                                             Platform::CancellationToken token = {});
    // One wallpaper at the server's default size, from the public client. A
    // 404 (the server no longer has it) first hides its favourites in the
    // store (a failure there is logged and goes no further), then throws
    // ZarnPublicAPIError::httpStatus(404).
    static QCoro::Task<ZarnPublicAPI::ZarnWallpaper> fetchWallpaperDetail(qint64 id,
                                                                         Platform::CancellationToken token = {});
    // Without a tag: the public client's random wallpaper. With a tag id or a
    // tag name (an empty name counts): "/wallpapers/random?tagId=&tagName=",
    // the present ones in that order.
    static QCoro::Task<ZarnPublicAPI::ZarnWallpaper> fetchRandomWallpaper(std::optional<qint64> tagId,
                                                                         std::optional<QString> tagName,
                                                                         Platform::CancellationToken token = {});
    // A batch ("/wallpapers/randoms"): "tagId", "tagName", "count",
    // "targetResolution", "targetAspectRatio" in that order, absent ones left
    // out; the count goes out unchecked and the answer is not trimmed to it.
    static QCoro::Task<QList<ZarnPublicAPI::ZarnWallpaper>> fetchRandomWallpapers(
        qint64 count, std::optional<qint64> tagId, std::optional<QString> tagName,
        std::optional<QString> targetResolution, std::optional<QString> targetAspectRatio,
        Platform::CancellationToken token = {});
    // The signed-in user's favourites changed after `lastUpdatedAt` (all
    // without it), with the server's clock at the answer. Needs a signed-in
    // user (APIError::unauthorized, nothing sent); logs its failures.
    static QCoro::Task<ZarnRemoteFavoritesPage> fetchFavorites(std::optional<Platform::Timestamp> lastUpdatedAt,
                                                               Platform::CancellationToken token = {});
    // Sends the user's local changes, removals included. A POST: never retried.
    static QCoro::Task<> uploadFavorites(QList<ZarnLocalFavorite> favorites, Platform::CancellationToken token = {});

    // What an endpoint states about its request.
    struct Request {
        QString path;                                  // joined to the base text unchanged
        std::optional<QList<QueryItem>> queryItems;   // set in this order; none: the joined text as it is
        QByteArray method = "GET";
        std::optional<QByteArray> body;               // JSON; sent with "Content-Type: application/json"
        bool requireAuth = false;
    };

    // The standard request: URL, headers, the shared session with the standard
    // retry policy and validation, then the body decoded as T. Throws
    // APIError (nothing sent), the errors of headers(), or HTTPError.
    template <typename T>
    static QCoro::Task<T> send(Request request, JSONDecoder decoder = JSONDecoder::pipeline,
                               Platform::CancellationToken token = {})
    {
        HTTPRequest prepared = co_await prepare(std::move(request));
        co_return co_await HTTPSession::shared().decode<T>(std::move(prepared), decoder, std::move(token));
    }

private:
    // The URL and headers of a standard request.
    static QCoro::Task<HTTPRequest> prepare(Request request);
};

}  // namespace ZarnKit
