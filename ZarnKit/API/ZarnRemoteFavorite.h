#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// The wallpaper of a favourite in the server's list.
struct ZarnRemoteFavoriteWallpaper {
    qint64 id = 0;
    QString mediumThumbnail;
    std::optional<QString> livePhotoVideo;

    static ZarnRemoteFavoriteWallpaper fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnRemoteFavoriteWallpaper&, const ZarnRemoteFavoriteWallpaper&) = default;
};

// One favourite of the signed-in user as the server keeps it; a removed one
// stays in the list with `isDeleted`.
struct ZarnRemoteFavorite {
    ZarnRemoteFavoriteWallpaper wallpaper;
    bool isDeleted = false;
    Platform::Timestamp createdAt;
    Platform::Timestamp updatedAt;

    static ZarnRemoteFavorite fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnRemoteFavorite&, const ZarnRemoteFavorite&) = default;
};

}  // namespace ZarnKit
