#pragma once

#include "Platform/Json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnPublicAPI {

// The artist behind a wallpaper.
struct ZarnAuthor {
    qint64 id = 0;
    QString name;
    std::optional<QString> avatar;
    std::optional<QString> website;
    bool showName = false;

    // `avatar` as a URL; absent when it is absent or does not parse.
    std::optional<QUrl> avatarURL() const;

    static ZarnAuthor fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnAuthor&, const ZarnAuthor&) = default;
};

size_t qHash(const ZarnAuthor& author, size_t seed = 0);

}  // namespace ZarnPublicAPI
