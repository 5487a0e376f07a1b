#pragma once

#include "Platform/HashCombine.h"
#include "Platform/Json.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// A wallpaper as a list of thumbnails shows it. Several lists of the newer API
// send this shape; `Kind` keeps each list's records a type of their own, so
// that one list's item is never taken for, or compared with, another's.
template <typename Kind>
struct ThumbnailWallpaper {
    qint64 id = 0;
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideo;
    std::optional<QString> identifier;

    static ThumbnailWallpaper fromJson(const Platform::Json::Reader& reader)
    {
        return {.id = reader.required<qint64>(QStringLiteral("id")),
                .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
                .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo")),
                .identifier = reader.optional<QString>(QStringLiteral("identifier"))};
    }

    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("id"), id)
            .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
            .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
            .set(QStringLiteral("identifier"), identifier)
            .object();
    }

    friend bool operator==(const ThumbnailWallpaper&, const ThumbnailWallpaper&) = default;
};

template <typename Kind>
size_t qHash(const ThumbnailWallpaper<Kind>& wallpaper, size_t seed = 0)
{
    using namespace Platform::HashCombine;
    seed = value(seed, wallpaper.id);
    seed = value(seed, wallpaper.mediumThumbnail);
    seed = optional(seed, wallpaper.livePhotoVideo);
    return optional(seed, wallpaper.identifier);
}

// A preview wallpaper of a card (a collection's, a tag's): the same without
// the identifier.
template <typename Kind>
struct PreviewWallpaper {
    qint64 id = 0;
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideo;

    static PreviewWallpaper fromJson(const Platform::Json::Reader& reader)
    {
        return {.id = reader.required<qint64>(QStringLiteral("id")),
                .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
                .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo"))};
    }

    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .set(QStringLiteral("id"), id)
            .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
            .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
            .object();
    }

    friend bool operator==(const PreviewWallpaper&, const PreviewWallpaper&) = default;
};

template <typename Kind>
size_t qHash(const PreviewWallpaper<Kind>& wallpaper, size_t seed = 0)
{
    using namespace Platform::HashCombine;
    seed = value(seed, wallpaper.id);
    seed = value(seed, wallpaper.mediumThumbnail);
    return optional(seed, wallpaper.livePhotoVideo);
}

}  // namespace ZarnKit
