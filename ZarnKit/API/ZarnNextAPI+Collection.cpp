#include "ZarnNextAPI.h"

#include "ZarnKit/Logging.h"

#include <QUrl>

namespace ZarnKit {

namespace {
// The id as one path segment: "/", "?", "#" and whatever else a segment may
// not hold are percent-encoded; the sub-delimiters, ":" and "@" may stay.
QString pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:@")));
}
}  // namespace

QCoro::Task<ZarnCollection> ZarnNextAPI::fetchCollectionDetail(QString id, std::optional<QString> targetResolution,
                                                                Platform::CancellationToken token)
{
    clog(LogLevel::info, QStringLiteral("Fetching collection detail: ") + id);
    Request request{.path = QStringLiteral("/") + QStringLiteral("collections/") + pathSegment(id)};
    if (targetResolution) request.queryItems = QList<QueryItem>{{QStringLiteral("targetResolution"), *targetResolution}};
    const ZarnCollection collection =
        co_await send<ZarnCollection>(std::move(request), JSONDecoder::pipeline, std::move(token));
    clog(LogLevel::info, QStringLiteral("Received collection detail with ID: ") + logExcerpt(collection.id));
    co_return collection;
}

}  // namespace ZarnKit
