#pragma once

#include "Platform/Json.h"

#include <QString>

namespace ZarnPublicAPI {

// Facts about the asking device, carried in every bearer token.
struct ZarnRequestMetadata {
    QString lang;
    QString build;
    QString region;
    QString osVersion;
    QString timezone;
    QString deviceSize;

    static ZarnRequestMetadata fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ZarnRequestMetadata&, const ZarnRequestMetadata&) = default;
};

}  // namespace ZarnPublicAPI
