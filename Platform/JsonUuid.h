#pragma once

#include "Platform/Json.h"

#include <QUuid>

namespace Platform::Json {

// UUIDs as their 8-4-4-4-12 text: written in upper case, read in either case,
// without braces.
template <>
struct Codec<QUuid> {
    static QUuid read(const QJsonValue& value, const QString& path);
    static QJsonValue write(const QUuid& value);
};

}  // namespace Platform::Json
