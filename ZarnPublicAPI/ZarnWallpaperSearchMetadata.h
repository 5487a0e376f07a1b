#pragma once

#include "Platform/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnPublicAPI {

// Descriptive data that comes with a wallpaper from search-like lists.
struct ZarnWallpaperSearchMetadata {
    std::optional<qint64> authorId;
    std::optional<QString> authorName;
    std::optional<QString> description;
    std::optional<QList<QString>> tags;
    std::optional<QList<QString>> collections;

    // Tags, then collections, without blank entries and without repeats
    // (compared trimmed and lower-cased); entries keep their own form.
    QList<QString> themes() const;

    static ZarnWallpaperSearchMetadata fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnWallpaperSearchMetadata&, const ZarnWallpaperSearchMetadata&) = default;
};

size_t qHash(const ZarnWallpaperSearchMetadata& metadata, size_t seed = 0);

}  // namespace ZarnPublicAPI
