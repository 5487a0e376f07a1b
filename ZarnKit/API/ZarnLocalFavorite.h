#pragma once

#include "ZarnRemoteFavorite.h"

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace ZarnKit {

// One favourite as the application uploads it, removals (tombstones) included.
struct ZarnLocalFavorite {
    qint64 id = 0;  // the wallpaper's; "wallpaperId" on the wire
    bool isDeleted = false;
    Platform::Timestamp createdAt;
    Platform::Timestamp updatedAt;

    // Every key required; dates in the form in force.
    static ZarnLocalFavorite fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // The upload body: one JSON array of objects with the keys in the order
    // "wallpaperId", "isDeleted", "createdAt", "updatedAt", dates as ISO 8601
    // in UTC with milliseconds.
    static QByteArray encodeList(const QList<ZarnLocalFavorite>& favorites);

    friend bool operator==(const ZarnLocalFavorite&, const ZarnLocalFavorite&) = default;
};

size_t qHash(const ZarnLocalFavorite& favorite, size_t seed = 0);

// The result of a pull: the server's favourites in its order, and the
// server's clock at the answer (its "Date" header), absent when the answer
// had no readable one.
struct ZarnRemoteFavoritesPage {
    QList<ZarnRemoteFavorite> favorites;
    std::optional<Platform::Timestamp> serverDate;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT": English weekday and month
// abbreviations, GMT); none when the text is not one.
std::optional<Platform::Timestamp> parseHTTPDate(const QByteArray& text);

}  // namespace ZarnKit
