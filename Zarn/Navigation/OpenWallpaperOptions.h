#pragma once

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QHashFunctions>

#include <optional>

namespace Zarn {

// An action asked for together with opening a wallpaper's detail page.
enum class WallpaperInitialAction { saveImage, saveLivePhoto };

// What travels with a wallpaper's detail route: where it was opened from.
struct OpenWallpaperOptions {
    ZarnKit::ZarnAnalytics::ViewWallpaperFrom from;
    std::optional<WallpaperInitialAction> initialAction;

    friend bool operator==(const OpenWallpaperOptions&, const OpenWallpaperOptions&) = default;
};

inline size_t qHash(const OpenWallpaperOptions& options, size_t seed = 0)
{
    // An absent action hashes apart from both present ones.
    const int action = options.initialAction ? int(*options.initialAction) + 1 : 0;
    return qHashMulti(seed, ZarnKit::qHash(options.from), action);
}

}  // namespace Zarn
