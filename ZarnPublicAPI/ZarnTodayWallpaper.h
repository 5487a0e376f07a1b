/*
 * Defines the record for today's wallpaper, with JSON conversion, equality and a hash. It differs
 * from the catalogue record by its large thumbnail, issue fields and date.
 */
#pragma once

#include "ZarnAuthor.h"
#include "ZarnWallpaperAsset.h"

#include "Platform/Json.h"

#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// Today's wallpaper. `date` is the service's text, never parsed.
struct ZarnTodayWallpaper {
    qint64 id = 0;
    QString imageUrl;
    std::optional<QString> deviceImageUrl;
    QString largeThumbnail;
    QString mediumThumbnail;
    QString smallThumbnail;
    std::optional<QString> livePhotoVideo;
    std::optional<QString> identifier;
    std::optional<qint64> issueId;
    std::optional<qint64> issueIndex;
    QString date;
    std::optional<ZarnAuthor> author;

    static ZarnTodayWallpaper fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // Takes in a new field by itself, whereas fromJson(), toJson() and qHash() have to be extended
    // by hand.
    friend bool operator==(const ZarnTodayWallpaper&, const ZarnTodayWallpaper&) = default;
};

size_t qHash(const ZarnTodayWallpaper& wallpaper, size_t seed = 0);

// Stops the build if a change to the id or image fields breaks the engine's requirements.
static_assert(ZarnWallpaperAsset<ZarnTodayWallpaper>);

}  // namespace ZarnPublicAPI
