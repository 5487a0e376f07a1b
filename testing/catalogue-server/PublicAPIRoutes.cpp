/*
 * Answers the public wallpaper requests by looking up a catalogue entry and turning it into a JSON
 * record. Both kinds of record start from the same common fields, and the handlers then add what
 * is particular to theirs. Image addresses are built from the entry's id and the request's server
 * URL, while optional fields are left out when the entry lacks them.
 */
#include "PublicAPIRoutes.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

namespace ZarnTesting {

QJsonObject authorRecord(const QJsonObject& entry, const QUrl& serverURL)
{
    QJsonObject author = entry.value(QStringLiteral("author")).toObject();
    // Works on a copy, so the catalogue entry keeps its server paths. A missing or null address
    // stays as it is.
    for (const QString& key : {QStringLiteral("avatar"), QStringLiteral("website")})
        if (author.value(key).isString()) author.insert(key, Catalogue::resolved(author.value(key).toString(), serverURL));
    return author;
}

namespace {
// Each size halves the width and height of the one before: 2560x1440, 1280x720, 640x360, 320x180.
const QSize kFullSize(2560, 1440);
const QSize kLargeThumbnail(1280, 720);
const QSize kMediumThumbnail(640, 360);
const QSize kSmallThumbnail(320, 180);

void insertCommonFields(QJsonObject& record, const QJsonObject& entry, const RouteRequest& request)
{
    const qint64 id = entry.value(QStringLiteral("id")).toInteger();
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("imageUrl"), imageURL(request.serverURL, id, kFullSize));
    record.insert(QStringLiteral("mediumThumbnail"), imageURL(request.serverURL, id, kMediumThumbnail));
    record.insert(QStringLiteral("smallThumbnail"), imageURL(request.serverURL, id, kSmallThumbnail));
    // When no size can be parsed the field is left out; the request is not refused.
    if (const auto size = parseImageSize(request.query.queryItemValue(QStringLiteral("targetResolution"))))
        record.insert(QStringLiteral("deviceImageUrl"), imageURL(request.serverURL, id, *size));
    if (entry.value(QStringLiteral("author")).isObject()) record.insert(QStringLiteral("author"), authorRecord(entry, request.serverURL));
    if (entry.value(QStringLiteral("livePhotoVideo")).isString())
        record.insert(QStringLiteral("livePhotoVideo"),
                      Catalogue::resolved(entry.value(QStringLiteral("livePhotoVideo")).toString(), request.serverURL));
    if (entry.value(QStringLiteral("identifier")).isString())
        record.insert(QStringLiteral("identifier"), entry.value(QStringLiteral("identifier")));
}

QJsonObject todayRecord(const QJsonObject& today, const QJsonObject& entry, const RouteRequest& request)
{
    QJsonObject record;
    insertCommonFields(record, entry, request);
    // Reads the id back from the record, so insertCommonFields has to run first.
    record.insert(QStringLiteral("largeThumbnail"), imageURL(request.serverURL, record.value(QStringLiteral("id")).toInteger(), kLargeThumbnail));
    // These come from the catalogue's "today" object, not from the wallpaper entry, and are copied
    // whatever their type.
    for (const QString& key : {QStringLiteral("date"), QStringLiteral("issueId"), QStringLiteral("issueIndex")})
        if (today.contains(key)) record.insert(key, today.value(key));
    return record;
}
}  // namespace

QJsonObject wallpaperRecord(const QJsonObject& entry, const RouteRequest& request)
{
    QJsonObject record;
    insertCommonFields(record, entry, request);
    if (entry.value(QStringLiteral("meta")).isObject()) record.insert(QStringLiteral("meta"), entry.value(QStringLiteral("meta")));
    return record;
}

void installPublicAPIRoutes(CatalogueServer& server)
{
    // The handlers keep a reference to the server's catalogue, so it must outlive the routes.
    const Catalogue& catalogue = server.catalogue();
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/wallpapers/today")),
        .authenticator = server.bearerTokenAuthenticator(),
        .handler = [&catalogue](const RouteRequest& request) {
            const QJsonObject& today = catalogue.today();
            // "today" only names a wallpaper by id; the picture's own data is in the entry with
            // that id, and without such an entry the answer is 404.
            const auto entry = catalogue.wallpaper(today.value(QStringLiteral("id")).toInteger());
            if (!entry) return RouteResponse::error(404, QStringLiteral("no wallpaper today"));
            return RouteResponse::json(todayRecord(today, *entry, request));
        },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/wallpapers/(-?[0-9]+)")),
        .authenticator = server.bearerTokenAuthenticator(),
        .handler = [&catalogue](const RouteRequest& request) {
            // The pattern admits digits of any length; a number too large for qint64 converts to
            // 0, so the lookup is then for id 0.
            const auto entry = catalogue.wallpaper(request.captures.at(0).toLongLong());
            if (!entry) return RouteResponse::error(404, QStringLiteral("no wallpaper %1").arg(request.captures.at(0)));
            return RouteResponse::json(wallpaperRecord(*entry, request));
        },
    });
}

}  // namespace ZarnTesting
