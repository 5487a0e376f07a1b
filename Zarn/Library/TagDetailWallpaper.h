/*
 * Reduces a legacy wallpaper record to the values a grid cell needs and hands them on as the
 * shared layout's thumbnail.
 */
#pragma once

#include "CollectionDetailWallpaperType.h"

#include "ZarnKit/LegacyAPI/LegacyRecords.h"

namespace Zarn {

// One wallpaper of a tag's grid.
struct TagDetailWallpaper {
    qint64 id = 0;
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideoURL;
    std::optional<QString> identifier;

    static TagDetailWallpaper from(const ZarnKit::Legacy::Wallpaper& wallpaper)
    {
        // The video URL and identifier stay unset for wallpapers made here.
        return {.id = wallpaper.wallpaperID, .mediumThumbnail = wallpaper.mediumThumbnailURLString};
    }

    // Lets TagDetailState::setWallpapers() skip an unchanged list.
    friend bool operator==(const TagDetailWallpaper&, const TagDetailWallpaper&) = default;
};

inline CollectionDetailThumbnail collectionDetailThumbnail(const TagDetailWallpaper& wallpaper)
{
    return {wallpaper.mediumThumbnail, wallpaper.livePhotoVideoURL, wallpaper.identifier};
}

}  // namespace Zarn
