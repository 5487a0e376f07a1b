/*
 * Builds the address of a legacy API request from an endpoint case and its values. urlText draws
 * the rest together: it takes the raw pairs from parameters, escapes them, and appends them to
 * baseURL and path. For the home feed, parameters gets its one value from the query's cursor.
 * Nothing is cached, so each call works from the current fields.
 */
#include "ZarnAPI.h"

#include "ZarnKit/Logging.h"

#include "Platform/BuildSettings.h"

#include <QHash>
#include <QStringList>

namespace ZarnKit::Legacy {

// Index 3, not reversed, gives "p=3&r=0" and so "cD0zJnI9MA==". Qt seeds its hashes per process,
// so the order, and with it the text, may differ between runs.
std::optional<QString> IndexQuery::cursorQuery() const
{
    // Written in a hash map's order, as the server has always accepted either.
    const QHash<QString, QString> pairs{{QStringLiteral("p"), QString::number(index)},
                                        {QStringLiteral("r"), isReverse ? QStringLiteral("1") : QStringLiteral("0")}};
    QStringList written;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) written << it.key() + QLatin1Char('=') + it.value();
    const QByteArray bytes = written.join(QLatin1Char('&')).toUtf8();
    if (bytes.isEmpty()) {
        clogAt(LogLevel::error, QStringLiteral("Unexpected empty cursor"), QString::fromUtf8(__FILE__),
               QStringLiteral("cursorQuery"), __LINE__);
        return std::nullopt;
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString ZarnAPI::baseURL() const
{
    // All trailing slashes go, because the path appended below starts with its own.
    QString host = Platform::BuildSettings::publicAPIHost();
    while (host.endsWith(QLatin1Char('/'))) host.chop(1);
    // A value with a scheme names the whole origin, so that a local run can use a plain-HTTP peer.
    const QString origin = host.contains(QStringLiteral("://")) ? host : QStringLiteral("https://") + host;
    return origin + QStringLiteral("/api/v2/");
}

QString ZarnAPI::path() const
{
    switch (kind) {
    case Case::home: return QStringLiteral("home/");
    case Case::tagDetail: return QStringLiteral("tag/%1/").arg(id);
    case Case::wallpaper: return QStringLiteral("wallpaper/%1/").arg(id);
    case Case::tags: return QStringLiteral("tags/");
    }
    return {};
}

HTTPHeaders ZarnAPI::headers() const { return {{"Content-type", "application/json"}}; }

QList<QueryItem> ZarnAPI::parameters() const
{
    // Values leave here unescaped; urlText escapes them once, and escaping earlier would turn each
    // "%" into "%25".
    if (kind == Case::home && query) {
        if (const auto cursor = query->cursorQuery()) return {{QStringLiteral("cursor"), *cursor}};
    }
    if (kind == Case::wallpaper && ds) return {{QStringLiteral("ds"), *ds}};
    return {};
}

// Base64 can contain "+" and "=", which become "%2B" and "%3D"; its "/" stays as it is.
QString escapedQueryText(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/?"));
}

QString ZarnAPI::urlText() const
{
    QStringList items;
    for (const auto& [name, value] : parameters())
        items << escapedQueryText(name) + QLatin1Char('=') + escapedQueryText(value);
    const QString url = baseURL() + path();
    // Without parameters the "?" is left out too.
    return items.isEmpty() ? url : url + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

QString ZarnAPI::description() const
{
    switch (kind) {
    case Case::home:
        return query ? QStringLiteral("home(IndexQuery(index: %1, isReverse: %2))")
                           .arg(query->index)
                           .arg(query->isReverse ? QStringLiteral("true") : QStringLiteral("false"))
                     : QStringLiteral("home(nil)");
    case Case::tagDetail: return QStringLiteral("tagDetail(%1)").arg(id);
    case Case::wallpaper:
        return QStringLiteral("wallpaper(%1, ds: %2)").arg(id).arg(ds ? QLatin1Char('"') + *ds + QLatin1Char('"')
                                                                      : QStringLiteral("nil"));
    case Case::tags: return QStringLiteral("tags");
    }
    return {};
}

}  // namespace ZarnKit::Legacy
