#pragma once

#include "ZarnTodayWallpaper.h"
#include "ZarnWallpaper.h"

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// Today's, a random or a given wallpaper, optionally fitted to a target
// resolution ("<width>x<height>" in pixels). A cancelled call fails with
// Platform::CancelledError.
class ZarnPublicWallpaperProviding {
public:
    virtual ~ZarnPublicWallpaperProviding() = default;

    virtual QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper(std::optional<QString> targetResolution,
                                                                Platform::CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<ZarnWallpaper> fetchRandomWallpaper(std::optional<QString> targetResolution,
                                                            Platform::CancellationToken cancellation = {}) = 0;
    virtual QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id, std::optional<QString> targetResolution,
                                                            Platform::CancellationToken cancellation = {}) = 0;

    // The same without a target resolution.
    QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper() { return fetchTodayWallpaper(std::nullopt); }
    QCoro::Task<ZarnWallpaper> fetchRandomWallpaper() { return fetchRandomWallpaper(std::nullopt); }
    QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id) { return fetchWallpaperDetail(id, std::nullopt); }
};

}  // namespace ZarnPublicAPI
