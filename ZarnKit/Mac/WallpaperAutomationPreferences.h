#pragma once

#include "DisplayTarget.h"
#include "WallpaperRotationInterval.h"
#include "WallpaperSource.h"

#include "Platform/Json.h"

namespace ZarnKit {

// What the user chose for automatic wallpaper changes.
struct WallpaperAutomationPreferences {
    WallpaperAutomationPreferences(bool isEnabled, WallpaperSource source, WallpaperRotationInterval interval,
                                   DisplayTarget displayTarget)
        : isEnabled(isEnabled), source(source), interval(interval), displayTarget(std::move(displayTarget))
    {
    }

    bool isEnabled;
    WallpaperSource source;
    WallpaperRotationInterval interval;
    DisplayTarget displayTarget;

    // {"isEnabled":true,"source":"random","interval":6,"displayTarget":{"allDisplays":{}}}.
    // Every key is required; a missing key or a bad value fails the whole record.
    static WallpaperAutomationPreferences fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const WallpaperAutomationPreferences&, const WallpaperAutomationPreferences&) = default;
};

}  // namespace ZarnKit
