#pragma once

#include "ZarnTodayWallpaper.h"
#include "ZarnWallpaper.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// Today's, a random or a given wallpaper, optionally fitted to a target
// resolution ("<width>x<height>" in pixels).
class ZarnPublicWallpaperProviding {
public:
    virtual ~ZarnPublicWallpaperProviding() = default;

    virtual QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper(std::optional<QString> targetResolution) = 0;
    virtual QCoro::Task<ZarnWallpaper> fetchRandomWallpaper(std::optional<QString> targetResolution) = 0;
    virtual QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id, std::optional<QString> targetResolution) = 0;

    // The same without a target resolution.
    QCoro::Task<ZarnTodayWallpaper> fetchTodayWallpaper() { return fetchTodayWallpaper(std::nullopt); }
    QCoro::Task<ZarnWallpaper> fetchRandomWallpaper() { return fetchRandomWallpaper(std::nullopt); }
    QCoro::Task<ZarnWallpaper> fetchWallpaperDetail(qint64 id) { return fetchWallpaperDetail(id, std::nullopt); }
};

}  // namespace ZarnPublicAPI
