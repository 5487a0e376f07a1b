/*
 * Converts wallpaper search results to and from JSON and hashes them for use as keys. A response
 * holds the paging numbers and a list of items, and hashing a response takes in its whole list, so
 * the cost grows with the page. Fields that may be absent stay optional all the way through
 * reading, writing, comparing and hashing. A new field is compared at once by the defaulted
 * equality, but has to be added by hand to both JSON functions and to the hash.
 */
#include "ZarnWallpaperSearch.h"

#include "Platform/HashCombine.h"

namespace ZarnKit {

ZarnWallpaperSearchItem ZarnWallpaperSearchItem::fromJson(const Platform::Json::Reader& reader)
{
    // Only the id and the medium thumbnail are required. A user of an item has to test the
    // metadata, the device image, the live photo video and the identifier before reading them.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .meta = reader.optional<ZarnPublicAPI::ZarnWallpaperSearchMetadata>(QStringLiteral("meta")),
            .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
            .deviceImageUrl = reader.optional<QString>(QStringLiteral("deviceImageUrl")),
            .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo")),
            .identifier = reader.optional<QString>(QStringLiteral("identifier"))};
}

QJsonObject ZarnWallpaperSearchItem::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("meta"), meta)
        .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
        .set(QStringLiteral("deviceImageUrl"), deviceImageUrl)
        .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
        .set(QStringLiteral("identifier"), identifier)
        .object();
}

ZarnWallpaperSearchResponse ZarnWallpaperSearchResponse::fromJson(const Platform::Json::Reader& reader)
{
    // The total comes from the server and is not worked out from the items: a response may say 95
    // in total while its list holds 20.
    return {.total = reader.required<qint64>(QStringLiteral("total")),
            .page = reader.required<qint64>(QStringLiteral("page")),
            .pageSize = reader.required<qint64>(QStringLiteral("pageSize")),
            .items = reader.required<QList<ZarnWallpaperSearchItem>>(QStringLiteral("items")),
            .mode = reader.optional<QString>(QStringLiteral("mode")),
            .effectiveMode = reader.optional<QString>(QStringLiteral("effectiveMode")),
            .degraded = reader.optional<bool>(QStringLiteral("degraded"))};
}

QJsonObject ZarnWallpaperSearchResponse::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("total"), total)
        .set(QStringLiteral("page"), page)
        .set(QStringLiteral("pageSize"), pageSize)
        .set(QStringLiteral("items"), items)
        .set(QStringLiteral("mode"), mode)
        .set(QStringLiteral("effectiveMode"), effectiveMode)
        .set(QStringLiteral("degraded"), degraded)
        .object();
}

size_t qHash(const ZarnWallpaperSearchItem& item, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, item.id);
    seed = optional(seed, item.meta);
    seed = value(seed, item.mediumThumbnail);
    seed = optional(seed, item.deviceImageUrl);
    seed = optional(seed, item.livePhotoVideo);
    return optional(seed, item.identifier);
}

size_t qHash(const ZarnWallpaperSearchResponse& response, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, response.total);
    seed = value(seed, response.page);
    seed = value(seed, response.pageSize);
    seed = list(seed, response.items);
    seed = optional(seed, response.mode);
    seed = optional(seed, response.effectiveMode);
    // An absent flag and a false one are unequal under the defaulted equality, so the optional
    // itself is hashed and not a false put in its place.
    return optional(seed, response.degraded);
}

}  // namespace ZarnKit
