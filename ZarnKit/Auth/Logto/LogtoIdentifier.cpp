/*
 * Reads and writes an identifier as an object with the two required keys "type" and "value", the
 * type passing through its raw text.
 */
#include "LogtoIdentifier.h"

namespace ZarnKit {

LogtoIdentifier LogtoIdentifier::fromJson(const Platform::Json::Reader& reader)
{
    return {reader.required<LogtoIdentifierType>(QStringLiteral("type")),
            reader.required<QString>(QStringLiteral("value"))};
}

QJsonObject LogtoIdentifier::toJson() const
{
    return Platform::Json::Writer().set(QStringLiteral("type"), type).set(QStringLiteral("value"), value).object();
}

}  // namespace ZarnKit
