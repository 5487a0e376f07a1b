/*
 * Reads, writes and hashes the descriptive data of a wallpaper, and merges its tags and
 * collections into one list of themes. All five fields are optional, and the merge treats an
 * absent list like an empty one.
 */
#include "ZarnWallpaperSearchMetadata.h"

#include "Platform/HashCombine.h"

#include <QLocale>
#include <QSet>

namespace ZarnPublicAPI {

QList<QString> ZarnWallpaperSearchMetadata::themes() const
{
    QList<QString> result;
    QSet<QString> seen;
    // The default locale decides what counts as a repeat: under Turkish rules "I" lowers to a
    // dotless "ı", so "INK" and "ink" can stay apart.
    const QLocale locale;
    // Both calls share `seen` and `result`, so a collection that repeats a tag is dropped. Tags "
    // Sky" and "sky" with collections "SKY" and "Sea" give " Sky" and "Sea".
    const auto take = [&](const std::optional<QList<QString>>& entries) {
        if (!entries) return;
        for (const QString& entry : *entries) {
            const QString trimmed = entry.trimmed();
            if (trimmed.isEmpty()) continue;
            const QString key = locale.toLower(trimmed);
            if (seen.contains(key)) continue;
            seen.insert(key);
            // The entry goes in untrimmed; the trimmed, lower-cased key serves the comparison
            // only.
            result.push_back(entry);
        }
    };
    take(tags);
    take(collections);
    return result;
}

ZarnWallpaperSearchMetadata ZarnWallpaperSearchMetadata::fromJson(const Platform::Json::Reader& reader)
{
    return {
        .authorId = reader.optional<qint64>(QStringLiteral("authorId")),
        .authorName = reader.optional<QString>(QStringLiteral("authorName")),
        .description = reader.optional<QString>(QStringLiteral("description")),
        .tags = reader.optional<QList<QString>>(QStringLiteral("tags")),
        .collections = reader.optional<QList<QString>>(QStringLiteral("collections")),
    };
}

QJsonObject ZarnWallpaperSearchMetadata::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("authorId"), authorId)
        .set(QStringLiteral("authorName"), authorName)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("tags"), tags)
        .set(QStringLiteral("collections"), collections)
        .object();
}

size_t qHash(const ZarnWallpaperSearchMetadata& metadata, size_t seed)
{
    // Each of the five fields may be absent, so the chain starts from the caller's seed directly.
    seed = Platform::HashCombine::optional(seed, metadata.authorId);
    seed = Platform::HashCombine::optional(seed, metadata.authorName);
    seed = Platform::HashCombine::optional(seed, metadata.description);
    seed = Platform::HashCombine::optional(seed, metadata.tags);
    return Platform::HashCombine::optional(seed, metadata.collections);
}

}  // namespace ZarnPublicAPI
