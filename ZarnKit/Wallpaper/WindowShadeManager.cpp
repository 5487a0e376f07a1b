/*
 * Hands out one wallpaper per call from a small batch kept on disk, so that most calls need no
 * request of their own. fetchWallpaper() takes the first stored entry and writes the rest back;
 * when that empties the batch it starts refill() without waiting for it. With nothing stored it
 * fetches a batch directly, returns the first entry and stores the others. Failures to read or
 * write an entry are treated as having no batch, so the next call fetches again.
 */
#include "WindowShadeManager.h"

#include "WallpaperManager.h"
#include "WindowShadeManagerError.h"

#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Logging.h"


namespace ZarnKit {

namespace {
using ZarnPublicAPI::ZarnWallpaper;
using Wallpapers = QList<ZarnWallpaper>;

const QString kKey = QStringLiteral("WindowShadeWallpapers");
// One direct fetch that returns five wallpapers serves one at once and leaves four for later
// calls.
constexpr qint64 kBatchSize = 5;
constexpr qint64 kTagID = 52;

const QString kShadeLogFile = QStringLiteral("WindowShadeManager");
const QString kFetchFunction = QStringLiteral("fetchWallpaper()");

// The line is passed in so that the log shows the caller's place and not this helper's.
void logInfo(const QString& message, const QString& function, std::uint64_t line)
{
    clogAt(LogLevel::info, message, kShadeLogFile, function, line);
}

Platform::ObjectCache::OnDemandStorage<Wallpapers> makeShadeWallpapersStorage()
{
    Platform::ObjectCache::Transformer<Wallpapers> json{
        [](const Wallpapers& wallpapers) { return toJSONData(wallpapers); },
        [](const QByteArray& data) { return fromJSONData<Wallpapers>(data); },
    };
    return Platform::ObjectCache::OnDemandStorage<Wallpapers>(
        Platform::ObjectCache::DiskConfig{.name = kKey, .expiry = Platform::ObjectCache::Expiry::never(), .maxSize = 0},
        Platform::ObjectCache::MemoryConfig{}, std::move(json));
}
}  // namespace

WindowShadeManager& WindowShadeManager::shared()
{
    static WindowShadeManager manager;
    return manager;
}

WindowShadeManager::WindowShadeManager() : cache_(makeShadeWallpapersStorage()) {}

QCoro::Task<Wallpapers> WindowShadeManager::cachedWallpapers() const
{
    // Stays empty when the read throws, which fetchWallpaper() takes as a reason to fetch.
    Wallpapers stored;
    try {
        stored = co_await cache_.object(kKey);
    } catch (const std::exception&) {
        // Missing or unreadable: no batch.
    }
    co_return stored;
}

QCoro::Task<> WindowShadeManager::setCachedWallpapers(Wallpapers wallpapers)
{
    logInfo(QStringLiteral("Updating cached window shade wallpapers: ") + QString::number(wallpapers.size()),
            QStringLiteral("cachedWallpapers"), __LINE__);
    try {
        co_await cache_.setObject(std::move(wallpapers), kKey);
    } catch (const std::exception&) {
        // The next call then fetches again.
    }
}

QCoro::Task<Wallpapers> WindowShadeManager::fetchBatch() const
{
    return WallpaperManager::shared().loadRandomWallpapers(kBatchSize, kTagID, std::nullopt, std::nullopt, std::nullopt);
}

QCoro::Task<std::optional<ZarnWallpaper>> WindowShadeManager::fetchWallpaper()
{
    logInfo(QStringLiteral("Fetching window shade wallpaper..."), kFetchFunction, __LINE__);
    // Without its storage there is no batch to keep: the call fails with the
    // storage's error rather than fetching five to show one.
    (void)cache_.storage();
    Wallpapers cached = co_await cachedWallpapers();
    if (!cached.isEmpty()) {
        logInfo(QStringLiteral("Using cached window shade wallpaper, remaining count: ") + QString::number(cached.size()),
                kFetchFunction, __LINE__);
        const ZarnWallpaper taken = cached.takeFirst();
        // Noted now because the list is moved away in the next statement and its size cannot be
        // relied on afterwards.
        const bool usedUp = cached.isEmpty();
        // Finished before refill() starts, so this write cannot overwrite the new batch with an
        // empty list. With four stored, three are written back; with one stored, an empty list is
        // written and the refill begins.
        co_await setCachedWallpapers(std::move(cached));
        if (usedUp) {
            // Not awaited: the fetch runs on by itself.
            [[maybe_unused]] auto refilling = refill();
        }
        co_return taken;
    }

    logInfo(QStringLiteral("No cached wallpaper, loading from api"), kFetchFunction, __LINE__);
    Wallpapers batch = co_await fetchBatch();
    // An empty answer is an error for this caller, unlike in refill(), where it is simply stored
    // and leads the next call here.
    if (batch.isEmpty()) {
        Wallpapers none;
        co_await setCachedWallpapers(std::move(none));
        throw WindowShadeManagerError::noWallpaperFound();
    }
    const ZarnWallpaper first = batch.takeFirst();
    co_await setCachedWallpapers(std::move(batch));
    co_return first;
}

QCoro::Task<> WindowShadeManager::refill()
{
    logInfo(QStringLiteral("Cached is used out, fetching from remote..."), kFetchFunction, __LINE__);
    Wallpapers batch;
    // Nobody awaits this task, so an exception would reach no one. After a failed fetch the stored
    // list is still the empty one.
    try {
        batch = co_await fetchBatch();
    } catch (const std::exception&) {
        co_return;  // silent: the next call fetches directly
    }
    // The whole batch is stored, as none of it has been shown yet: up to five entries, against
    // four after a direct fetch.
    co_await setCachedWallpapers(std::move(batch));
}

}  // namespace ZarnKit
