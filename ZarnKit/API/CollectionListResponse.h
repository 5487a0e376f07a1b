/*
 * Declares a page of the collections list and the cards on it, as plain values that are decoded
 * from JSON, compared, hashed and encoded again. A card keeps its previews in one list and hands
 * out the first three thumbnails through a shared lookup, so a short list yields none instead of
 * failing.
 */
#pragma once

#include "ExploreItems.h"
#include "WallpaperItems.h"

#include "ZarnPublicAPI/ZarnAuthor.h"

#include "Platform/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

using CollectionPreviewWallpaper = PreviewWallpaper<struct CollectionPreviewWallpaperKind>;

// One card of the collections list. Unlike the explore row's, its count is a number.
struct CollectionListItem {
    QString id;
    QString name;
    qint64 totalWallpapersCount = 0;
    QList<CollectionPreviewWallpaper> previewWallpapers;
    ExploreCollectionStyle style = ExploreCollectionStyle::fan;
    // The only field that may be missing from the JSON.
    std::optional<ZarnPublicAPI::ZarnAuthor> author;

    // The count in plain decimal digits, whatever the locale.
    QString wallpaperCount() const { return QString::number(totalWallpapersCount); }
    std::optional<QString> firstThumbnail() const { return thumbnail(0); }
    // None for a card with a single preview, since index 1 is then past the end.
    std::optional<QString> secondThumbnail() const { return thumbnail(1); }
    std::optional<QString> thirdThumbnail() const { return thumbnail(2); }
    const QList<CollectionPreviewWallpaper>& wallpapers() const { return previewWallpapers; }

    static CollectionListItem fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // Compares field by field; qHash must not use anything left out here, or equal cards could
    // hash differently.
    friend bool operator==(const CollectionListItem&, const CollectionListItem&) = default;

private:
    std::optional<QString> thumbnail(qsizetype index) const;
};

// One page of the collections list.
struct CollectionListResponse {
    QList<CollectionListItem> collections;
    bool hasMore = false;

    static CollectionListResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const CollectionListResponse&, const CollectionListResponse&) = default;
};

size_t qHash(const CollectionListItem& item, size_t seed = 0);
size_t qHash(const CollectionListResponse& response, size_t seed = 0);

}  // namespace ZarnKit
