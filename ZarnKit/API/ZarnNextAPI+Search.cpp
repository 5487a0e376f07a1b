/*
 * Runs a wallpaper search as one GET through send(). The texts and page numbers become query items
 * in a fixed order, and the decoded response goes back unchanged once its counts are logged. No
 * value is checked here, so an empty query or a page size of 0 is sent as well.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

QCoro::Task<ZarnWallpaperSearchResponse> ZarnNextAPI::searchWallpapers(QString query, QString mode, qint64 page,
                                                                        qint64 pageSize,
                                                                        std::optional<QString> targetResolution,
                                                                        Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Searching wallpapers, query: ") + query + QStringLiteral(", mode: ") + mode +
                             QStringLiteral(", page: ") + QString::number(page) + QStringLiteral(", pageSize: ") +
                             QString::number(pageSize));
    QList<QueryItem> items{{QStringLiteral("q"), query},
                           {QStringLiteral("mode"), mode},
                           {QStringLiteral("page"), QString::number(page)},
                           {QStringLiteral("pageSize"), QString::number(pageSize)}};
    // Only nullopt leaves the item out; a present but empty resolution is sent with an empty
    // value.
    if (targetResolution) items.append({QStringLiteral("targetResolution"), *targetResolution});
    Request request{.path = QStringLiteral("/") + QStringLiteral("wallpapers/search"), .queryItems = std::move(items)};
    const ZarnWallpaperSearchResponse response =
        co_await send<ZarnWallpaperSearchResponse>(std::move(request), JSONDecoder::pipeline, std::move(token));
    // The first number counts the items in this answer, the second is the total the response
    // states.
    clog(LogLevel::info, QStringLiteral("Received %1 wallpaper search results (total: %2)")
                             .arg(response.items.size())
                             .arg(response.total));
    co_return response;
}

}  // namespace ZarnKit
