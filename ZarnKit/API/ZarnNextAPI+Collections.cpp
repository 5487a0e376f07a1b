/*
 * Reads one page of the collections list through send(), which signs, sends and decodes the
 * request; the code here only shapes the query and logs both ends.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

QCoro::Task<CollectionListResponse> ZarnNextAPI::fetchCollectionsList(qint64 count, qint64 page,
                                                                      Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching collections list with count: ") + QString::number(count));
    // Both numbers go out as given, with no range check: count 20 and page 2 become
    // "?count=20&page=2".
    Request request{.path = QStringLiteral("/collections"),
                    .queryItems = QList<QueryItem>{{QStringLiteral("count"), QString::number(count)},
                                                   {QStringLiteral("page"), QString::number(page)}}};
    const CollectionListResponse response =
        co_await send<CollectionListResponse>(std::move(request), JSONDecoder::pipeline, std::move(token));
    clog(LogLevel::info, QStringLiteral("Received %1 collections, has more: %2")
                             .arg(response.collections.size())
                             .arg(response.hasMore ? QStringLiteral("true") : QStringLiteral("false")));
    co_return response;
}

}  // namespace ZarnKit
