#pragma once

#include "ZarnKit/API/ZarnCollection.h"

#include <QString>

#include <concepts>
#include <optional>

namespace Zarn {

// What a thumbnail grid shows of one wallpaper item.
struct CollectionDetailThumbnail {
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideoURL;
    std::optional<QString> identifier;

    friend bool operator==(const CollectionDetailThumbnail&, const CollectionDetailThumbnail&) = default;
};

// A collection's wallpaper (declared before the concept, which finds it by
// ordinary look-up: the record lives in another namespace); its live-photo video serves as the video address.
inline CollectionDetailThumbnail collectionDetailThumbnail(const ZarnKit::ZarnCollectionWallpaper& wallpaper)
{
    return {wallpaper.mediumThumbnail, wallpaper.livePhotoVideo, wallpaper.identifier};
}

// A wallpaper item of a thumbnail grid: an `id` and the three texts of its
// thumbnail, handed out by an overload of collectionDetailThumbnail().
template <typename T>
concept CollectionDetailWallpaperType = requires(const T& item) {
    { item.id } -> std::convertible_to<qint64>;
    { collectionDetailThumbnail(item) } -> std::same_as<CollectionDetailThumbnail>;
};

}  // namespace Zarn
