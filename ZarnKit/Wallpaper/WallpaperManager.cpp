/*
 * Fetches wallpapers, tags and the home feed through several API clients and keeps JSON copies of
 * the first home page and the tag list in one byte storage. A load always goes to the network and
 * then refreshes the stored copy where one is kept; the separate cache readers never fetch, so the
 * caller decides which to use and when. Errors from a request go to the caller, while errors from
 * writing the cache are logged and dropped. Random favourites take another path: the local
 * favourites give an id, and the API gives its detail.
 */
#include "WallpaperManager.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/SessionGate.h"
#include "ZarnKit/Favorites/FavoriteDataActor.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/LegacyAPI/API.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"


#include <QRandomGenerator>

namespace ZarnKit {

namespace {
using Platform::ObjectCache::DiskConfig;
using Platform::ObjectCache::Expiry;

const QString kHomeKey = QStringLiteral("Home");
const QString kTagsKey = QStringLiteral("Tags");

// The bytes pass through unchanged. Encoding and decoding happen in the callers, which lets one
// storage hold two different types, the home page and the tag list, under their own keys.
Platform::ObjectCache::OnDemandStorage<QByteArray> makeWallpaperDataStorage()
{
    Platform::ObjectCache::Transformer<QByteArray> plainData{
        [](const QByteArray& data) { return data; },
        [](const QByteArray& data) { return data; },
    };
    return Platform::ObjectCache::OnDemandStorage<QByteArray>(
        DiskConfig{.name = QStringLiteral("WallpaperManager"), .expiry = Expiry::never(), .maxSize = 0},
        Platform::ObjectCache::MemoryConfig{}, std::move(plainData));
}

// The signed-in user's favourites (signed out: the anonymous ones), read by
// the program's one actor over the store: a second actor could set a damaged
// store aside while the shared one writes to it.
QCoro::Task<QList<SchemaV1::ZarnFavorite>> liveFavorites()
{
    // Who is signed in is known once the start has installed the session.
    co_await SessionGate::opened();
    const std::optional<QString> userId = AuthManager::installedUserId();
    QList<SchemaV1::ZarnFavorite> live = co_await FavoriteDataActor::shared().getFavorites(false, userId);
    co_return live;
}

// `cache` is held by reference across the wait, so the storage must outlive the task; the key is
// taken by value and so stays valid in the coroutine. A missing entry and undecodable bytes both
// surface as exceptions, not as an empty value.
template <typename T>
QCoro::Task<T> cachedValue(const Platform::ObjectCache::OnDemandStorage<QByteArray>& cache, QString key)
{
    const QByteArray data = co_await cache.object(std::move(key));
    co_return fromJSONData<T>(data);
}
}  // namespace

WallpaperManager& WallpaperManager::shared()
{
    static WallpaperManager manager;
    return manager;
}

WallpaperManager::WallpaperManager() : cache_(makeWallpaperDataStorage()) {}

bool WallpaperManager::isShortcutBlurEnabled() const
{
    const QVariant value = Velmora::PersistStore::get(ZarnUserSettingsEntry::shortcutBlurEnabled);
    // The type is tested first because QVariant would also convert numbers and strings to a bool.
    // A missing value or one of another type reads as off.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void WallpaperManager::setShortcutBlurEnabled(bool enabled)
{
    Velmora::PersistStore::set(ZarnUserSettingsEntry::shortcutBlurEnabled, QVariant(enabled));
}

QCoro::Task<WallpaperManager::HomePage> WallpaperManager::loadHomeWallpapersFromCache() const
{
    return cachedValue<HomePage>(cache_, kHomeKey);
}

QCoro::Task<QList<Legacy::Tag>> WallpaperManager::loadTagsFromCache() const
{
    return cachedValue<QList<Legacy::Tag>>(cache_, kTagsKey);
}

QCoro::Task<WallpaperManager::HomePage> WallpaperManager::loadHomeWallpapers(std::optional<int> before,
                                                                             bool cacheResult)
{
    std::optional<Legacy::IndexQuery> query;
    // Without a cursor the query stays unset, which asks for the first page.
    if (before) query = Legacy::IndexQuery{.index = *before, .isReverse = false};
    const Legacy::API<HomePage> api(Legacy::ZarnAPI::home(query));
    HomePage page = co_await api.createRequest();
    // Only the first page is stored. With `before` 40 the request carries index 40 and the cached
    // page stays as it was, even if `cacheResult` is true; otherwise a later page would appear at
    // the next start from the cache.
    if (!before && cacheResult) {
        // The try covers the encoding as well as the write, since both run inside
        // cacheHomeResult().
        try {
            co_await cacheHomeResult(page);
        } catch (const std::exception& error) {
            clog(LogLevel::error, [&] { return QStringLiteral("Couldn't cache home wallpapers: ") + Platform::describeException(error); });
        }
    }
    co_return page;
}

QCoro::Task<QList<Legacy::Tag>> WallpaperManager::loadTags()
{
    const Legacy::API<QList<Legacy::Tag>> api(Legacy::ZarnAPI::tags());
    // Outside the try below on purpose: a failed request must reach the caller and must leave the
    // cached list untouched.
    QList<Legacy::Tag> tags = co_await api.createRequest();
    try {
        co_await cacheTags(tags);
    } catch (const std::exception& error) {
        clog(LogLevel::error, [&] { return QStringLiteral("Couldn't cache tags: ") + Platform::describeException(error); });
    }
    co_return tags;
}

QCoro::Task<Legacy::Tag> WallpaperManager::loadTagDetail(qint64 id)
{
    const Legacy::API<Legacy::Tag> api(Legacy::ZarnAPI::tagDetail(id));
    Legacy::Tag tag = co_await api.createRequest();
    co_return tag;
}

QCoro::Task<Legacy::Wallpaper> WallpaperManager::loadWallpaper(qint64 id, std::optional<QString> ds)
{
    const Legacy::API<Legacy::Wallpaper> api(Legacy::ZarnAPI::wallpaper(id, std::move(ds)));
    Legacy::Wallpaper wallpaper = co_await api.createRequest();
    co_return wallpaper;
}

QCoro::Task<> WallpaperManager::cacheHomeResult(HomePage page)
{
    // `page` is a parameter by value, so the coroutine owns its copy and the caller's page remains
    // intact to be returned.
    const QByteArray data = toJSONData(page);
    co_await cache_.setObject(data, kHomeKey);
}

QCoro::Task<> WallpaperManager::cacheTags(QList<Legacy::Tag> tags)
{
    const QByteArray data = toJSONData(tags);
    co_await cache_.setObject(data, kTagsKey);
}

QCoro::Task<ZarnPublicAPI::ZarnWallpaper> WallpaperManager::loadRandomWallpaper(std::optional<qint64> tagID,
                                                                                std::optional<QString> tagName)
{
    // Tests whether the values are present, not what they contain, so an empty tag name still
    // takes this branch.
    if (tagID || tagName) {
        ZarnPublicAPI::ZarnWallpaper tagged = co_await ZarnNextAPI::fetchRandomWallpaper(tagID, std::move(tagName));
        co_return tagged;
    }
    // Kept in a local so that the client lives until its request has finished.
    ZarnPublicAPI::ZarnPublicAPIClient client = ZarnNextAPI::publicWallpaperClient();
    ZarnPublicAPI::ZarnWallpaper wallpaper = co_await client.fetchRandomWallpaper(std::nullopt);
    co_return wallpaper;
}

QCoro::Task<QList<ZarnPublicAPI::ZarnWallpaper>> WallpaperManager::loadRandomWallpapers(
    qint64 count, std::optional<qint64> tagID, std::optional<QString> tagName, std::optional<QString> targetResolution,
    std::optional<QString> targetAspectRatio)
{
    return ZarnNextAPI::fetchRandomWallpapers(count, tagID, std::move(tagName), std::move(targetResolution),
                                              std::move(targetAspectRatio));
}

QCoro::Task<ZarnPublicAPI::ZarnTodayWallpaper> WallpaperManager::loadTodayWallpaper(
    std::optional<QString> targetResolution)
{
    return ZarnNextAPI::fetchTodayWallpaper(std::move(targetResolution));
}

QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> WallpaperManager::getRandomFromFavorites()
{
    const QList<SchemaV1::ZarnFavorite> live = co_await liveFavorites();
    // Must come before the draw, which needs at least one entry to choose from.
    if (live.isEmpty()) co_return std::nullopt;
    // bounded(n) gives 0 to n - 1, so three favourites give index 0, 1 or 2, each a valid
    // position. Only the chosen id is used; the rest of the favourite is not returned.
    const qint64 wallpaperId = live.at(QRandomGenerator::global()->bounded(live.size())).wallpaperId;
    std::optional<ZarnPublicAPI::ZarnWallpaper> detail = co_await ZarnNextAPI::fetchWallpaperDetail(wallpaperId);
    co_return detail;
}

}  // namespace ZarnKit
