/*
 * Defines the catalogue's wallpaper record, with JSON conversion, equality and a hash. Author and
 * search metadata are optional nested records.
 */
#pragma once

#include "ZarnAuthor.h"
#include "ZarnWallpaperAsset.h"
#include "ZarnWallpaperSearchMetadata.h"

#include "Platform/Json.h"

#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// A wallpaper of the catalogue: a random one or a given one.
struct ZarnWallpaper {
    qint64 id = 0;
    QString imageUrl;
    std::optional<QString> deviceImageUrl;
    QString mediumThumbnail;
    QString smallThumbnail;
    std::optional<ZarnAuthor> author;
    std::optional<QString> livePhotoVideo;
    std::optional<QString> identifier;
    // Compared and hashed too, so the same wallpaper with and without metadata counts as two
    // different values.
    std::optional<ZarnWallpaperSearchMetadata> meta;

    static ZarnWallpaper fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnWallpaper&, const ZarnWallpaper&) = default;
};

size_t qHash(const ZarnWallpaper& wallpaper, size_t seed = 0);

// Checked at compile time, so a renamed image field fails here and not deep inside a template.
static_assert(ZarnWallpaperAsset<ZarnWallpaper>);

}  // namespace ZarnPublicAPI
