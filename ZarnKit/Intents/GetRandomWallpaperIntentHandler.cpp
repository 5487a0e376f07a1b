/*
 * Picks a random wallpaper, from the favourites or the catalogue, and passes its record to
 * IntentImageFile, which downloads the picture and builds the answer. The start event is logged
 * before the pick, so a pick that throws has been counted too.
 */
#include "GetRandomWallpaperIntentHandler.h"

#include "IntentImageFile.h"
#include "IntentsError.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

namespace ZarnKit {

namespace {
const QString kRandomIntentName = QStringLiteral("GetRandomWallpaper");
}  // namespace

QCoro::Task<IntentFile> GetRandomWallpaperIntentHandler::perform(bool fromFavorites, std::optional<QString> tagName)
{
    const ZarnAnalytics::Properties metadata{
        {QStringLiteral("from_favorites"), fromFavorites ? QStringLiteral("true") : QStringLiteral("false")}};
    ZarnAnalytics::logWallpaperShortcutIntent(kRandomIntentName, metadata);

    std::optional<ZarnPublicAPI::ZarnWallpaper> wallpaper;
    if (fromFavorites)
        wallpaper = co_await WallpaperManager::shared().getRandomFromFavorites();
    else
        wallpaper = co_await WallpaperManager::shared().loadRandomWallpaper(std::nullopt, std::move(tagName));
    // Only an empty pick gets here; an exception from either call has already left the coroutine,
    // without a failure event from this method.
    if (!wallpaper) {
        ZarnAnalytics::logWallpaperShortcutIntentFailed(kRandomIntentName, QStringLiteral("missingWallpaper"), metadata);
        throw IntentsError::missingWallpaper();
    }
    IntentImageFile step = IntentImageFile::forRecord(IntentImageFile::Handler::random, kRandomIntentName, metadata, *wallpaper);
    IntentFile file = co_await IntentImageFile::run(std::move(step));
    co_return file;
}

}  // namespace ZarnKit
