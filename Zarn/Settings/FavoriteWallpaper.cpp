/*
 * Turns stored favourites into grid items, copying the id and medium thumbnail and leaving the two
 * optional fields absent.
 */
#include "FavoriteWallpaper.h"

namespace Zarn {

FavoriteWallpaper FavoriteWallpaper::from(const ZarnKit::SchemaV1::ZarnFavorite& favorite)
{
    return {.id = favorite.wallpaperId,
            .mediumThumbnail = favorite.wallpaperMediumThumbnail,
            .livePhotoVideoURL = std::nullopt,
            .identifier = std::nullopt};
}

QList<FavoriteWallpaper> favoriteWallpapers(const QList<ZarnKit::SchemaV1::ZarnFavorite>& favorites)
{
    QList<FavoriteWallpaper> wallpapers;
    for (const auto& favorite : favorites) {
        // Skipped before the limit is checked, so 3 deleted among 503 rows still leave 500.
        if (favorite.isSoftDeleted) continue;
        if (wallpapers.size() == kMaximumFavoriteWallpapers) break;
        wallpapers.push_back(FavoriteWallpaper::from(favorite));
    }
    return wallpapers;
}

}  // namespace Zarn
