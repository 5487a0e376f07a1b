/*
 * Builds history entries and converts them to and from a JSON object. Reading ends in the same
 * constructor as an entry made in memory, and that constructor stores its arguments as they come,
 * without a check. The two directions share nothing but their key texts, so a key changed on one
 * side alone breaks the round trip.
 */
#include "WallpaperHistoryEntry.h"

#include "Platform/JsonUuid.h"

namespace ZarnKit {

WallpaperHistoryEntry::WallpaperHistoryEntry(QUuid id, Platform::Timestamp date, std::optional<WallpaperSource> source,
                                             WallpaperChangeTrigger trigger, long long wallpaperID, QString imageUrl,
                                             QString displayTargetTitle, long long failedDisplayCount)
    : id_(id),
      date_(date),
      source_(source),
      trigger_(trigger),
      wallpaperID_(wallpaperID),
      imageUrl_(std::move(imageUrl)),
      displayTargetTitle_(std::move(displayTargetTitle)),
      failedDisplayCount_(failedDisplayCount)
{
}

// "source" is the one key read as optional; the other seven are required. C++ leaves the order of
// argument evaluation open, so with several bad keys it is not fixed which one is met first.
WallpaperHistoryEntry WallpaperHistoryEntry::fromJson(const Platform::Json::Reader& reader)
{
    return WallpaperHistoryEntry(reader.required<QUuid>(QStringLiteral("id")),
                                 reader.required<Platform::Timestamp>(QStringLiteral("date")),
                                 reader.optional<WallpaperSource>(QStringLiteral("source")),
                                 reader.required<WallpaperChangeTrigger>(QStringLiteral("trigger")),
                                 reader.required<long long>(QStringLiteral("wallpaperID")),
                                 reader.required<QString>(QStringLiteral("imageUrl")),
                                 reader.required<QString>(QStringLiteral("displayTargetTitle")),
                                 reader.required<long long>(QStringLiteral("failedDisplayCount")));
}

QJsonObject WallpaperHistoryEntry::toJson() const
{
    // A renamed key would also cut off the entries already stored under the old one.
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id_)
        .set(QStringLiteral("date"), date_)
        .set(QStringLiteral("source"), source_)
        .set(QStringLiteral("trigger"), trigger_)
        .set(QStringLiteral("wallpaperID"), wallpaperID_)
        .set(QStringLiteral("imageUrl"), imageUrl_)
        .set(QStringLiteral("displayTargetTitle"), displayTargetTitle_)
        .set(QStringLiteral("failedDisplayCount"), failedDisplayCount_)
        .object();
}

}  // namespace ZarnKit
