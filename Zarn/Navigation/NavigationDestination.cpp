/*
 * Holds the factories of the routes that carry data, and the naming and hashing of routes. Each
 * factory here stores a kind together with the payload that belongs to it. The hash mixes in the
 * same values that equality compares, so equal routes hash alike.
 */
#include "NavigationDestination.h"

#include <iterator>

namespace Zarn {

namespace {
// Indexed by the number of the Kind, from automation at 0 to none at 17, so the order must follow
// the enum. The assertion below checks the count only, not the order.
constexpr const char* kCaseNames[] = {
    "automation",   "downloadOptions",   "widgetSettings",  "widgets",        "favorites",   "randomHistory",
    "account",      "about",             "diagnostics",     "releaseNotes",   "progressWallpaper",
    "todayWallpapers", "wallpaperDetail", "tagDetail",      "collections",    "collectionDetail",
    "webView",      "none",
};
static_assert(std::size(kCaseNames) == size_t(NavigationDestination::Kind::none) + 1);

// Has one overload for each alternative of the payload variant; a new payload type needs its own
// here, or std::visit does not compile.
struct PayloadHash {
    size_t seed;
    // The seed already contains the kind, which is all there is to a route without a payload.
    size_t operator()(std::monostate) const { return seed; }
    size_t operator()(const NavigationDestination::WallpaperDetail& p) const
    {
        return qHashMulti(seed, p.wallpaperId, p.options);
    }
    size_t operator()(const NavigationDestination::TagDetail& p) const
    {
        return qHashMulti(seed, p.tagId, p.name, p.featuredCount, ZarnKit::qHash(p.from));
    }
    size_t operator()(const NavigationDestination::CollectionDetail& p) const
    {
        return qHashMulti(seed, p.collectionId, int(p.from));
    }
    size_t operator()(const NavigationDestination::WebView& p) const { return qHashMulti(seed, p.url); }
};
}  // namespace

NavigationDestination NavigationDestination::wallpaperDetail(qint64 wallpaperId, OpenWallpaperOptions options)
{
    return NavigationDestination(Kind::wallpaperDetail, WallpaperDetail{wallpaperId, std::move(options)});
}

NavigationDestination NavigationDestination::tagDetail(qint64 tagId, QString name, qint64 featuredCount,
                                                       ZarnKit::ZarnAnalytics::ViewTagDetailFrom from)
{
    return NavigationDestination(Kind::tagDetail, TagDetail{tagId, std::move(name), featuredCount, std::move(from)});
}

NavigationDestination NavigationDestination::collectionDetail(QString collectionId,
                                                              ZarnKit::ZarnAnalytics::ViewCollectionDetailFrom from)
{
    return NavigationDestination(Kind::collectionDetail, CollectionDetail{std::move(collectionId), from});
}

NavigationDestination NavigationDestination::webView(QUrl url)
{
    return NavigationDestination(Kind::webView, WebView{std::move(url)});
}

QString NavigationDestination::caseName(Kind kind) { return QString::fromLatin1(kCaseNames[size_t(kind)]); }

size_t qHash(const NavigationDestination& destination, size_t seed)
{
    // The kind goes into the seed first, so favorites and account, both without a payload, start
    // from different seeds.
    return std::visit(PayloadHash{qHashMulti(seed, int(destination.kind()))}, destination.payload_);
}

}  // namespace Zarn
