/*
 * Lists the wallpaper sources and gives their translated titles; a source added to the raw value
 * table joins the list by itself but needs its own case in title.
 */
#include "WallpaperSource.h"

#include <QCoreApplication>

namespace ZarnKit {

QList<WallpaperSource> WallpaperSources::allCases()
{
    const auto cases = kWallpaperSourceRawValues.allCases();
    return QList<WallpaperSource>(cases.begin(), cases.end());
}

QString title(WallpaperSource source)
{
    switch (source) {
    case WallpaperSource::today:
        //: Wallpaper source: today's wallpaper
        return QCoreApplication::translate("WallpaperSource", "Today");
    case WallpaperSource::random:
        //: Wallpaper source: a random wallpaper
        return QCoreApplication::translate("WallpaperSource", "Random");
    }
    return {};
}

}  // namespace ZarnKit
