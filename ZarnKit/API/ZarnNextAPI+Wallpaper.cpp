/*
 * Fetches single wallpapers and random batches over two routes. Today's wallpaper, the detail and
 * a random one without a tag go through a public client built for the call at the base URL in
 * force; tagged and batch requests go through send(). A 404 for a detail also reaches into the
 * favourites store before the error goes on to the caller.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/Logging.h"

#include "ZarnPublicAPI/ZarnPublicAPIError.h"

namespace ZarnKit {

using ZarnPublicAPI::ZarnPublicAPIError;
using ZarnPublicAPI::ZarnTodayWallpaper;
using ZarnPublicAPI::ZarnWallpaper;

namespace {
QString optionalText(const std::optional<qint64>& value) { return value ? QString::number(*value) : QStringLiteral("nil"); }
QString optionalText(const std::optional<QString>& value)
{
    // The quotes tell a tag named nil, logged as "nil" in quotes, from an absent one, logged bare.
    return value ? QStringLiteral("\"") + *value + QStringLiteral("\"") : QStringLiteral("nil");
}

// The tag part of the query, shared by the single and the batch request so that both send the id
// before the name. With neither present the list is empty.
QList<QueryItem> tagItems(const std::optional<qint64>& tagId, const std::optional<QString>& tagName)
{
    QList<QueryItem> items;
    if (tagId) items.push_back({QStringLiteral("tagId"), QString::number(*tagId)});
    if (tagName) items.push_back({QStringLiteral("tagName"), *tagName});
    return items;
}
}  // namespace

QCoro::Task<ZarnTodayWallpaper> ZarnNextAPI::fetchTodayWallpaper(std::optional<QString> targetResolution,
                                                                 Platform::CancellationToken token)
{
    // The client is a named local, so it lives in the coroutine frame until the awaited fetch has
    // ended.
    ZarnPublicAPI::ZarnPublicAPIClient client = publicWallpaperClient();
    QCoro::Task<ZarnTodayWallpaper> fetching = client.fetchTodayWallpaper(std::move(targetResolution), std::move(token));
    const ZarnTodayWallpaper wallpaper = co_await std::move(fetching);
    co_return wallpaper;
}

QCoro::Task<ZarnWallpaper> ZarnNextAPI::fetchWallpaperDetail(qint64 id, Platform::CancellationToken token)
{
    ZarnPublicAPI::ZarnPublicAPIClient client = publicWallpaperClient();
    try {
        QCoro::Task<ZarnWallpaper> fetching = client.fetchWallpaperDetail(id, std::nullopt, std::move(token));
        const ZarnWallpaper wallpaper = co_await std::move(fetching);
        co_return wallpaper;
    } catch (const ZarnPublicAPIError& error) {
        // Any other failure, a 500 for example, goes on unchanged. A 404 falls out of the handler
        // instead, because the hiding below has to be awaited and co_await may not stand inside a
        // catch block.
        if (error.kind() != ZarnPublicAPIError::Case::httpStatus || error.statusCode() != 404) throw;
    }
    // The server no longer has it: its favourites stay only as tombstones.
    std::optional<QString> failure;
    // Every exception is caught, so that trouble in the local store cannot take the place of the
    // 404 the caller is to see.
    try {
        QCoro::Task<> hiding = FavoriteDataActor::shared().hideUnavailableFavorites(id);
        co_await std::move(hiding);
    } catch (...) {
        failure = Platform::localizedDescriptionOf(std::current_exception());
    }
    if (failure)
        clog(LogLevel::error, QStringLiteral("Failed to hide unavailable favorite %1: %2").arg(id).arg(*failure));
    // The caught exception ended with its handler, so an equal 404 is made here. It is thrown
    // whether or not the hiding worked.
    throw ZarnPublicAPIError::httpStatus(404);
}

QCoro::Task<ZarnWallpaper> ZarnNextAPI::fetchRandomWallpaper(std::optional<qint64> tagId, std::optional<QString> tagName,
                                                             Platform::CancellationToken token)
{
    // Both must be absent for the public client: tag id 7 without a name goes on to send() as
    // "/wallpapers/random?tagId=7".
    if (!tagId && !tagName) {
        ZarnPublicAPI::ZarnPublicAPIClient client = publicWallpaperClient();
        QCoro::Task<ZarnWallpaper> fetching = client.fetchRandomWallpaper(std::nullopt, std::move(token));
        const ZarnWallpaper wallpaper = co_await std::move(fetching);
        co_return wallpaper;
    }
    Request request{.path = QStringLiteral("/wallpapers/random"), .queryItems = tagItems(tagId, tagName)};
    const ZarnWallpaper wallpaper =
        co_await send<ZarnWallpaper>(std::move(request), JSONDecoder::pipeline, std::move(token));
    co_return wallpaper;
}

QCoro::Task<QList<ZarnWallpaper>> ZarnNextAPI::fetchRandomWallpapers(qint64 count, std::optional<qint64> tagId,
                                                                     std::optional<QString> tagName,
                                                                     std::optional<QString> targetResolution,
                                                                     std::optional<QString> targetAspectRatio,
                                                                     Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching random wallpapers, count: ") + QString::number(count) +
                             QStringLiteral(", tag id: ") + optionalText(tagId) + QStringLiteral(", tag name: ") +
                             optionalText(tagName));
    // The tags come first and the rest is appended: tag id 7 and count 5 with nothing else give
    // "?tagId=7&count=5".
    QList<QueryItem> items = tagItems(tagId, tagName);
    items.push_back({QStringLiteral("count"), QString::number(count)});
    if (targetResolution) items.push_back({QStringLiteral("targetResolution"), *targetResolution});
    if (targetAspectRatio) items.push_back({QStringLiteral("targetAspectRatio"), *targetAspectRatio});
    Request request{.path = QStringLiteral("/wallpapers/randoms"), .queryItems = std::move(items)};
    const QList<ZarnWallpaper> wallpapers =
        co_await send<QList<ZarnWallpaper>>(std::move(request), JSONDecoder::pipeline, std::move(token));
    clog(LogLevel::info, QStringLiteral("Received %1 random wallpapers").arg(wallpapers.size()));
    co_return wallpapers;
}

}  // namespace ZarnKit
