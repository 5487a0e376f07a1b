/*
 * Turns address text into URLs by strict parsing, and returns no URL where the result cannot be
 * used.
 */
#include "HTTPRequest.h"

namespace ZarnKit {

std::optional<QUrl> RequestURL::url() const
{
    // A ready-formed URL is not parsed again, yet has to pass the same checks as a text.
    QUrl url = url_ ? *url_ : QUrl(text_, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty()) return std::nullopt;
    return url;
}

QString joinedURLText(const QString& base, const QString& path) { return base + path; }

std::optional<QUrl> urlWithQueryItems(const QString& text, const QList<QueryItem>& items)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QByteArray query;
    for (const auto& [name, value] : items) {
        // Encoding removes "&" and "=" from names and values, so those added here only separate:
        // ("q", "1&2") gives q=1%262.
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace ZarnKit
