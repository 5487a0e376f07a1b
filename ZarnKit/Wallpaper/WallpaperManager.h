#pragma once

#include "ZarnKit/LegacyAPI/LegacyRecords.h"

#include "ZarnPublicAPI/ZarnTodayWallpaper.h"
#include "ZarnPublicAPI/ZarnWallpaper.h"

#include "Platform/OnDemandStorage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace ZarnKit {

// The catalogue for the browse screens, the window-shade preview and the
// shortcut actions: the legacy home, tag and wallpaper feeds, with the first
// home page and the tag list kept in the disk storage "WallpaperManager";
// random and today's wallpapers from the newer and the public API; a random
// favourite; the shortcut blur preference.
//
// The feeds and fetches start on the main thread (the HTTP session lives
// there); their errors reach the caller unchanged.
class WallpaperManager {
public:
    using HomePage = Legacy::SingleResult<Legacy::HomeResult>;

    // Made on first use. Its storage is made when an operation needs it: a
    // caches folder that cannot be made fails that operation (a cache read
    // throws, a cache write is logged), and the next one tries again.
    static WallpaperManager& shared();

    bool isShortcutBlurEnabled() const;
    void setShortcutBlurEnabled(bool enabled);

    // The cached first home page. Throws Platform::ObjectCache::StorageError
    // (notFound on a fresh installation, folderUnavailable) or
    // Platform::Json::DecodingError.
    QCoro::Task<HomePage> loadHomeWallpapersFromCache() const;
    // One home page: the first without `before`, else the page at that
    // cursor. The first page replaces the cached one when `cacheResult` is
    // set; a failed cache write is logged and the page still delivered.
    // Throws Legacy::LegacyAPIError.
    QCoro::Task<HomePage> loadHomeWallpapers(std::optional<int> before, bool cacheResult);

    // The cached tag list; throws like loadHomeWallpapersFromCache().
    QCoro::Task<QList<Legacy::Tag>> loadTagsFromCache() const;
    // The tag list; every list loaded replaces the cached one (a failed write
    // is logged). Throws Legacy::LegacyAPIError.
    QCoro::Task<QList<Legacy::Tag>> loadTags();
    QCoro::Task<Legacy::Tag> loadTagDetail(qint64 id);
    QCoro::Task<Legacy::Wallpaper> loadWallpaper(qint64 id, std::optional<QString> ds);

    // With a tag id or a tag name (an empty name counts) the newer API's
    // random wallpaper of that tag; with neither the public API's random one.
    QCoro::Task<ZarnPublicAPI::ZarnWallpaper> loadRandomWallpaper(std::optional<qint64> tagID,
                                                                  std::optional<QString> tagName);
    QCoro::Task<QList<ZarnPublicAPI::ZarnWallpaper>> loadRandomWallpapers(qint64 count, std::optional<qint64> tagID,
                                                                          std::optional<QString> tagName,
                                                                          std::optional<QString> targetResolution,
                                                                          std::optional<QString> targetAspectRatio);
    QCoro::Task<ZarnPublicAPI::ZarnTodayWallpaper> loadTodayWallpaper(std::optional<QString> targetResolution);

    // The detail of one of the user's live favourites, picked at random;
    // nothing, and no request, when there is none.
    QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> getRandomFromFavorites();

    // The storage's folder, for tests.
    QString cacheFolder() const { return cache_.folder(); }

private:
    WallpaperManager();

    QCoro::Task<> cacheHomeResult(HomePage page);
    QCoro::Task<> cacheTags(QList<Legacy::Tag> tags);

    Platform::ObjectCache::OnDemandStorage<QByteArray> cache_;
};

}  // namespace ZarnKit
