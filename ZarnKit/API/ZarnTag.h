#pragma once

#include "WallpaperItems.h"

#include "Platform/Json.h"

#include <QList>
#include <QString>

namespace ZarnKit {

using ZarnTagPreviewWallpaper = PreviewWallpaper<struct ZarnTagPreviewWallpaperKind>;

// A tag of the newer API (the legacy API's `Tag` is another record).
struct ZarnTag {
    qint64 id = 0;
    QString name;
    QString smallThumbnail;
    QList<ZarnTagPreviewWallpaper> previewWallpapers;

    static ZarnTag fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnTag&, const ZarnTag&) = default;
};

// One page of tags.
struct ZarnTagResponse {
    QList<ZarnTag> tags;
    bool hasMore = false;

    static ZarnTagResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnTagResponse&, const ZarnTagResponse&) = default;
};

size_t qHash(const ZarnTag& tag, size_t seed = 0);
size_t qHash(const ZarnTagResponse& response, size_t seed = 0);

}  // namespace ZarnKit
