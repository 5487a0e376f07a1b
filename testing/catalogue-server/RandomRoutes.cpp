/*
 * Picks random wallpapers, either from the whole catalogue or from the tags the query names. Both
 * routes first ask pool for the candidates, which are copies they may reorder, and then turn the
 * chosen entries into full wallpaper records. An unknown tag gives no pool at all, which one route
 * answers with 404 and the other with an empty array.
 */
#include "RandomRoutes.h"

#include "BrowseRoutes.h"
#include "CatalogueServer.h"
#include "PublicAPIRoutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

namespace ZarnTesting {

namespace {
// Keeps the tags called `name` (without regard to case); false when none is left.
bool keepTagsNamed(QList<CatalogueTag>& tags, const QString& name)
{
    tags.removeIf([&](const CatalogueTag& tag) { return tag.name.compare(name, Qt::CaseInsensitive) != 0; });
    return !tags.isEmpty();
}

// The wallpapers a request's tag items allow; none when the tag is unknown.
std::optional<QList<QJsonObject>> pool(const Catalogue& catalogue, const RouteRequest& request)
{
    const QString idKey = QStringLiteral("tagId");
    const QString nameKey = QStringLiteral("tagName");
    if (!request.query.hasQueryItem(idKey) && !request.query.hasQueryItem(nameKey)) return catalogue.wallpapers();
    const QList<CatalogueTag> tags = catalogueTags(catalogue);
    QList<CatalogueTag> chosen = tags;
    if (request.query.hasQueryItem(idKey)) {
        bool ok = false;
        const qint64 number = request.query.queryItemValue(idKey).toLongLong(&ok);
        // An empty or non-numeric tagId counts as an unknown tag, not as a missing one.
        if (!ok) return std::nullopt;
        // Numbers are positions counted from 1: with five tags, 2 picks index 1, while 0 or 6 goes
        // on to tagForNumber.
        if (number >= 1 && number <= tags.size()) {
            chosen = {tags.at(number - 1)};
        } else if (const std::optional<QString> named = catalogue.tagForNumber(number)) {
            if (!keepTagsNamed(chosen, *named)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    const QString name = request.query.queryItemValue(nameKey, QUrl::FullyDecoded);
    // The name narrows what the id left, so an id and a name of different tags give nothing.
    if (!name.isEmpty() && !keepTagsNamed(chosen, name)) return std::nullopt;
    if (chosen.size() == tags.size()) return catalogue.wallpapers();
    // Tags whose names differ only in case can both be chosen, and a wallpaper may be in both. The
    // check keeps it from being listed twice.
    QList<QJsonObject> entries;
    for (const CatalogueTag& tag : chosen)
        for (const QJsonObject& entry : tag.entries)
            if (!entries.contains(entry)) entries.push_back(entry);
    return entries;
}

}  // namespace

void installRandomRoutes(CatalogueServer& server)
{
    const Catalogue& catalogue = server.catalogue();
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/wallpapers/random")),
        .authenticator = server.bearerTokenAuthenticator(),
        .handler = [&catalogue](const RouteRequest& request) {
            const std::optional<QList<QJsonObject>> entries = pool(catalogue, request);
            // Also keeps bounded() from being asked for an index into an empty list.
            if (!entries || entries->isEmpty()) return RouteResponse::error(404, QStringLiteral("no wallpapers for the tag"));
            const auto index = QRandomGenerator::global()->bounded(static_cast<int>(entries->size()));
            return RouteResponse::json(wallpaperRecord(entries->at(index), request));
        },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/wallpapers/randoms")),
        .authenticator = server.bearerTokenAuthenticator(),
        .handler = [&catalogue](const RouteRequest& request) {
            bool ok = false;
            const qint64 count = request.query.queryItemValue(QStringLiteral("count")).toLongLong(&ok);
            // Checked before the tag, so a bad count answers 400 even when the tag is unknown.
            if (!ok) return RouteResponse::error(400, QStringLiteral("count must be a number"));
            std::optional<QList<QJsonObject>> entries = pool(catalogue, request);
            if (!entries) entries.emplace();
            std::shuffle(entries->begin(), entries->end(), *QRandomGenerator::global());
            QJsonArray records;
            for (const QJsonObject& entry : *entries) {
                // Tested before appending, so 0 or a negative count gives an empty array, and a
                // count beyond the pool gives all of it.
                if (records.size() >= count) break;
                records.append(wallpaperRecord(entry, request));
            }
            return RouteResponse{.status = 200,
                                 .contentType = "application/json",
                                 .body = QJsonDocument(records).toJson(QJsonDocument::Compact)};
        },
    });
}

}  // namespace ZarnTesting
