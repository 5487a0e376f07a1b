/*
 * Converts the options and their rectangle to and from JSON. Reading and writing spell the same
 * keys separately, so a key renamed on one side must be renamed on the other or saved options no
 * longer read back.
 */
#include "GetWallpaperIntentOptions.h"

namespace ZarnKit {

// Each number is read as required; the struct's zeros do not stand in for a missing key.
GetWallpaperIntentRect GetWallpaperIntentRect::fromJson(const Platform::Json::Reader& reader)
{
    return {
        .x = reader.required<qint64>(QStringLiteral("x")),
        .y = reader.required<qint64>(QStringLiteral("y")),
        .w = reader.required<qint64>(QStringLiteral("w")),
        .h = reader.required<qint64>(QStringLiteral("h")),
    };
}

QJsonObject GetWallpaperIntentRect::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("x"), x)
        .set(QStringLiteral("y"), y)
        .set(QStringLiteral("w"), w)
        .set(QStringLiteral("h"), h)
        .object();
}

// Only id and rect may be absent; blur and placement are read as required.
GetWallpaperIntentOptions GetWallpaperIntentOptions::fromJson(const Platform::Json::Reader& reader)
{
    return {
        .id = reader.optional<QString>(QStringLiteral("id")),
        .blur = reader.required<QString>(QStringLiteral("blur")),
        .rect = reader.optional<GetWallpaperIntentRect>(QStringLiteral("rect")),
        .placement = reader.required<QString>(QStringLiteral("placement")),
    };
}

QJsonObject GetWallpaperIntentOptions::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("blur"), blur)
        .set(QStringLiteral("rect"), rect)
        .set(QStringLiteral("placement"), placement)
        .object();
}

}  // namespace ZarnKit
