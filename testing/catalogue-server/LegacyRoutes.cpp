/*
 * Answers the older, signed API from the same catalogue the other routes use, reshaping its
 * entries into that API's field names. The installed routes share one authenticator, which
 * rebuilds the text the client signed and compares the HMAC. Handlers then build their JSON anew
 * from the catalogue for the request, so there is no state between calls: paging lives wholly in
 * the cursor, and tag ids follow from the order of the catalogue. Wallpapers take the same form in
 * lists, tags and details because legacyWallpaper builds them all.
 */
#include "LegacyRoutes.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace ZarnTesting {

namespace {

// Tag ids count up from here by position: the third distinct tag is 103. Reordering the catalogue
// therefore changes them.
constexpr qint64 kFirstTagID = 101;

// Gives no value when the signature matches, otherwise the 401 to send. The header is a list of
// name="value" pairs, such as keyId="iOS",algorithm="hmac-sha512",headers="(request-target)
// date",signature="...".
std::optional<RouteResponse> verifySignature(const QByteArray& secret, RouteRequest& request)
{
    const QString header = QString::fromUtf8(request.header("Signature"));
    if (header.isEmpty()) return RouteResponse::error(401, QStringLiteral("missing signature"));
    QMap<QString, QString> parameters;
    static const QRegularExpression parameter(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    for (auto it = parameter.globalMatch(header); it.hasNext();) {
        const auto match = it.next();
        // A parameter given twice keeps its last value.
        parameters.insert(match.captured(1), match.captured(2));
    }
    // Splitting an empty text still gives one empty element, so takeFirst below has something to
    // take even without a "headers" parameter. Taking it also leaves only the real header names
    // for the loop.
    QStringList names = parameters.value(QStringLiteral("headers")).split(QLatin1Char(' '));
    if (parameters.value(QStringLiteral("keyId")) != QLatin1String("iOS") ||
        parameters.value(QStringLiteral("algorithm")) != QLatin1String("hmac-sha512") ||
        names.takeFirst() != QLatin1String("(request-target)"))
        return RouteResponse::error(401, QStringLiteral("unknown signature form"));
    QString path = request.path;
    // The signed path has no trailing slash, though the routes accept one: "/api/v2/home/" is
    // signed as "/api/v2/home". A lone "/" stays.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // The first line of the signed text, for instance "(request-target): get /api/v2/home".
    QStringList lines{QStringLiteral("(request-target): ") + QString::fromUtf8(request.method).toLower() +
                      QLatin1Char(' ') + path};
    for (const QString& name : names) {
        if (name.isEmpty()) continue;  // a request without signed headers lists none after the target
        // A header that is listed but not sent gets its own message, instead of being signed as an
        // empty value.
        if (!request.headers.contains(name.toUtf8()))
            return RouteResponse::error(401, QStringLiteral("signed header %1 missing").arg(name));
        // Order and spelling come from the client's own list, since both change the digest.
        lines << name + QStringLiteral(": ") + QString::fromUtf8(request.header(name.toUtf8()));
    }
    // The lines are joined by single newlines with none after the last. The secret's bytes are the
    // key as they stand, without decoding, and the 64-byte digest becomes 88 characters of Base64.
    const QByteArray expected = QMessageAuthenticationCode::hash(lines.join(QLatin1Char('\n')).toUtf8(), secret,
                                                                 QCryptographicHash::Sha512)
                                    .toBase64();
    if (parameters.value(QStringLiteral("signature")).toLatin1() != expected)
        return RouteResponse::error(401, QStringLiteral("bad signature"));
    return std::nullopt;
}

// Renames an author's fields to the older form. "show_name" is present in every result, false when
// the catalogue has no such value; name, website and avatar appear only when the catalogue has
// them.
QJsonObject legacyAuthor(const QJsonObject& author, const QUrl& serverURL)
{
    QJsonObject result{{QStringLiteral("id"), author.value(QStringLiteral("id"))},
                       {QStringLiteral("show_name"), author.value(QStringLiteral("showName")).toBool()}};
    for (const QString& key : {QStringLiteral("name"), QStringLiteral("website")})
        if (author.contains(key)) result.insert(key, author.value(key));
    if (author.contains(QStringLiteral("avatar")))
        result.insert(QStringLiteral("avatar"),
                      Catalogue::resolved(author.value(QStringLiteral("avatar")).toString(), serverURL));
    return result;
}

// Builds the one wallpaper form these routes send. The picture addresses are made from the id
// alone, in four 16:9 sizes that halve from 2560 to 320 pixels wide; "device_url" is added only
// when a size is passed.
QJsonObject legacyWallpaper(const QJsonObject& entry, const QUrl& serverURL, std::optional<QSize> deviceSize = {})
{
    const qint64 id = entry.value(QStringLiteral("id")).toInteger();
    QJsonObject result{
        {QStringLiteral("id"), id},
        {QStringLiteral("url"), imageURL(serverURL, id, {2560, 1440})},
        {QStringLiteral("large_thumbnail"), imageURL(serverURL, id, {1280, 720})},
        {QStringLiteral("medium_thumbnail"), imageURL(serverURL, id, {640, 360})},
        {QStringLiteral("small_thumbnail"), imageURL(serverURL, id, {320, 180})},
        // Both text forms the service writes, by turns.
        {QStringLiteral("created_at"), id % 2 ? QStringLiteral("2024-05-01T08:00:00.123456+08:00")
                                              : QStringLiteral("2024-05-01T08:00:00Z")},
    };
    if (deviceSize) result.insert(QStringLiteral("device_url"), imageURL(serverURL, id, *deviceSize));
    if (entry.contains(QStringLiteral("author")))
        result.insert(QStringLiteral("author"), legacyAuthor(entry.value(QStringLiteral("author")).toObject(), serverURL));
    return result;
}

// Index 7 with reverse false gives "p=7&r=0", sent as "cD03JnI9MA==". home decodes this same form.
QString cursorText(qint64 index, bool reverse)
{
    return QString::fromLatin1(QStringLiteral("p=%1&r=%2").arg(index).arg(reverse ? 1 : 0).toUtf8().toBase64());
}

// The daily issues, newest first: the newest has the highest index, the
// oldest index 0. A cursor names an issue index; a page holds the issues
// just before it (older), or with "r=1" just after it (newer).
RouteResponse home(const Catalogue& catalogue, const RouteRequest& request)
{
    // Works in list positions, where 0 is the newest issue, and turns them into indexes only for
    // output. With 10 issues, position 0 is index 9.
    const QList<QJsonObject>& entries = catalogue.wallpapers();
    const qsizetype perIssue = catalogue.wallpapersPerIssue();
    const qsizetype perPage = catalogue.issuesPerPage();
    // Rounds up, so that leftover entries form a last, shorter issue: 7 entries at 3 an issue make
    // 3 issues. The catalogue's issue size must not be zero.
    const qsizetype issueCount = (entries.size() + perIssue - 1) / perIssue;
    const auto indexAt = [issueCount](qsizetype position) { return qint64(issueCount - 1 - position); };
    // The page's positions in the list, newest first: [start, end).
    qsizetype start = 0;
    // Without a cursor the page starts at the newest issue, and is shorter when there are fewer
    // issues than a page holds.
    qsizetype end = std::min(perPage, issueCount);
    if (request.query.hasQueryItem(QStringLiteral("cursor"))) {
        // Undecodable Base64 leaves the text empty, so "p" fails to parse below and the answer is
        // 400.
        const QByteArray cursor = QByteArray::fromBase64(
            request.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded).toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        const QUrlQuery pairs(QString::fromUtf8(cursor));
        bool ok = false;
        const qint64 anchor = pairs.queryItemValue(QStringLiteral("p")).toLongLong(&ok);
        const QString reverse = pairs.queryItemValue(QStringLiteral("r"));
        if (!ok || (reverse != QLatin1String("0") && reverse != QLatin1String("1")))
            return RouteResponse::error(400, QStringLiteral("bad cursor"));
        // Where the anchor issue is, or would be: before the first or after the last.
        const qsizetype anchorPosition = anchor >= issueCount ? -1 : anchor < 0 ? issueCount : issueCount - 1 - anchor;
        // With 10 issues, 3 a page, "p=7&r=0" puts the anchor at position 2 and gives positions 3
        // to 5, indexes 6, 5 and 4. From there "p=6&r=1" has its anchor at position 3 and leads
        // back to positions 0 to 2. The anchor itself is on neither page.
        if (reverse == QLatin1String("1")) {
            end = std::clamp<qsizetype>(anchorPosition, 0, issueCount);
            start = std::max<qsizetype>(end - perPage, 0);
        } else {
            // Anchors out of range still give a valid page: one above the newest gives the first
            // page here, and a negative one an empty page.
            start = std::clamp<qsizetype>(anchorPosition + 1, 0, issueCount);
            end = std::min(start + perPage, issueCount);
        }
    }
    QJsonArray issues;
    for (qsizetype position = start; position < end; ++position) {
        QJsonArray wallpapers;
        // The upper bound is cut to the list's size because the oldest issue may be short.
        for (qsizetype i = position * perIssue; i < std::min((position + 1) * perIssue, entries.size()); ++i)
            wallpapers.append(legacyWallpaper(entries.at(i), request.serverURL));
        // Dates are counted back from the newest issue, one day a position: position 1 is
        // 2024-04-30.
        issues.append(QJsonObject{
            {QStringLiteral("index"), indexAt(position)},
            {QStringLiteral("date"), QDate(2024, 5, 1).addDays(-position).toString(Qt::ISODate)},
            {QStringLiteral("wallpapers"), wallpapers},
        });
    }
    QJsonArray recent;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, entries.size()); ++i)
        recent.append(legacyWallpaper(entries.at(i), request.serverURL));
    QJsonObject results{{QStringLiteral("recent"), recent}, {QStringLiteral("issues"), issues}};
    // "today" is left out when its id matches no wallpaper.
    if (const auto today = catalogue.wallpaper(catalogue.today().value(QStringLiteral("id")).toInteger()))
        results.insert(QStringLiteral("today"), legacyWallpaper(*today, request.serverURL));
    QJsonObject body{{QStringLiteral("results"), results}};
    // The cursors name the page's own last and first issue, as the anchor is excluded when read.
    // An empty page has no issue to name, so it gets no links.
    if (start < end && end < issueCount) body.insert(QStringLiteral("next"), cursorText(indexAt(end - 1), false));
    if (start < end && start > 0) body.insert(QStringLiteral("previous"), cursorText(indexAt(start), true));
    return RouteResponse::json(body);
}

// The catalogue's tags, each once (compared trimmed and without case), in the
// order they first appear; ids from kFirstTagID.
QJsonArray tags(const Catalogue& catalogue, const QUrl& serverURL)
{
    // names and wallpapers are parallel lists: the same index means the same tag in both, so they
    // must grow together.
    QStringList names;
    QList<QJsonArray> wallpapers;
    for (const QJsonObject& entry : catalogue.wallpapers()) {
        QStringList seen;
        for (const auto tag : entry.value(QStringLiteral("meta")).toObject().value(QStringLiteral("tags")).toArray()) {
            const QString name = tag.toString().trimmed();
            // seen covers one entry only. A wallpaper tagged both "Sea" and " sea" is thus listed
            // once under that tag and counts once in its total.
            if (name.isEmpty() || seen.contains(name, Qt::CaseInsensitive)) continue;
            seen << name;
            qsizetype index = -1;
            for (qsizetype i = 0; i < names.size() && index < 0; ++i)
                if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) index = i;
            if (index < 0) {
                index = names.size();
                // The first spelling met becomes the tag's name; later ones only match it.
                names << name;
                wallpapers << QJsonArray();
            }
            wallpapers[index].append(legacyWallpaper(entry, serverURL));
        }
    }
    QJsonArray result;
    for (qsizetype i = 0; i < names.size(); ++i) {
        result.append(QJsonObject{{QStringLiteral("id"), kFirstTagID + i},
                                  {QStringLiteral("name"), names.at(i)},
                                  {QStringLiteral("total"), wallpapers.at(i).size()},
                                  {QStringLiteral("wallpapers"), wallpapers.at(i)}});
    }
    return result;
}

// A tag's detail: the tag with the header the catalogue gives its name.
QJsonObject tagDetail(const Catalogue& catalogue, QJsonObject tag, const QUrl& serverURL)
{
    // The lookup uses the name as tags() chose it, that is, the first spelling in the catalogue.
    // Without a header the tag goes out unchanged.
    const auto header = catalogue.header(QStringLiteral("tags"), tag.value(QStringLiteral("name")).toString());
    if (!header) return tag;
    // Fields of the wrong JSON type are left out, so a client sees either a usable value or no
    // key.
    if (header->value(QStringLiteral("headerImage")).isString())
        tag.insert(QStringLiteral("header_image_url"),
                   Catalogue::resolved(header->value(QStringLiteral("headerImage")).toString(), serverURL));
    if (header->value(QStringLiteral("author")).isObject())
        tag.insert(QStringLiteral("author"), legacyAuthor(header->value(QStringLiteral("author")).toObject(), serverURL));
    for (const QString& key : {QStringLiteral("description"), QStringLiteral("content")})
        if (header->value(key).isString()) tag.insert(key, header->value(key));
    if (header->value(QStringLiteral("links")).isArray()) {
        QJsonArray links;
        for (const QJsonValue& link : header->value(QStringLiteral("links")).toArray()) {
            const QString url = link.toObject().value(QStringLiteral("url")).toString();
            // A link without a text is titled with its own address.
            links.append(QJsonObject{{QStringLiteral("url"), url},
                                     {QStringLiteral("title"), link.toObject().value(QStringLiteral("text")).toString(url)}});
        }
        tag.insert(QStringLiteral("header_links"), links);
    }
    return tag;
}

// Sends a bare array as the top-level value, which is the form of the tag list; the other routes
// send objects.
RouteResponse jsonArray(const QJsonArray& array)
{
    return {.status = 200, .contentType = "application/json", .body = QJsonDocument(array).toJson(QJsonDocument::Compact)};
}

}  // namespace

QByteArray legacySigningSecret()
{
    // A variable that is set but empty counts as not set.
    const QByteArray fromEnvironment = qgetenv("ZARN_LEGACY_API_SECRET");
    return fromEnvironment.isEmpty() ? QByteArrayLiteral("bG9jYWwtbGVnYWN5LXNpZ25pbmctc2VjcmV0LTAwMDE=")
                                     : fromEnvironment;
}

void installLegacyRoutes(CatalogueServer& server, QByteArray secret)
{
    // The handlers below hold this reference, so the catalogue must outlive the routes. The secret
    // is copied into the authenticator instead.
    const Catalogue& catalogue = server.catalogue();
    const RouteAuthenticator signature = [secret](RouteRequest& request) { return verifySignature(secret, request); };
    server.addRoute({.pattern = QRegularExpression(QStringLiteral("/api/v2/home/?")),
                     .authenticator = signature,
                     .handler = [&catalogue](const RouteRequest& request) { return home(catalogue, request); }});
    server.addRoute({.pattern = QRegularExpression(QStringLiteral("/api/v2/tags/?")),
                     .authenticator = signature,
                     .handler = [&catalogue](const RouteRequest& request) {
                         return jsonArray(tags(catalogue, request.serverURL));
                     }});
    server.addRoute({.pattern = QRegularExpression(QStringLiteral("/api/v2/tag/([0-9]+)/?")),
                     .authenticator = signature,
                     .handler = [&catalogue](const RouteRequest& request) {
                         // A number too large for 64 bits parses as 0, which is below the first
                         // tag id and so ends in the 404.
                         const qint64 id = request.captures.value(0).toLongLong();
                         // The list is rebuilt here by the same function that numbered it for
                         // "tags/", which is what makes the ids agree.
                         for (const auto tag : tags(catalogue, request.serverURL))
                             if (tag.toObject().value(QStringLiteral("id")).toInteger() == id)
                                 return RouteResponse::json(tagDetail(catalogue, tag.toObject(), request.serverURL));
                         return RouteResponse::error(404, QStringLiteral("no such tag"));
                     }});
    server.addRoute({.pattern = QRegularExpression(QStringLiteral("/api/v2/wallpaper/([0-9]+)/?")),
                     .authenticator = signature,
                     .handler = [&catalogue](const RouteRequest& request) {
                         const auto entry = catalogue.wallpaper(request.captures.value(0).toLongLong());
                         if (!entry) return RouteResponse::error(404, QStringLiteral("no such wallpaper"));
                         // A missing or malformed "ds" is not an error: the answer merely has no
                         // "device_url".
                         const auto size = parseImageSize(request.query.queryItemValue(QStringLiteral("ds")));
                         return RouteResponse::json(legacyWallpaper(*entry, request.serverURL, size));
                     }});
}

}  // namespace ZarnTesting
