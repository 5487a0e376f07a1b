/*
 * Joins a base address and a request path, and adds the optional query.
 */
#include "ZarnRequestURL.h"

namespace ZarnPublicAPI {

std::optional<QUrl> requestURL(const QUrl& baseURL, const QString& path, const std::optional<QString>& targetResolution)
{
    if (!baseURL.isValid()) return std::nullopt;
    QUrl url = baseURL;
    // Read encoded, so an escape such as %2F in the base path is not turned into a separator.
    QString fullPath = url.path(QUrl::FullyEncoded);
    if (!fullPath.endsWith(QLatin1Char('/'))) fullPath += QLatin1Char('/');
    url.setPath(fullPath + path, QUrl::TolerantMode);
    if (targetResolution) {
        // Escapes "&", "=" and "+" too, so the value stays one query item.
        const QByteArray value = QUrl::toPercentEncoding(*targetResolution);
        url.setQuery(QStringLiteral("targetResolution=") + QString::fromLatin1(value), QUrl::StrictMode);
    }
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace ZarnPublicAPI
