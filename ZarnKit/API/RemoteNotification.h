#pragma once

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// A notice the catalogue server may send inside the remote configuration.
struct RemoteNotification {
    enum class CodingKeys { id, style, url, title, subtitle, images, homeCount, moreCount, backgroundColor };
    // No key for a text that names no field.
    static std::optional<CodingKeys> codingKey(QStringView name);
    // Keys are never integers.
    static std::optional<CodingKeys> codingKey(int) { return std::nullopt; }
    static QString jsonKey(CodingKeys key);

    QString id;
    std::optional<QString> style;
    QString url;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QList<QString>> images;
    qint64 homeCount = 0;
    qint64 moreCount = 0;
    std::optional<QString> backgroundColor;

    static RemoteNotification fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    QString describe() const;

    friend bool operator==(const RemoteNotification&, const RemoteNotification&) = default;
};

size_t qHash(const RemoteNotification& notification, size_t seed = 0);

}  // namespace ZarnKit
