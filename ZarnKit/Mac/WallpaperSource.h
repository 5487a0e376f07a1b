/*
 * Defines the wallpaper sources and their text form, with one raw value table behind toRaw,
 * fromRaw, the JSON codec and the list of all cases.
 */
#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QList>
#include <QString>

namespace ZarnKit {

// Where a wallpaper is taken from.
enum class WallpaperSource { today, random };

// The texts are what JSON holds, so changing one makes values stored earlier unreadable; the order
// matters to code that shows allCases.
inline constexpr auto kWallpaperSourceRawValues = Platform::makeRawValueTable<WallpaperSource>(
    std::pair{WallpaperSource::today, "today"}, std::pair{WallpaperSource::random, "random"});

inline QString toRaw(WallpaperSource source) { return kWallpaperSourceRawValues.toRaw(source); }

template <>
inline std::optional<WallpaperSource> fromRaw<WallpaperSource>(QStringView raw)
{
    return kWallpaperSourceRawValues.fromRaw(raw);
}

struct WallpaperSources {
    WallpaperSources() = delete;
    static QList<WallpaperSource> allCases();
};

// Localized "Today" or "Random".
QString title(WallpaperSource source);

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::WallpaperSource>
    : Platform::Json::RawTextCodec<ZarnKit::WallpaperSource, ZarnKit::kWallpaperSourceRawValues> {};
