#pragma once

#include "Platform/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZarnKit {

// A part of the picture, in pixels.
struct GetWallpaperIntentRect {
    qint64 x = 0;
    qint64 y = 0;
    qint64 w = 0;
    qint64 h = 0;

    static GetWallpaperIntentRect fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const GetWallpaperIntentRect&, const GetWallpaperIntentRect&) = default;
};

// How the shortcut wants the picture; carried through, not applied.
struct GetWallpaperIntentOptions {
    std::optional<QString> id;
    QString blur;
    std::optional<GetWallpaperIntentRect> rect;
    QString placement;

    static GetWallpaperIntentOptions fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const GetWallpaperIntentOptions&, const GetWallpaperIntentOptions&) = default;
};

}  // namespace ZarnKit
