#pragma once

#include "WallpaperItems.h"

#include "ZarnPublicAPI/ZarnAuthor.h"

#include "Platform/Json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// One wallpaper of a collection.
using ZarnCollectionWallpaper = ThumbnailWallpaper<struct ZarnCollectionWallpaperKind>;

// A link in a collection's header; its identity in lists is its address.
struct ZarnCollectionHeaderLink {
    std::optional<QString> text;
    QString url;

    const QString& id() const { return url; }

    static ZarnCollectionHeaderLink fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnCollectionHeaderLink&, const ZarnCollectionHeaderLink&) = default;
};

// A curated, named set of catalogue wallpapers with an optional header.
struct ZarnCollection {
    QString id;
    QString name;
    std::optional<ZarnPublicAPI::ZarnAuthor> author;
    std::optional<QString> content;
    std::optional<QString> description;
    std::optional<QString> headerImage;
    std::optional<QList<ZarnCollectionHeaderLink>> headerLinks;
    QList<ZarnCollectionWallpaper> wallpapers;

    static ZarnCollection fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnCollection&, const ZarnCollection&) = default;
};

size_t qHash(const ZarnCollectionHeaderLink& link, size_t seed = 0);
size_t qHash(const ZarnCollection& collection, size_t seed = 0);

}  // namespace ZarnKit
