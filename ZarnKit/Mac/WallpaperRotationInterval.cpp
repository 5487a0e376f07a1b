/*
 * Holds the list of rotation intervals, the lookup from a number of hours to an interval, the
 * titles and the reading from JSON. The list carries the rest: the codec reads a number and hands
 * it to fromRawValue, which accepts just what allCases returns.
 */
#include "WallpaperRotationInterval.h"

#include <QCoreApplication>

namespace ZarnKit {

// Searches the list instead of casting, since a cast would turn any number into an interval. So 24
// gives daily, while 2 matches nothing and gives nullopt.
template <>
std::optional<WallpaperRotationInterval> fromRawValue<WallpaperRotationInterval>(qint64 raw)
{
    for (WallpaperRotationInterval interval : WallpaperRotationIntervals::allCases()) {
        if (toRawValue(interval) == raw) return interval;
    }
    return std::nullopt;
}

// An interval missing here is refused by fromRawValue, even when the enum has it.
QList<WallpaperRotationInterval> WallpaperRotationIntervals::allCases()
{
    using enum WallpaperRotationInterval;
    return {oneHour, threeHours, sixHours, twelveHours, daily};
}

QString title(WallpaperRotationInterval interval)
{
    switch (interval) {
    case WallpaperRotationInterval::oneHour:
        //: Automatic change interval
        return QCoreApplication::translate("WallpaperRotationInterval", "Every Hour");
    case WallpaperRotationInterval::threeHours:
        //: Automatic change interval
        return QCoreApplication::translate("WallpaperRotationInterval", "Every 3 Hours");
    case WallpaperRotationInterval::sixHours:
        //: Automatic change interval
        return QCoreApplication::translate("WallpaperRotationInterval", "Every 6 Hours");
    case WallpaperRotationInterval::twelveHours:
        //: Automatic change interval
        return QCoreApplication::translate("WallpaperRotationInterval", "Every 12 Hours");
    case WallpaperRotationInterval::daily:
        //: Automatic change interval
        return QCoreApplication::translate("WallpaperRotationInterval", "Daily");
    }
    // Reached just for a value that is no enumerator, such as one made by a cast.
    return {};
}

}  // namespace ZarnKit

ZarnKit::WallpaperRotationInterval Platform::Json::Codec<ZarnKit::WallpaperRotationInterval>::read(const QJsonValue& value,
                                                                                                  const QString& path)
{
    const qint64 raw = Codec<qint64>::read(value, path);
    if (const auto interval = ZarnKit::fromRawValue<ZarnKit::WallpaperRotationInterval>(raw)) return *interval;
    // A 5 is a valid number but no interval, so it ends here with "invalid raw value 5" and the
    // path of the value.
    throw DecodingError(path, QStringLiteral("invalid raw value %1").arg(raw));
}
