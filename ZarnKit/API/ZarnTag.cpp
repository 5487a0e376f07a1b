/*
 * Converts tags and pages of tags to and from JSON, and hashes both so that they can serve as keys
 * in Qt's hash containers. A page holds its tags as a list, and each tag holds its preview
 * wallpapers the same way. The hashes cover the fields that the defaulted equality compares, and
 * must not take in anything that equality ignores.
 */
#include "ZarnTag.h"

#include "Platform/HashCombine.h"

namespace ZarnKit {

ZarnTag ZarnTag::fromJson(const Platform::Json::Reader& reader)
{
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .smallThumbnail = reader.required<QString>(QStringLiteral("smallThumbnail")),
            .previewWallpapers = reader.required<QList<ZarnTagPreviewWallpaper>>(QStringLiteral("previewWallpapers"))};
}

QJsonObject ZarnTag::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("smallThumbnail"), smallThumbnail)
        .set(QStringLiteral("previewWallpapers"), previewWallpapers)
        .object();
}

ZarnTagResponse ZarnTagResponse::fromJson(const Platform::Json::Reader& reader)
{
    // The page has no number or total of its own, so hasMore is all it tells about further pages.
    return {.tags = reader.required<QList<ZarnTag>>(QStringLiteral("tags")),
            .hasMore = reader.required<bool>(QStringLiteral("hasMore"))};
}

QJsonObject ZarnTagResponse::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("tags"), tags).set(QStringLiteral("hasMore"), hasMore).object();
}

size_t qHash(const ZarnTag& tag, size_t seed)
{
    using namespace Platform::HashCombine;
    // Each result becomes the seed of the next step, which is how all four fields reach the
    // returned hash.
    seed = value(seed, tag.id);
    seed = value(seed, tag.name);
    seed = value(seed, tag.smallThumbnail);
    return list(seed, tag.previewWallpapers);
}

size_t qHash(const ZarnTagResponse& response, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = list(seed, response.tags);
    return value(seed, response.hasMore);
}

}  // namespace ZarnKit
