#pragma once

#include "ZarnPublicAPI/ZarnWallpaperSearchMetadata.h"

#include "Platform/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// One wallpaper that matched a search.
struct ZarnWallpaperSearchItem {
    qint64 id = 0;
    std::optional<ZarnPublicAPI::ZarnWallpaperSearchMetadata> meta;
    QString mediumThumbnail;
    std::optional<QString> deviceImageUrl;
    std::optional<QString> livePhotoVideo;
    std::optional<QString> identifier;

    static ZarnWallpaperSearchItem fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnWallpaperSearchItem&, const ZarnWallpaperSearchItem&) = default;
};

// One page of search results. The mode texts and `degraded` are kept as the
// server sent them; nothing here acts on them.
struct ZarnWallpaperSearchResponse {
    qint64 total = 0;
    qint64 page = 0;
    qint64 pageSize = 0;
    QList<ZarnWallpaperSearchItem> items;
    std::optional<QString> mode;
    std::optional<QString> effectiveMode;
    std::optional<bool> degraded;

    static ZarnWallpaperSearchResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnWallpaperSearchResponse&, const ZarnWallpaperSearchResponse&) = default;
};

size_t qHash(const ZarnWallpaperSearchItem& item, size_t seed = 0);
size_t qHash(const ZarnWallpaperSearchResponse& response, size_t seed = 0);

}  // namespace ZarnKit
