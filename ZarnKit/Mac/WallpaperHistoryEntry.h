/*
 * Defines the record of one wallpaper change, together with the trigger that caused it and that
 * trigger's text form. The raw value table is the one place that pairs triggers with texts: toRaw,
 * fromRaw and the JSON codec all go through it. An entry has no setters, so a different value
 * means building a new entry.
 */
#pragma once

#include "ZarnKit/Mac/WallpaperSource.h"
#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"
#include "Platform/Timestamp.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ZarnKit {

// Who asked for a wallpaper change.
enum class WallpaperChangeTrigger { manual, automatic };

// These texts are the stored form. An enumerator can be renamed freely, but a changed text no
// longer matches what was written before.
inline constexpr auto kWallpaperChangeTriggerRawValues = Platform::makeRawValueTable<WallpaperChangeTrigger>(
    std::pair{WallpaperChangeTrigger::manual, "manual"}, std::pair{WallpaperChangeTrigger::automatic, "automatic"});

inline QString toRaw(WallpaperChangeTrigger trigger) { return kWallpaperChangeTriggerRawValues.toRaw(trigger); }

template <>
inline std::optional<WallpaperChangeTrigger> fromRaw<WallpaperChangeTrigger>(QStringView raw)
{
    return kWallpaperChangeTriggerRawValues.fromRaw(raw);
}

}  // namespace ZarnKit

// Stands outside namespace ZarnKit because a specialization must be declared in a namespace that
// encloses its template.
template <>
struct Platform::Json::Codec<ZarnKit::WallpaperChangeTrigger>
    : Platform::Json::RawTextCodec<ZarnKit::WallpaperChangeTrigger, ZarnKit::kWallpaperChangeTriggerRawValues> {};

namespace ZarnKit {

// One wallpaper change that set a picture: what, when, why and where.
class WallpaperHistoryEntry {
public:
    // `imageUrl` and `displayTargetTitle` are neighbours of the same type, so swapping them still
    // compiles.
    WallpaperHistoryEntry(QUuid id, Platform::Timestamp date, std::optional<WallpaperSource> source,
                          WallpaperChangeTrigger trigger, long long wallpaperID, QString imageUrl,
                          QString displayTargetTitle, long long failedDisplayCount);

    const QUuid& id() const { return id_; }
    Platform::Timestamp date() const { return date_; }
    std::optional<WallpaperSource> source() const { return source_; }
    WallpaperChangeTrigger trigger() const { return trigger_; }
    long long wallpaperID() const { return wallpaperID_; }
    const QString& imageUrl() const { return imageUrl_; }
    const QString& displayTargetTitle() const { return displayTargetTitle_; }
    long long failedDisplayCount() const { return failedDisplayCount_; }

    // "id" as upper-case UUID text, "date" as seconds since 2001, "source"
    // left out when absent.
    static WallpaperHistoryEntry fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    // Compares the id too: two entries that agree in all else but the id are unequal.
    friend bool operator==(const WallpaperHistoryEntry&, const WallpaperHistoryEntry&) = default;

private:
    QUuid id_;
    Platform::Timestamp date_;
    std::optional<WallpaperSource> source_;
    WallpaperChangeTrigger trigger_;
    long long wallpaperID_;
    QString imageUrl_;
    QString displayTargetTitle_;
    long long failedDisplayCount_;
};

}  // namespace ZarnKit
