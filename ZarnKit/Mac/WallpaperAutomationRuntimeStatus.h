#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// Where the automatic wallpaper changes stand.
struct WallpaperAutomationRuntimeStatus {
    std::optional<Platform::Timestamp> lastSuccess;  // the last successful change, scheduled or manual
    std::optional<QString> lastFailure;              // the message of the last failed change; a success clears it
    std::optional<Platform::Timestamp> nextRun;      // when the next automatic change is due
    qint64 consecutiveFailures = 0;                  // failed scheduled changes since the last success
    bool isWaitingForScreen = false;                 // a change is held back while the screens sleep; never stored

    // Dates as seconds since 2001; absent fields are left out (a null reads as
    // absent); "consecutiveFailures" is required; "isWaitingForScreen" is
    // neither written nor read.
    static WallpaperAutomationRuntimeStatus fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const WallpaperAutomationRuntimeStatus&, const WallpaperAutomationRuntimeStatus&) = default;
};

}  // namespace ZarnKit
