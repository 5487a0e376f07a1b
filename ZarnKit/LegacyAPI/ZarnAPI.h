#pragma once

#include "ZarnKit/API/HTTPHeaders.h"
#include "ZarnKit/API/HTTPRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnKit::Legacy {

// A page anchor of the home feed.
struct IndexQuery {
    int index = 0;
    bool isReverse = false;

    // Base64 of "p=<index>&r=<0|1>"; the two pairs come in either order.
    std::optional<QString> cursorQuery() const;
};

// The legacy API's endpoints, all GET under "/api/v2/".
struct ZarnAPI {
    enum class Case { home, tagDetail, wallpaper, tags };

    static ZarnAPI home(std::optional<IndexQuery> query = std::nullopt) { return {Case::home, query, 0, {}}; }
    static ZarnAPI tagDetail(qint64 tagID) { return {Case::tagDetail, {}, tagID, {}}; }
    static ZarnAPI wallpaper(qint64 wallpaperID, std::optional<QString> ds = std::nullopt)
    {
        return {Case::wallpaper, {}, wallpaperID, std::move(ds)};
    }
    static ZarnAPI tags() { return {Case::tags, {}, 0, {}}; }

    Case kind = Case::home;
    std::optional<IndexQuery> query;  // home
    qint64 id = 0;                    // tagDetail, wallpaper
    std::optional<QString> ds;        // wallpaper

    // The API host's origin followed by "/api/v2/".
    QString baseURL() const;
    QString path() const;
    QByteArray method() const { return "GET"; }
    HTTPHeaders headers() const;
    QList<QueryItem> parameters() const;
    QByteArray sampleData() const { return {}; }
    // The request address: base, path, then the escaped parameters, if any.
    QString urlText() const;
    // The case with its values, for log lines.
    QString description() const;
};

// A query name or value escaped for the legacy API: everything but the
// unreserved characters, "/" and "?".
QString escapedQueryText(const QString& text);

}  // namespace ZarnKit::Legacy
