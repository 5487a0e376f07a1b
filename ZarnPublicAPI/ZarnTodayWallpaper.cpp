/*
 * Converts today's wallpaper between its JSON object and the struct, and hashes it. Reading and
 * writing use the same key names, so a key renamed in one has to be renamed in the other. The hash
 * covers the same fields as the defaulted equality.
 */
#include "ZarnTodayWallpaper.h"

#include "Platform/HashCombine.h"

namespace ZarnPublicAPI {

ZarnTodayWallpaper ZarnTodayWallpaper::fromJson(const Platform::Json::Reader& reader)
{
    // Designated initialisers must follow the struct's declaration order, so a field moved in the
    // header has to move here too. Which fields may be absent is decided here: each optional<>
    // read fills a std::optional member.
    return {
        .id = reader.required<qint64>(QStringLiteral("id")),
        .imageUrl = reader.required<QString>(QStringLiteral("imageUrl")),
        .deviceImageUrl = reader.optional<QString>(QStringLiteral("deviceImageUrl")),
        .largeThumbnail = reader.required<QString>(QStringLiteral("largeThumbnail")),
        .mediumThumbnail = reader.required<QString>(QStringLiteral("mediumThumbnail")),
        .smallThumbnail = reader.required<QString>(QStringLiteral("smallThumbnail")),
        .livePhotoVideo = reader.optional<QString>(QStringLiteral("livePhotoVideo")),
        .identifier = reader.optional<QString>(QStringLiteral("identifier")),
        .issueId = reader.optional<qint64>(QStringLiteral("issueId")),
        .issueIndex = reader.optional<qint64>(QStringLiteral("issueIndex")),
        .date = reader.required<QString>(QStringLiteral("date")),
        .author = reader.optional<ZarnAuthor>(QStringLiteral("author")),
    };
}

QJsonObject ZarnTodayWallpaper::toJson() const
{
    // Optional members are handed to the writer as they are, without a check for an empty one
    // here.
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("imageUrl"), imageUrl)
        .set(QStringLiteral("deviceImageUrl"), deviceImageUrl)
        .set(QStringLiteral("largeThumbnail"), largeThumbnail)
        .set(QStringLiteral("mediumThumbnail"), mediumThumbnail)
        .set(QStringLiteral("smallThumbnail"), smallThumbnail)
        .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("issueId"), issueId)
        .set(QStringLiteral("issueIndex"), issueIndex)
        .set(QStringLiteral("date"), date)
        .set(QStringLiteral("author"), author)
        .object();
}

size_t qHash(const ZarnTodayWallpaper& wallpaper, size_t seed)
{
    // The plain fields go first, in one call; its result seeds the optional fields below.
    seed = qHashMulti(seed, wallpaper.id, wallpaper.imageUrl, wallpaper.largeThumbnail, wallpaper.mediumThumbnail,
                      wallpaper.smallThumbnail, wallpaper.date);
    // Each step feeds its result into the next, so the order of these lines is part of the hash
    // value. Equal records must hash alike: a field taken out of operator== has to leave this
    // function as well.
    seed = Platform::HashCombine::optional(seed, wallpaper.deviceImageUrl);
    seed = Platform::HashCombine::optional(seed, wallpaper.livePhotoVideo);
    seed = Platform::HashCombine::optional(seed, wallpaper.identifier);
    seed = Platform::HashCombine::optional(seed, wallpaper.issueId);
    seed = Platform::HashCombine::optional(seed, wallpaper.issueIndex);
    return Platform::HashCombine::optional(seed, wallpaper.author);
}

}  // namespace ZarnPublicAPI
