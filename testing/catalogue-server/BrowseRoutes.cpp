/*
 * Answers the browsing requests: explore page, collections, tags, search and automation settings.
 * Collections and tags are not stored anywhere; each request derives them from the meta lists of
 * the catalogue's wallpapers through groups, and the handlers then cut out a page and shape it as
 * JSON. Entries stay raw JSON objects until wallpaperItem and its neighbours turn them into
 * response items with absolute URLs for the requesting client's server address. Since nothing is
 * cached, group order and tag numbers follow directly from the order of the catalogue.
 */
#include "BrowseRoutes.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"
#include "PublicAPIRoutes.h"

#include <QJsonArray>

namespace ZarnTesting {

namespace {
// Large serves today's wallpaper and collection headers, medium the wallpaper items and automation
// scenarios, small the tag cards.
const QSize kLargeThumbnail(1280, 720);
const QSize kMediumThumbnail(640, 360);
const QSize kSmallThumbnail(320, 180);

qint64 entryId(const QJsonObject& entry) { return entry.value(QStringLiteral("id")).toInteger(); }

// Tolerates incomplete entries: a missing meta or a key that holds no array gives an empty list,
// and values that are not strings turn into empty text and are dropped along with blank ones.
QStringList metaTexts(const QJsonObject& entry, const QString& key)
{
    QStringList texts;
    for (const QJsonValue& value : entry.value(QStringLiteral("meta")).toObject().value(key).toArray()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty()) texts << text;
    }
    return texts;
}

// Names gathered from the entries' meta lists, each with its entries, in
// order of first appearance; names that differ only in case are one.
struct Group {
    // Keeps the spelling seen first: "Sea" followed by "sea" stays "Sea".
    QString name;
    // Not empty in a group returned by groups, which adds an entry right after creating the group.
    // Callers take first() on the strength of that.
    QList<QJsonObject> entries;
};

QList<Group> groups(const QList<QJsonObject>& entries, const QString& key)
{
    QList<Group> result;
    for (const QJsonObject& entry : entries) {
        for (const QString& name : metaTexts(entry, key)) {
            auto found = std::find_if(result.begin(), result.end(),
                                      [&](const Group& group) { return group.name.compare(name, Qt::CaseInsensitive) == 0; });
            if (found == result.end()) {
                result.push_back({name, {}});
                // push_back may move the list's storage, so the iterator has to be taken afresh.
                found = result.end() - 1;
            }
            // An entry that lists a name twice, say "Sea" and "sea", is added once. Looking at the
            // last element is enough, because all names of one entry are handled before the next
            // entry starts.
            if (found->entries.isEmpty() || found->entries.last() != entry) found->entries.push_back(entry);
        }
    }
    return result;
}

struct Collection {
    // The lower-cased name, or "all" for the built-in collection. It is the key for the detail
    // route and for the catalogue's header lookup, so changing how it is formed breaks both.
    QString id;
    QString name;
    QList<QJsonObject> entries;
};

// Puts the built-in collection of all wallpapers first and the named ones after it, in order of
// first appearance. The list therefore has at least one element, which exploreResponse needs when
// it takes the first as its featured collection.
QList<Collection> collections(const Catalogue& catalogue)
{
    QList<Collection> result{{QStringLiteral("all"), QStringLiteral("Every Wallpaper"), catalogue.wallpapers()}};
    for (const Group& group : groups(catalogue.wallpapers(), QStringLiteral("collections")))
        result.push_back({group.name.toLower(), group.name, group.entries});
    return result;
}

// A tag's number is its position in this list plus one. The explore page and the tags route both
// number from it, so they agree as long as both use this order.
QList<Group> tags(const Catalogue& catalogue) { return groups(catalogue.wallpapers(), QStringLiteral("tags")); }

// A missing or non-string value is resolved as empty text, so callers test isString first.
QString resolvedText(const QJsonObject& entry, const QString& key, const QUrl& serverURL)
{
    return Catalogue::resolved(entry.value(key).toString(), serverURL);
}

// {id, mediumThumbnail, livePhotoVideo?, identifier?}; without the identifier for card previews.
QJsonObject wallpaperItem(const QJsonObject& entry, const QUrl& serverURL, bool withIdentifier = true)
{
    QJsonObject item{{QStringLiteral("id"), entryId(entry)},
                     {QStringLiteral("mediumThumbnail"), imageURL(serverURL, entryId(entry), kMediumThumbnail)}};
    if (entry.value(QStringLiteral("livePhotoVideo")).isString())
        item.insert(QStringLiteral("livePhotoVideo"), resolvedText(entry, QStringLiteral("livePhotoVideo"), serverURL));
    if (withIdentifier && entry.value(QStringLiteral("identifier")).isString())
        item.insert(QStringLiteral("identifier"), entry.value(QStringLiteral("identifier")));
    return item;
}

// A negative limit means no limit, while 0 gives an empty array.
QJsonArray wallpaperItems(const QList<QJsonObject>& entries, const QUrl& serverURL, qsizetype limit = -1,
                          bool withIdentifier = true)
{
    QJsonArray items;
    for (const QJsonObject& entry : entries) {
        if (limit >= 0 && items.size() >= limit) break;
        items.append(wallpaperItem(entry, serverURL, withIdentifier));
    }
    return items;
}

// Falls back only when the value is absent or not a whole number. "abc" gives the fallback, but
// "0" and "-3" come through unchanged, so callers have to cope with them.
qint64 queryNumber(const RouteRequest& request, const QString& key, qint64 fallback)
{
    bool ok = false;
    const qint64 number = request.query.queryItemValue(key).toLongLong(&ok);
    return ok ? number : fallback;
}

// Page `page` (from 1) of `count` items.
template <typename T>
std::pair<QList<T>, bool> pageOf(const QList<T>& all, qint64 count, qint64 page)
{
    // Dividing instead of multiplying keeps a huge page number from overflowing the product below.
    // With 45 items and a count of 20, page 4 is refused because 3 > 45 / 20 = 2.
    if (count <= 0 || page <= 0 || (page - 1) > all.size() / count) return {{}, false};
    const qsizetype start = static_cast<qsizetype>((page - 1) * count);
    // Catches the page just past an exact fit: 40 items, count 20, page 3 pass the division test
    // (2 > 2 is false) but start at 40.
    if (start >= all.size()) return {{}, false};
    const qsizetype length = std::min<qsizetype>(static_cast<qsizetype>(count), all.size() - start);
    // The flag tells whether items remain after this page. For 45 items and a count of 20, page 2
    // covers 20 to 39 and gives true; page 3 holds the last 5 and gives false.
    return {all.mid(start, length), start + length < all.size()};
}

// The issue id and date come from the catalogue's today record, the rest from the wallpaper it
// points to. If that wallpaper is not in the catalogue, the section is still returned, with an
// empty data array.
QJsonObject todaySection(const Catalogue& catalogue, const QUrl& serverURL)
{
    QJsonArray data;
    const QJsonObject& today = catalogue.today();
    if (const auto entry = catalogue.wallpaper(today.value(QStringLiteral("id")).toInteger())) {
        QJsonObject item{{QStringLiteral("id"), entryId(*entry)},
                         {QStringLiteral("issueId"), today.value(QStringLiteral("issueId"))},
                         {QStringLiteral("largeThumbnail"), imageURL(serverURL, entryId(*entry), kLargeThumbnail)},
                         {QStringLiteral("date"), today.value(QStringLiteral("date"))}};
        for (const QString& key : {QStringLiteral("identifier"), QStringLiteral("livePhotoVideo")})
            if (entry->value(key).isString()) item.insert(key, resolvedText(*entry, key, serverURL));
        if (entry->value(QStringLiteral("author")).isObject())
            item.insert(QStringLiteral("author"), authorRecord(*entry, serverURL));
        data.append(item);
    }
    return {{QStringLiteral("type"), QStringLiteral("today")}, {QStringLiteral("data"), data}};
}

QJsonObject titledSection(const QString& type, const QString& id, const QString& title, QJsonArray data)
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("data"), data}};
}

QJsonObject exploreResponse(const Catalogue& catalogue, const QUrl& serverURL)
{
    const QList<Collection> allCollections = collections(catalogue);
    const QList<Group> allTags = tags(catalogue);
    QJsonArray collectionCards;
    // The count goes out as text here, "12" for twelve entries, whereas collectionCard sends a
    // number. The previews differ as well: three with identifiers here, up to five without them
    // there.
    for (const Collection& collection : allCollections)
        collectionCards.append(QJsonObject{
            {QStringLiteral("id"), collection.id},
            {QStringLiteral("name"), collection.name},
            {QStringLiteral("totalWallpapersCount"), QString::number(collection.entries.size())},
            {QStringLiteral("previewWallpapers"), wallpaperItems(collection.entries, serverURL, 3)},
            {QStringLiteral("style"), QStringLiteral("fan")},
        });
    QJsonArray tagCards;
    for (qsizetype i = 0; i < allTags.size(); ++i)
        tagCards.append(QJsonObject{
            {QStringLiteral("id"), i + 1},
            {QStringLiteral("name"), allTags.at(i).name},
            {QStringLiteral("thumbnail"), imageURL(serverURL, entryId(allTags.at(i).entries.first()), kSmallThumbnail)},
        });
    // The order of the appends is the order of the sections in the response: today, collections,
    // the featured collection, the first tag, all tags.
    QJsonArray content{todaySection(catalogue, serverURL)};
    QJsonObject collectionsRow =
        titledSection(QStringLiteral("collections"), QStringLiteral("collections"), QStringLiteral("Collections"), collectionCards);
    collectionsRow.insert(QStringLiteral("moreLink"), QStringLiteral("zarn://collections"));
    content.append(collectionsRow);
    // This is the "all" collection, so the section lists the whole catalogue without a limit.
    const Collection& featured = allCollections.first();
    content.append(titledSection(QStringLiteral("collection"), featured.id, featured.name,
                                 wallpaperItems(featured.entries, serverURL)));
    // Left out when no wallpaper has a tag, as first() needs an element. The id "tag-1" goes with
    // the tag card numbered 1 above.
    if (!allTags.isEmpty())
        content.append(titledSection(QStringLiteral("tag"), QStringLiteral("tag-1"), allTags.first().name,
                                     wallpaperItems(allTags.first().entries, serverURL)));
    content.append(titledSection(QStringLiteral("tags"), QStringLiteral("tags"), QStringLiteral("Tags"), tagCards));
    return {{QStringLiteral("id"), QStringLiteral("local-explore")}, {QStringLiteral("content"), content}};
}

// Needs a collection with at least one entry, because the first one is what the others' authors
// are compared with.
QJsonObject collectionCard(const Collection& collection, const QUrl& serverURL)
{
    QJsonObject card{{QStringLiteral("id"), collection.id},
                     {QStringLiteral("name"), collection.name},
                     {QStringLiteral("totalWallpapersCount"), collection.entries.size()},
                     {QStringLiteral("previewWallpapers"), wallpaperItems(collection.entries, serverURL, 5, false)},
                     {QStringLiteral("style"), QStringLiteral("fan")}};
    // A collection of one author's work carries that author.
    const QJsonObject& first = collection.entries.first();
    // The isObject test matters: entries without an author all compare equal, and would otherwise
    // pass as the work of one author.
    const bool oneAuthor = first.value(QStringLiteral("author")).isObject() &&
                           std::all_of(collection.entries.begin(), collection.entries.end(), [&](const QJsonObject& entry) {
                               return entry.value(QStringLiteral("author")) == first.value(QStringLiteral("author"));
                           });
    if (oneAuthor) card.insert(QStringLiteral("author"), authorRecord(first, serverURL));
    return card;
}

// Starts from values derived from the entries and lets the catalogue's header record, if there is
// one for this id, refine them. Like the card, it needs at least one entry.
QJsonObject collectionDetail(const Catalogue& catalogue, const Collection& collection, const QUrl& serverURL)
{
    QJsonObject detail{{QStringLiteral("id"), collection.id},
                       {QStringLiteral("name"), collection.name},
                       {QStringLiteral("description"), QStringLiteral("%1 wallpapers").arg(collection.entries.size())},
                       {QStringLiteral("headerImage"), imageURL(serverURL, entryId(collection.entries.first()), kLargeThumbnail)},
                       {QStringLiteral("wallpapers"), wallpaperItems(collection.entries, serverURL)}};
    if (const auto header = catalogue.header(QStringLiteral("collections"), collection.id)) {
        // Unlike in collectionCard, the author comes only from the header record, not from entries
        // that share one.
        if (header->value(QStringLiteral("author")).isObject())
            detail.insert(QStringLiteral("author"), authorRecord(*header, serverURL));
        // insert replaces an existing key, so a description from the header takes the place of the
        // generated "7 wallpapers" text.
        for (const QString& key : {QStringLiteral("description"), QStringLiteral("content")})
            if (header->value(key).isString()) detail.insert(key, header->value(key));
        if (header->value(QStringLiteral("links")).isArray())
            detail.insert(QStringLiteral("headerLinks"), header->value(QStringLiteral("links")));
    }
    return detail;
}

// Case-insensitive substring search in the description first, then in each tag, so "sea" finds a
// wallpaper tagged "Seaside". An empty query matches everything, which makes a search without q
// list the catalogue.
bool matches(const QJsonObject& entry, const QString& query)
{
    if (query.isEmpty()) return true;
    const QString description =
        entry.value(QStringLiteral("meta")).toObject().value(QStringLiteral("description")).toString();
    if (description.contains(query, Qt::CaseInsensitive)) return true;
    const QStringList entryTags = metaTexts(entry, QStringLiteral("tags"));
    return std::any_of(entryTags.begin(), entryTags.end(),
                       [&](const QString& tag) { return tag.contains(query, Qt::CaseInsensitive); });
}

QJsonObject searchResponse(const Catalogue& catalogue, const RouteRequest& request)
{
    const QString query = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    const QString mode = request.query.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    const qint64 page = queryNumber(request, QStringLiteral("page"), 1);
    const qint64 pageSize = queryNumber(request, QStringLiteral("pageSize"), 20);
    QList<QJsonObject> found;
    for (const QJsonObject& entry : catalogue.wallpapers())
        if (matches(entry, query)) found.push_back(entry);
    // Without a targetResolution that parses as a size, the items simply carry no deviceImageUrl;
    // the search itself is unaffected.
    const auto size = parseImageSize(request.query.queryItemValue(QStringLiteral("targetResolution")));
    QJsonArray items;
    // Only the requested page is turned into items, while total below counts all matches. A page
    // past the end therefore has no items but still reports the full total.
    for (const QJsonObject& entry : pageOf(found, pageSize, page).first) {
        QJsonObject item = wallpaperItem(entry, request.serverURL);
        if (entry.value(QStringLiteral("meta")).isObject()) item.insert(QStringLiteral("meta"), entry.value(QStringLiteral("meta")));
        if (size) item.insert(QStringLiteral("deviceImageUrl"), imageURL(request.serverURL, entryId(entry), *size));
        items.append(item);
    }
    // mode is echoed as sent and has no influence on the search; effectiveMode states that keyword
    // matching was used whatever was asked for.
    return {{QStringLiteral("total"), found.size()},
            {QStringLiteral("page"), page},
            {QStringLiteral("pageSize"), pageSize},
            {QStringLiteral("items"), items},
            {QStringLiteral("mode"), mode},
            {QStringLiteral("effectiveMode"), QStringLiteral("keyword")},
            {QStringLiteral("degraded"), false}};
}

// Fixed content apart from the scenario images, whose URLs depend on the server address.
QJsonObject automationConfig(const QUrl& serverURL)
{
    const auto shortcut = [](const char* icon, const char* title, const char* description, const char* color,
                             const char* link) {
        return QJsonObject{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("description"), QString::fromUtf8(description)},
                           {QStringLiteral("color"), QString::fromUtf8(color)},
                           {QStringLiteral("link"), QString::fromUtf8(link)}};
    };
    // The wallpaper ids passed in are constants and are not looked up in the catalogue, so they
    // have to be kept in step with its contents by hand.
    const auto scenario = [&](qint64 id, const char* title, const char* link) {
        return QJsonObject{{QStringLiteral("image"), imageURL(serverURL, id, kMediumThumbnail)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("link"), QString::fromUtf8(link)}};
    };
    return {{QStringLiteral("shortcuts"),
             QJsonArray{shortcut("sun.max", "Today's Wallpaper", "Set today's wallpaper", "#F5A623",
                                 "https://www.icloud.com/shortcuts/10000000000000000000000000000001"),
                        shortcut("shuffle", "Random Wallpaper", "Set a random wallpaper", "#4A90E2",
                                 "https://www.icloud.com/shortcuts/10000000000000000000000000000002")}},
            {QStringLiteral("recommendations"),
             QJsonArray{scenario(1001, "Every morning", "zarn://automation/morning"),
                        scenario(1003, "When you come home", "zarn://automation/home")}}};
}
}  // namespace

// Gives code outside this file the same grouping and order that the routes use, without exposing
// Group.
QList<CatalogueTag> catalogueTags(const Catalogue& catalogue)
{
    QList<CatalogueTag> result;
    for (const Group& group : tags(catalogue)) result.push_back({group.name, group.entries});
    return result;
}

void installBrowseRoutes(CatalogueServer& server)
{
    // The handlers hold this catalogue by reference, so it must outlive the routes. Each request
    // reads it afresh.
    const Catalogue& catalogue = server.catalogue();
    const RouteAuthenticator authenticator = server.bearerTokenAuthenticator();
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/explore")),
        .authenticator = authenticator,
        .handler = [&catalogue](const RouteRequest& request) {
            return RouteResponse::json(exploreResponse(catalogue, request.serverURL));
        },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/collections")),
        .authenticator = authenticator,
        .handler = [&catalogue](const RouteRequest& request) {
            // The "all" collection counts as an item of the first page: with count=2, page 1 holds
            // it and one named collection.
            const auto [page, hasMore] = pageOf(collections(catalogue), queryNumber(request, QStringLiteral("count"), 50),
                                                queryNumber(request, QStringLiteral("page"), 1));
            QJsonArray cards;
            for (const Collection& collection : page) cards.append(collectionCard(collection, request.serverURL));
            return RouteResponse::json({{QStringLiteral("collections"), cards}, {QStringLiteral("hasMore"), hasMore}});
        },
    });
    server.addRoute({
        // The id is one segment of the path as sent: an encoded "/" in it is no separator.
        .pattern = QRegularExpression(QStringLiteral("/v3/collections/.+")),
        .authenticator = authenticator,
        .handler = [&catalogue](const RouteRequest& request) {
            // The encoded form keeps "%2F" apart from a real "/". For "/v3/collections/sea%2Fsky"
            // the segment is "sea%2Fsky" and the id becomes "sea/sky"; 13 is the length of
            // "/collections/".
            const QString sent = request.url.path(QUrl::FullyEncoded);
            const QString segment = sent.mid(sent.indexOf(QStringLiteral("/collections/")) + 13);
            // Has to come before decoding, or an id that contains "/" would be refused.
            if (segment.contains(QLatin1Char('/'))) return RouteResponse::error(404, QStringLiteral("no such route"));
            const QString id = QUrl::fromPercentEncoding(segment.toUtf8());
            // The comparison is exact and the ids are lower case, so "Sea" is not found where
            // "sea" is.
            for (const Collection& collection : collections(catalogue))
                if (collection.id == id)
                    return RouteResponse::json(collectionDetail(catalogue, collection, request.serverURL));
            return RouteResponse::error(404, QStringLiteral("no such collection"));
        },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/tags")),
        .authenticator = authenticator,
        .handler = [&catalogue](const RouteRequest& request) {
            const QList<Group> all = tags(catalogue);
            const qint64 count = queryNumber(request, QStringLiteral("count"), 50);
            const qint64 pageNumber = queryNumber(request, QStringLiteral("page"), 1);
            // A negative value would mean "no limit" to wallpaperItems, so previewCount=-1 is
            // raised to 0 and gives no previews.
            const qint64 previewCount = std::max<qint64>(0, queryNumber(request, QStringLiteral("previewCount"), 10));
            const auto [page, hasMore] = pageOf(all, count, pageNumber);
            QJsonArray cards;
            // Continues the numbering across pages: page 3 with a count of 20 starts from 40, so
            // its first tag gets id 41, the same number as on the explore page.
            qint64 number = (pageNumber - 1) * count;
            for (const Group& tag : page)
                cards.append(QJsonObject{
                    {QStringLiteral("id"), ++number},
                    {QStringLiteral("name"), tag.name},
                    {QStringLiteral("smallThumbnail"), imageURL(request.serverURL, entryId(tag.entries.first()), kSmallThumbnail)},
                    {QStringLiteral("previewWallpapers"), wallpaperItems(tag.entries, request.serverURL, previewCount, false)},
                });
            return RouteResponse::json({{QStringLiteral("tags"), cards}, {QStringLiteral("hasMore"), hasMore}});
        },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/wallpapers/search")),
        .authenticator = authenticator,
        .handler = [&catalogue](const RouteRequest& request) { return RouteResponse::json(searchResponse(catalogue, request)); },
    });
    server.addRoute({
        .pattern = QRegularExpression(QStringLiteral("/v3/configs/automation")),
        .authenticator = authenticator,
        .handler = [](const RouteRequest& request) { return RouteResponse::json(automationConfig(request.serverURL)); },
    });
}

}  // namespace ZarnTesting
