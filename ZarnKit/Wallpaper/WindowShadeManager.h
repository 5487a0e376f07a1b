#pragma once

#include "ZarnPublicAPI/ZarnWallpaper.h"

#include "Platform/OnDemandStorage.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace ZarnKit {

// Wallpapers for the settings window's window-shade preview: a batch of five
// of one catalogue tag, kept in the disk storage "WindowShadeWallpapers"
// (so it survives restarts) and handed out one per call. The call that takes
// the last one starts a fetch of the next batch in the background.
class WindowShadeManager {
public:
    // Made on first use; its storage is made when a call needs it.
    static WindowShadeManager& shared();

    // The next wallpaper: from the stored batch, else from a batch fetched
    // now (its first, the others stored). Throws the request's error
    // unchanged (nothing stored then), WindowShadeManagerError for an empty
    // batch (an empty list stored) or Platform::ObjectCache::StorageError
    // (folderUnavailable) when the storage's folder cannot be made; the next
    // call tries again. Never returns nothing. Main thread.
    QCoro::Task<std::optional<ZarnPublicAPI::ZarnWallpaper>> fetchWallpaper();

    // The stored wallpapers not yet handed out, in the server's order; empty
    // when nothing or nothing readable is stored.
    QCoro::Task<QList<ZarnPublicAPI::ZarnWallpaper>> cachedWallpapers() const;
    // Logs the new count and stores the list; a failed write is ignored.
    QCoro::Task<> setCachedWallpapers(QList<ZarnPublicAPI::ZarnWallpaper> wallpapers);

private:
    WindowShadeManager();

    QCoro::Task<QList<ZarnPublicAPI::ZarnWallpaper>> fetchBatch() const;
    // The background fetch once the batch is used up; silent on failure.
    QCoro::Task<> refill();

    Platform::ObjectCache::OnDemandStorage<QList<ZarnPublicAPI::ZarnWallpaper>> cache_;
};

}  // namespace ZarnKit
