#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// What one favourite of the server's list takes in JSON at most, the comma
// after it included: the keys, an id, two dates and two addresses of some 250
// bytes each. (The local catalogue server writes about 190.)
inline constexpr qint64 kMaximumRemoteFavoriteJSONSize = 640;
// The longest list that one pull of every favourite is sized for.
inline constexpr qint64 kMaximumPulledFavorites = 200'000;
// The body of a pull: that list with every favourite at its bound, with room
// to spare (about 123 MiB). Far above the limit of the other JSON answers.
inline constexpr qint64 kMaximumFavoritesPullBodySize =
    kMaximumRemoteFavoriteJSONSize * kMaximumPulledFavorites + 1024 * 1024;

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
