/*
 * Sends the choice held in a GetWallpaperIntentId to the handler that answers it. Today,
 * favourites and random go to the two sibling handlers, which log their own events; an id is
 * fetched and logged here and then takes the same image step as theirs.
 */
#include "GetWallpaperIntentHandler.h"

#include "GetRandomWallpaperIntentHandler.h"
#include "GetTodayWallpaperIntentHandler.h"
#include "IntentImageFile.h"
#include "IntentsError.h"

#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Logging.h"

#include "Platform/Error.h"

namespace ZarnKit {

namespace {
const QString kWallpaperIntentName = QStringLiteral("GetWallpaper");

QCoro::Task<IntentFile> performForId(qint64 id)
{
    const ZarnAnalytics::Properties metadata{{QStringLiteral("id"), QString::number(id)}};
    ZarnAnalytics::logWallpaperShortcutIntent(kWallpaperIntentName, metadata);
    std::optional<ZarnPublicAPI::ZarnWallpaper> wallpaper;
    try {
        wallpaper = co_await ZarnNextAPI::fetchWallpaperDetail(id);
    } catch (const std::exception& error) {
        // The action reports a missing wallpaper; the log keeps why.
        clog(LogLevel::error, [&] {
            return QStringLiteral("Shortcut action %1 failed: %2").arg(kWallpaperIntentName, Platform::describeException(error));
        });
    }
    // A fetch error caught above leaves the optional empty, so it ends here as missingWallpaper.
    if (!wallpaper) {
        ZarnAnalytics::logWallpaperShortcutIntentFailed(kWallpaperIntentName, QStringLiteral("missingWallpaper"), metadata);
        throw IntentsError::missingWallpaper();
    }
    // The file is named by the id asked for.
    IntentImageFile step = IntentImageFile::forRecord(IntentImageFile::Handler::given, kWallpaperIntentName, metadata, *wallpaper);
    // Set after forRecord so that the requested id has the last word: 42 gives "42.jpg" and is the
    // id in the download's log line.
    step.wallpaperId = id;
    IntentFile file = co_await IntentImageFile::run(std::move(step));
    co_return file;
}
}  // namespace

QCoro::Task<IntentFile> GetWallpaperIntentHandler::perform(GetWallpaperIntentId id, GetWallpaperIntentOptions)
{
    // A local copy that lives across the co_awaits; the pointer to the random choice below points
    // into it.
    const GetWallpaperIntentId::Value choice = id.value();
    if (std::holds_alternative<GetWallpaperIntentId::Today>(choice)) {
        GetTodayWallpaperIntentHandler today;
        IntentFile file = co_await today.perform();
        co_return file;
    }
    if (std::holds_alternative<GetWallpaperIntentId::Favorites>(choice)) {
        GetRandomWallpaperIntentHandler random;
        IntentFile file = co_await random.perform(true, std::nullopt);
        co_return file;
    }
    if (const auto* random = std::get_if<GetWallpaperIntentId::Random>(&choice)) {
        GetRandomWallpaperIntentHandler handler;
        IntentFile file = co_await handler.perform(false, random->tagName);
        co_return file;
    }
    // The branches above leave only Id. A new alternative in Value needs its own branch before
    // this line, or std::get throws std::bad_variant_access.
    IntentFile file = co_await performForId(std::get<GetWallpaperIntentId::Id>(choice).value);
    co_return file;
}

}  // namespace ZarnKit
