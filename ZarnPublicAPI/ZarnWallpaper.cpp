/*
 * Converts a catalogue wallpaper to and from JSON and computes its hash. The author and the search
 * metadata are nested records, read and written as part of the same object. A field added to the
 * struct needs a line in each of the three functions.
 */
#include "ZarnWallpaper.h"

#include "Platform/HashCombine.h"

namespace ZarnPublicAPI {

ZarnWallpaper ZarnWallpaper::fromJson(const Platform::Json::Reader& reader)
{
    // The initialisers keep the declaration order of the struct, which C++ requires. The id, the
    // main image and two thumbnails are demanded; the remaining five fields may be absent.
    return {
        .id = reader.required<qint64>(QStringLiteral("id")),
        .imageUrl = reader.required<QString>(QStringLiteral("imageUrl")),
        .deviceImageUrl = reader.optional<QString>(QStringLiteral("deviceImageUrl")),
        .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
        .smallThumbnail = reader.required<QString>(QStringLiteral("smallThumbnail")),
        .author = reader.optional<ZarnAuthor>(QStringLiteral("author")),
        .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo")),
        .identifier = reader.optional<QString>(QStringLiteral("identifier")),
        .meta = reader.optional<ZarnWallpaperSearchMetadata>(QStringLiteral("meta")),
    };
}

QJsonObject ZarnWallpaper::toJson() const
{
    // The keys mirror those of fromJson(), so a record written here can be read back by it.
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("imageUrl"), imageUrl)
        .set(QStringLiteral("deviceImageUrl"), deviceImageUrl)
        .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
        .set(QStringLiteral("smallThumbnail"), smallThumbnail)
        .set(QStringLiteral("author"), author)
        .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("meta"), meta)
        .object();
}

size_t qHash(const ZarnWallpaper& wallpaper, size_t seed)
{
    // Covers the fields that have a value in any record; the optional ones are chained on
    // afterwards, each seeded with the result so far.
    seed = qHashMulti(seed, wallpaper.id, wallpaper.imageUrl, wallpaper.mediumThumbnail, wallpaper.smallThumbnail);
    seed = Platform::HashCombine::optional(seed, wallpaper.deviceImageUrl);
    seed = Platform::HashCombine::optional(seed, wallpaper.author);
    seed = Platform::HashCombine::optional(seed, wallpaper.livePhotoVideo);
    seed = Platform::HashCombine::optional(seed, wallpaper.identifier);
    // With the metadata the hash has taken in all nine fields that equality compares.
    return Platform::HashCombine::optional(seed, wallpaper.meta);
}

}  // namespace ZarnPublicAPI
