/*
 * Converts pages of collection cards between JSON and value types, and hashes both. Encoding
 * writes the same keys that decoding reads. The hashes cover the fields that the defaulted
 * equality compares, so a new field needs a place in decoding, encoding and hash alike.
 */
#include "CollectionListResponse.h"

#include "Platform/HashCombine.h"

namespace ZarnKit {

std::optional<QString> CollectionListItem::thumbnail(qsizetype index) const
{
    // With two previews, index 2 is not below the size of 2 and gives none. Only the upper end is
    // checked, so callers must pass zero or more.
    if (index >= previewWallpapers.size()) return std::nullopt;
    return previewWallpapers.at(index).mediumThumbnail;
}

CollectionListItem CollectionListItem::fromJson(const Platform::Json::Reader& reader)
{
    // Braced initializers run from top to bottom, so the keys are read in this order, which must
    // also be the fields' declaration order. Only the author may be missing.
    return {.id = reader.required<QString>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .totalWallpapersCount = reader.required<qint64>(QStringLiteral("totalWallpapersCount")),
            .previewWallpapers = reader.required<QList<CollectionPreviewWallpaper>>(QStringLiteral("previewWallpapers")),
            .style = reader.required<ExploreCollectionStyle>(QStringLiteral("style")),
            .author = reader.optional<ZarnPublicAPI::ZarnAuthor>(QStringLiteral("author"))};
}

QJsonObject CollectionListItem::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("totalWallpapersCount"), totalWallpapersCount)
        .set(QStringLiteral("previewWallpapers"), previewWallpapers)
        .set(QStringLiteral("style"), style)
        .set(QStringLiteral("author"), author)
        .object();
}

CollectionListResponse CollectionListResponse::fromJson(const Platform::Json::Reader& reader)
{
    return {.collections = reader.required<QList<CollectionListItem>>(QStringLiteral("collections")),
            .hasMore = reader.required<bool>(QStringLiteral("hasMore"))};
}

QJsonObject CollectionListResponse::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("collections"), collections)
        .set(QStringLiteral("hasMore"), hasMore)
        .object();
}

size_t qHash(const CollectionListItem& item, size_t seed)
{
    using namespace Platform::HashCombine;
    // Each step takes the previous result as its seed, so the final value depends on all six
    // fields.
    seed = value(seed, item.id);
    seed = value(seed, item.name);
    seed = value(seed, item.totalWallpapersCount);
    seed = list(seed, item.previewWallpapers);
    seed = value(seed, item.style);
    return optional(seed, item.author);
}

size_t qHash(const CollectionListResponse& response, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = list(seed, response.collections);
    return value(seed, response.hasMore);
}

}  // namespace ZarnKit
