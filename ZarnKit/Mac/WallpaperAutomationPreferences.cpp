/*
 * Converts the automation choices to a JSON object and back, one key per field. Both functions
 * must spell each key alike, since reading requires every key that writing sets.
 */
#include "WallpaperAutomationPreferences.h"

namespace ZarnKit {

WallpaperAutomationPreferences WallpaperAutomationPreferences::fromJson(const Platform::Json::Reader& reader)
{
    return WallpaperAutomationPreferences(reader.required<bool>(QStringLiteral("isEnabled")),
                                          reader.required<WallpaperSource>(QStringLiteral("source")),
                                          reader.required<WallpaperRotationInterval>(QStringLiteral("interval")),
                                          reader.required<DisplayTarget>(QStringLiteral("displayTarget")));
}

QJsonObject WallpaperAutomationPreferences::toJson() const
{
    // Renaming a key makes records stored earlier fail to decode, and the coordinator then starts
    // from its defaults.
    return Platform::Json::Writer()
        .set(QStringLiteral("isEnabled"), isEnabled)
        .set(QStringLiteral("source"), source)
        .set(QStringLiteral("interval"), interval)
        .set(QStringLiteral("displayTarget"), displayTarget)
        .object();
}

}  // namespace ZarnKit
