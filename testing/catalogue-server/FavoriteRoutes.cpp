/*
 * Serves the favourites path from a table the caller owns: one route lists a user's rows, the
 * other merges uploaded changes into them. Two clocks are kept apart: the client's updatedAt
 * decides which change wins, while the server's receivedAt decides what a later listing counts as
 * new. Each successful answer carries the server's time as its Date, which a client can send back
 * as its next lastUpdatedAt. When a welcome hook is set, both routes fill an unknown user's rows
 * before doing their own work.
 */
#include "FavoriteRoutes.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <optional>

namespace ZarnTesting {

namespace {

const QString kPath = QStringLiteral("/v3/users/favorites");

// The HTTP date form (RFC 9110 IMF-fixdate): whole seconds, in GMT.
QByteArray httpDate(const QDateTime& time)
{
    // The C locale keeps day and month names English on any system. Milliseconds are cut, so
    // 12:00:05.900 reads 12:00:05: an anchor taken from it is slightly early and repeats rows
    // rather than missing some.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

QString isoText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// An ISO 8601 date and time that names its zone; none otherwise.
std::optional<QDateTime> isoDate(const QJsonValue& value)
{
    // A value that is not a string reads as empty text here, which is no valid date.
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    // Qt reads a text without a zone as local time.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime) return std::nullopt;
    return date.toUTC();
}

// An id the catalogue does not know still gets its id and thumbnail address; only the video
// depends on the entry.
QJsonObject wallpaperOf(const Catalogue& catalogue, qint64 id, const QUrl& serverURL)
{
    QJsonObject wallpaper{{QStringLiteral("id"), id},
                          {QStringLiteral("mediumThumbnail"), imageURL(serverURL, id, QSize(640, 360))}};
    if (const auto entry = catalogue.wallpaper(id); entry && entry->value(QStringLiteral("livePhotoVideo")).isString())
        wallpaper.insert(QStringLiteral("livePhotoVideo"),
                         Catalogue::resolved(entry->value(QStringLiteral("livePhotoVideo")).toString(), serverURL));
    return wallpaper;
}

RouteResponse withDate(RouteResponse response, const QDateTime& now)
{
    response.headers.push_back({"Date", httpDate(now)});
    return response;
}

// Rows come out in order of wallpaper id, deleted ones included, so that other clients learn of
// deletions. Filtering goes by arrival: a change made offline at 10:00 but received at 12:00 still
// reaches a client whose anchor is 11:00.
RouteResponse list(const Catalogue& catalogue, const QMap<qint64, StoredFavorite>& favorites,
                   const RouteRequest& request, const QDateTime& now)
{
    std::optional<QDateTime> since;
    if (request.query.hasQueryItem(QStringLiteral("lastUpdatedAt"))) {
        since = isoDate(request.query.queryItemValue(QStringLiteral("lastUpdatedAt"), QUrl::FullyDecoded));
        if (!since) return RouteResponse::error(400, QStringLiteral("lastUpdatedAt is not an ISO 8601 date"));
    }
    QJsonArray items;
    for (auto it = favorites.cbegin(); it != favorites.cend(); ++it) {
        // At or after: a change received in the same instant as the anchor's
        // answer may not have been in it; sending it twice is harmless.
        if (since && it->receivedAt < *since) continue;
        items.append(QJsonObject{{QStringLiteral("wallpaper"), wallpaperOf(catalogue, it.key(), request.serverURL)},
                                 {QStringLiteral("isDeleted"), it->isDeleted},
                                 {QStringLiteral("createdAt"), isoText(it->createdAt)},
                                 {QStringLiteral("updatedAt"), isoText(it->updatedAt)}});
    }
    return withDate({.contentType = "application/json", .body = QJsonDocument(items).toJson(QJsonDocument::Compact)},
                    now);
}

// Keeps the newer of each change; `changed` gets the rows that changed.
RouteResponse upload(QMap<qint64, StoredFavorite>& favorites, const RouteRequest& request, const QDateTime& now,
                     QMap<qint64, StoredFavorite>& changed)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return RouteResponse::error(400, QStringLiteral("the body is not a JSON array"));
    // Checked whole before anything is kept.
    QList<std::pair<qint64, StoredFavorite>> changes;
    for (const QJsonValue& value : document.array()) {
        // An element that is not an object becomes an empty one and fails the checks below.
        const QJsonObject item = value.toObject();
        const QJsonValue id = item.value(QStringLiteral("wallpaperId"));
        const auto createdAt = isoDate(item.value(QStringLiteral("createdAt")));
        const auto updatedAt = isoDate(item.value(QStringLiteral("updatedAt")));
        // toInteger() gives 0 for a fraction, so 3.5 differs from 0 and is refused, while 7.0
        // passes as 7.
        if (!id.isDouble() || id.toDouble() != double(id.toInteger()) || id.toInteger() <= 0 ||
            !item.value(QStringLiteral("isDeleted")).isBool() || !createdAt || !updatedAt)
            return RouteResponse::error(400, QStringLiteral("not a favourite: %1")
                                                 .arg(QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact))));
        changes.push_back({id.toInteger(),
                           {.isDeleted = item.value(QStringLiteral("isDeleted")).toBool(),
                            .createdAt = *createdAt,
                            .updatedAt = *updatedAt,
                            .receivedAt = now}});
    }
    // Changes apply in body order, so a wallpaper listed twice is compared with its own earlier
    // entry: 10:00 then 11:00 stores both in turn, 11:00 then 10:00 skips the second.
    for (auto& [id, change] : changes) {
        const auto stored = favorites.constFind(id);
        if (stored != favorites.cend()) {
            // A tie keeps the stored row, so repeating an upload neither moves receivedAt nor
            // reports a change.
            if (change.updatedAt <= stored->updatedAt) continue;
            // The earliest creation time survives: stored 09:00 and sent 10:00 stays 09:00.
            change.createdAt = std::min(change.createdAt, stored->createdAt);
        }
        favorites.insert(id, change);
        changed.insert(id, change);
    }
    return withDate({.status = 204}, now);
}

// The user's favourites; a user seen for the first time is welcomed first.
QMap<qint64, StoredFavorite>& favoritesOf(FavoriteTable& favorites, const FavoriteHooks& hooks, const QString& user)
{
    // Tested before operator[], which adds the user and would make everyone look known.
    if (favorites.contains(user) || !hooks.welcome) return favorites[user];
    // This reference holds only while no other user is added, since QHash may move its values as
    // it grows; the hooks must not add any.
    QMap<qint64, StoredFavorite>& welcomed = favorites[user];
    hooks.welcome(welcomed);
    if (hooks.changed) hooks.changed(user, welcomed);
    return welcomed;
}

}  // namespace

// The handlers keep references, so the server, table and hooks must outlive the routes. Hooks are
// looked up at each request and may be set after this call.
void installFavoriteRoutes(CatalogueServer& server, FavoriteTable& favorites, const FavoriteHooks& hooks)
{
    const Catalogue& catalogue = server.catalogue();
    server.addRoute({
        .pattern = QRegularExpression(kPath),
        .authenticator = server.userAuthenticator(),
        .handler = [&server, &catalogue, &favorites, &hooks](const RouteRequest& request) {
            if (hooks.welcome) return list(catalogue, favoritesOf(favorites, hooks, request.user), request, server.now());
            // value() does not add the user, so someone who has only listed is still new if a
            // welcome hook is set later.
            return list(catalogue, favorites.value(request.user), request, server.now());
        },
    });
    server.addRoute({
        .method = "POST",
        .pattern = QRegularExpression(kPath),
        .authenticator = server.userAuthenticator(),
        .handler = [&server, &favorites, &hooks](const RouteRequest& request) {
            QMap<qint64, StoredFavorite> changed;
            // One reading of the clock stamps every row of the upload and the answer's Date. A new
            // user is welcomed even when the body is then refused.
            RouteResponse response = upload(favoritesOf(favorites, hooks, request.user), request, server.now(), changed);
            if (!changed.isEmpty() && hooks.changed) hooks.changed(request.user, changed);
            return response;
        },
    });
}

}  // namespace ZarnTesting
