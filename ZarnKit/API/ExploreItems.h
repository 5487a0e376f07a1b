#pragma once

#include "WallpaperItems.h"

#include "ZarnPublicAPI/ZarnAuthor.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnKit {

// The server's "yyyy-MM-dd" day texts. They are Gregorian days whatever the
// user's locale and calendar, so both directions use the Gregorian calendar
// and fixed digits; a day stands for its start in the current time zone.
namespace ServerDay {
// The start of the day the text names; none for any other text.
std::optional<Platform::Timestamp> parse(const QString& text);
// The day (in the current time zone) that holds `time`.
QString format(Platform::Timestamp time);
}  // namespace ServerDay

// One of today's wallpapers. Its day arrives as a text; a text that is not a
// day becomes the time of decoding.
struct ExploreTodayWallpaper {
    ExploreTodayWallpaper(qint64 id, std::optional<QString> identifier, QString largeThumbnail, qint64 issueId,
                          const QString& dateText, std::optional<ZarnPublicAPI::ZarnAuthor> author,
                          std::optional<QString> livePhotoVideo);

    qint64 id = 0;
    std::optional<QString> identifier;
    qint64 issueId = 0;
    QString largeThumbnail;
    Platform::Timestamp date;
    std::optional<ZarnPublicAPI::ZarnAuthor> author;
    std::optional<QString> livePhotoVideo;

    static ExploreTodayWallpaper fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
};

using ExploreCollectionPreviewWallpaper = ThumbnailWallpaper<struct ExploreCollectionPreviewWallpaperKind>;
using ExploreCollectionWallpaper = ThumbnailWallpaper<struct ExploreCollectionWallpaperKind>;
using ExploreTagWallpaper = ThumbnailWallpaper<struct ExploreTagWallpaperKind>;

// The card style of a collection.
enum class ExploreCollectionStyle { fan };

inline constexpr auto kExploreCollectionStyleRawValues =
    Platform::makeRawValueTable<ExploreCollectionStyle>(std::pair{ExploreCollectionStyle::fan, "fan"});

inline QString toRaw(ExploreCollectionStyle style) { return kExploreCollectionStyleRawValues.toRaw(style); }
inline std::optional<ExploreCollectionStyle> exploreCollectionStyleFromRaw(QStringView raw)
{
    return kExploreCollectionStyleRawValues.fromRaw(raw);
}
inline size_t qHash(ExploreCollectionStyle style, size_t seed = 0) { return ::qHash(toRaw(style), seed); }

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::ExploreCollectionStyle>
    : Platform::Json::RawTextCodec<ZarnKit::ExploreCollectionStyle, ZarnKit::kExploreCollectionStyleRawValues> {};

namespace ZarnKit {

// One collection of a collections row. Its count arrives as a text.
struct ExploreCollection {
    QString id;
    QString name;
    std::optional<QString> totalWallpapersCount;
    std::optional<QList<ExploreCollectionPreviewWallpaper>> previewWallpapers;
    std::optional<ZarnPublicAPI::ZarnAuthor> author;
    ExploreCollectionStyle style = ExploreCollectionStyle::fan;

    const std::optional<QList<ExploreCollectionPreviewWallpaper>>& wallpapers() const { return previewWallpapers; }
    const std::optional<QString>& wallpaperCount() const { return totalWallpapersCount; }

    static ExploreCollection fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ExploreCollection&, const ExploreCollection&) = default;
};

// One tag of a tags row.
struct ExploreTag {
    qint64 id = 0;
    QString name;
    QString thumbnail;

    static ExploreTag fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;

    friend bool operator==(const ExploreTag&, const ExploreTag&) = default;
};

size_t qHash(const ExploreCollection& collection, size_t seed = 0);
size_t qHash(const ExploreTag& tag, size_t seed = 0);

}  // namespace ZarnKit
