/*
 * Reads request metadata from JSON and writes it back under the same six keys. Each is a required
 * string when reading, so a field added to one method needs its counterpart in the other to
 * survive a round trip.
 */
#include "ZarnRequestMetadata.h"

namespace ZarnPublicAPI {

ZarnRequestMetadata ZarnRequestMetadata::fromJson(const Platform::Json::Reader& reader)
{
    return {
        .lang = reader.required<QString>(QStringLiteral("lang")),
        .build = reader.required<QString>(QStringLiteral("build")),
        .region = reader.required<QString>(QStringLiteral("region")),
        .osVersion = reader.required<QString>(QStringLiteral("osVersion")),
        .timezone = reader.required<QString>(QStringLiteral("timezone")),
        .deviceSize = reader.required<QString>(QStringLiteral("deviceSize")),
    };
}

QJsonObject ZarnRequestMetadata::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("lang"), lang)
        .set(QStringLiteral("build"), build)
        .set(QStringLiteral("region"), region)
        .set(QStringLiteral("osVersion"), osVersion)
        .set(QStringLiteral("timezone"), timezone)
        .set(QStringLiteral("deviceSize"), deviceSize)
        .object();
}

}  // namespace ZarnPublicAPI
