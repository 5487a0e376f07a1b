/*
 * Converts a favourite from the server's list to and from JSON, its wallpaper being an object of
 * its own under the "wallpaper" key. Each pair of fromJson and toJson must use the same key texts,
 * or what one writes the other will not find. Only the live photo video may be absent; the other
 * keys are read as required.
 */
#include "ZarnRemoteFavorite.h"

namespace ZarnKit {

ZarnRemoteFavoriteWallpaper ZarnRemoteFavoriteWallpaper::fromJson(const Platform::Json::Reader& reader)
{
    // The initialisers follow the order in which the header declares the fields, as C++ demands of
    // designated ones, so a field moved there has to move here too.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
            .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo"))};
}

QJsonObject ZarnRemoteFavoriteWallpaper::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
        .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
        .object();
}

ZarnRemoteFavorite ZarnRemoteFavorite::fromJson(const Platform::Json::Reader& reader)
{
    return {.wallpaper = reader.required<ZarnRemoteFavoriteWallpaper>(QStringLiteral("wallpaper")),
            .isDeleted = reader.required<bool>(QStringLiteral("isDeleted")),
            .createdAt = reader.required<Platform::Timestamp>(QStringLiteral("createdAt")),
            .updatedAt = reader.required<Platform::Timestamp>(QStringLiteral("updatedAt"))};
}

QJsonObject ZarnRemoteFavorite::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("wallpaper"), wallpaper)
        .set(QStringLiteral("isDeleted"), isDeleted)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

}  // namespace ZarnKit
