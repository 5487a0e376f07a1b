#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"

#include <QList>
#include <QString>

namespace ZarnKit {

// Time between automatic wallpaper changes; the raw value is the number of hours.
enum class WallpaperRotationInterval { oneHour = 1, threeHours = 3, sixHours = 6, twelveHours = 12, daily = 24 };

inline qint64 toRawValue(WallpaperRotationInterval interval) { return static_cast<qint64>(interval); }

template <>
std::optional<WallpaperRotationInterval> fromRawValue<WallpaperRotationInterval>(qint64 raw);

struct WallpaperRotationIntervals {
    WallpaperRotationIntervals() = delete;
    static QList<WallpaperRotationInterval> allCases();
};

// In seconds.
inline double duration(WallpaperRotationInterval interval) { return double(toRawValue(interval)) * 3600.0; }

// Localized "Every Hour", "Every 3 Hours", … "Daily".
QString title(WallpaperRotationInterval interval);

}  // namespace ZarnKit

// Coded as the bare number of hours; any other number is refused.
template <>
struct Platform::Json::Codec<ZarnKit::WallpaperRotationInterval> {
    static ZarnKit::WallpaperRotationInterval read(const QJsonValue& value, const QString& path);
    static QJsonValue write(ZarnKit::WallpaperRotationInterval value) { return Codec<qint64>::write(ZarnKit::toRawValue(value)); }
};
