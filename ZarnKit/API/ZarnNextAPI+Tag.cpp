/*
 * Reads one page of tags through send(), with the page, its size and the preview count as query
 * items. The three numbers are sent unchecked.
 */
#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

namespace ZarnKit {

QCoro::Task<ZarnTagResponse> ZarnNextAPI::fetchTags(qint64 count, qint64 page, qint64 previewCount,
                                                    Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching tags, page: %1, count: %2, previewCount: %3")
                             .arg(page)
                             .arg(count)
                             .arg(previewCount));
    Request request{.path = QStringLiteral("/tags"),
                    .queryItems = QList<QueryItem>{{QStringLiteral("count"), QString::number(count)},
                                                   {QStringLiteral("page"), QString::number(page)},
                                                   {QStringLiteral("previewCount"), QString::number(previewCount)}}};
    const ZarnTagResponse response =
        co_await send<ZarnTagResponse>(std::move(request), JSONDecoder::pipeline, std::move(token));
    // Here "count" is the number of tags received, whereas in the line logged before the request
    // it is the number asked for: a request for 30 that brings 12 logs 30 first and 12 now.
    clog(LogLevel::info, QStringLiteral("Received tags for page: %1, count: %2, has more: %3")
                             .arg(page)
                             .arg(response.tags.size())
                             .arg(response.hasMore ? QStringLiteral("true") : QStringLiteral("false")));
    co_return response;
}

}  // namespace ZarnKit
