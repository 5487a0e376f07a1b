#pragma once

#include "ZarnKit/Favorites/ZarnFavorite.h"

#include <QList>
#include <QString>

#include <optional>

namespace Zarn {

// One thumbnail of the favourites grid, known by its wallpaper id.
struct FavoriteWallpaper {
    qint64 id = 0;
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideoURL;
    std::optional<QString> identifier;

    static FavoriteWallpaper from(const ZarnKit::SchemaV1::ZarnFavorite& favorite);

    friend bool operator==(const FavoriteWallpaper&, const FavoriteWallpaper&) = default;
};

// The most favourites the grid shows.
inline constexpr qsizetype kMaximumFavoriteWallpapers = 500;

// The grid's items for the stored rows, in their order: tombstones skipped,
// then at most the first 500.
QList<FavoriteWallpaper> favoriteWallpapers(const QList<ZarnKit::SchemaV1::ZarnFavorite>& favorites);

}  // namespace Zarn
