/*
 * Decodes, encodes and hashes items of the explore page, and converts the server's day texts to
 * times and back. A day text goes through ServerDay::parse when a today wallpaper is built and
 * through ServerDay::format when it is written, so both must agree on the pattern, the Gregorian
 * calendar and the current time zone. The other items carry their JSON values straight into
 * fields.
 */
#include "ExploreItems.h"

#include <QDate>
#include <QDateTime>

namespace ZarnKit {

namespace {
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
}

std::optional<Platform::Timestamp> ServerDay::parse(const QString& text)
{
    // QDate's own parsing is Gregorian with the C locale's digits, not the user's.
    const QDate day = QDate::fromString(text, kDayFormat, QCalendar(QCalendar::System::Gregorian));
    // A text for a thirtieth of February fits the pattern but names no real day, so it ends here
    // too.
    if (!day.isValid()) return std::nullopt;
    // startOfDay uses local time and, where a clock change skips midnight, gives the first moment
    // of the day that does exist.
    return Platform::Timestamp::fromDateTime(day.startOfDay());
}

QString ServerDay::format(Platform::Timestamp time)
{
    // The change to local time must come before date(), because one moment can fall on different
    // days: 23:30 UTC is already the next day at UTC+1.
    return time.toDateTime().toLocalTime().date().toString(kDayFormat, QCalendar(QCalendar::System::Gregorian));
}

// A bad day text does not make construction fail, but the text itself is not kept: toJson then
// writes the day of decoding in its place.
ExploreTodayWallpaper::ExploreTodayWallpaper(qint64 id, std::optional<QString> identifier, QString largeThumbnail,
                                             qint64 issueId, const QString& dateText,
                                             std::optional<ZarnPublicAPI::ZarnAuthor> author,
                                             std::optional<QString> livePhotoVideo)
    : id(id),
      identifier(std::move(identifier)),
      issueId(issueId),
      largeThumbnail(std::move(largeThumbnail)),
      date(ServerDay::parse(dateText).value_or(Platform::Timestamp::now())),
      author(std::move(author)),
      livePhotoVideo(std::move(livePhotoVideo))
{
}

ExploreTodayWallpaper ExploreTodayWallpaper::fromJson(const Platform::Json::Reader& reader)
{
    // Read in the server's key order, so that the first problem is the one reported.
    const auto id = reader.required<qint64>(QStringLiteral("id"));
    const auto issueId = reader.required<qint64>(QStringLiteral("issueId"));
    auto largeThumbnail = reader.required<QString>(QStringLiteral("largeThumbnail"));
    auto author = reader.optional<ZarnPublicAPI::ZarnAuthor>(QStringLiteral("author"));
    const auto dateText = reader.required<QString>(QStringLiteral("date"));
    // The arguments of a call are evaluated in no fixed order, which is why the required keys are
    // read into locals above.
    return ExploreTodayWallpaper(id, reader.optional<QString>(QStringLiteral("identifier")), std::move(largeThumbnail),
                                 issueId, dateText, std::move(author),
                                 reader.optional<QString>(QStringLiteral("livePhotoVideo")));
}

QJsonObject ExploreTodayWallpaper::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("issueId"), issueId)
        .set(QStringLiteral("largeThumbnail"), largeThumbnail)
        .set(QStringLiteral("author"), author)
        .set(QStringLiteral("date"), ServerDay::format(date))
        .set(QStringLiteral("livePhotoVideo"), livePhotoVideo)
        .object();
}

ExploreCollection ExploreCollection::fromJson(const Platform::Json::Reader& reader)
{
    // Only id, name and style are required. Designated initializers must follow the declaration
    // order of the fields, so style is read last.
    return {.id = reader.required<QString>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .totalWallpapersCount = reader.optional<QString>(QStringLiteral("totalWallpapersCount")),
            .previewWallpapers =
                reader.optional<QList<ExploreCollectionPreviewWallpaper>>(QStringLiteral("previewWallpapers")),
            .author = reader.optional<ZarnPublicAPI::ZarnAuthor>(QStringLiteral("author")),
            .style = reader.required<ExploreCollectionStyle>(QStringLiteral("style"))};
}

QJsonObject ExploreCollection::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("totalWallpapersCount"), totalWallpapersCount)
        .set(QStringLiteral("previewWallpapers"), previewWallpapers)
        .set(QStringLiteral("author"), author)
        .set(QStringLiteral("style"), style)
        .object();
}

ExploreTag ExploreTag::fromJson(const Platform::Json::Reader& reader)
{
    // Unlike a collection's text id, a tag's id is a whole number, and all three keys must be
    // present.
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .thumbnail = reader.required<QString>(QStringLiteral("thumbnail"))};
}

QJsonObject ExploreTag::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("thumbnail"), thumbnail)
        .object();
}

size_t qHash(const ExploreCollection& collection, size_t seed)
{
    using namespace Platform::HashCombine;
    // Takes in every field the defaulted equality compares, and nothing else, so that equal
    // collections get equal hashes.
    seed = value(seed, collection.id);
    seed = value(seed, collection.name);
    seed = optional(seed, collection.totalWallpapersCount);
    seed = optionalList(seed, collection.previewWallpapers);
    seed = optional(seed, collection.author);
    return value(seed, collection.style);
}

size_t qHash(const ExploreTag& tag, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, tag.id);
    seed = value(seed, tag.name);
    return value(seed, tag.thumbnail);
}

}  // namespace ZarnKit
