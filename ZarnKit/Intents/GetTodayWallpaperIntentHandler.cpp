/*
 * Fetches today's record and passes it to IntentImageFile for the picture. An exception from the
 * fetch becomes one failure event and one couldNotFetchWallpaper error that carries its
 * description, while errors of the image step pass through as they are.
 */
#include "GetTodayWallpaperIntentHandler.h"

#include "IntentImageFile.h"
#include "IntentsError.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Wallpaper/WallpaperManager.h"

namespace ZarnKit {

namespace {
const QString kTodayIntentName = QStringLiteral("GetTodayWallpaper");
}  // namespace

QCoro::Task<IntentFile> GetTodayWallpaperIntentHandler::perform()
{
    ZarnAnalytics::logWallpaperShortcutIntent(kTodayIntentName, std::nullopt);
    std::optional<ZarnPublicAPI::ZarnTodayWallpaper> today;
    std::exception_ptr failure;
    try {
        today = co_await WallpaperManager::shared().loadTodayWallpaper(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        ZarnAnalytics::logWallpaperShortcutIntentFailed(kTodayIntentName, QStringLiteral("missingWallpaper"), std::nullopt);
        throw IntentsError::couldNotFetchWallpaper(QStringLiteral("description: ") + Platform::localizedDescriptionOf(failure));
    }
    // The record can be dereferenced because a fetch that threw has left through the branch above,
    // and one that returned has filled it.
    IntentImageFile step = IntentImageFile::forRecord(IntentImageFile::Handler::today, kTodayIntentName, {}, *today);
    IntentFile file = co_await IntentImageFile::run(std::move(step));
    co_return file;
}

}  // namespace ZarnKit
