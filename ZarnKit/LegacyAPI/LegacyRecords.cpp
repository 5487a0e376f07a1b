/*
 * Turns the legacy catalogue's JSON into records and back, and gives those records their URLs,
 * hashes and equality. Each fromJson pulls its fields from a reader by key and the matching toJson
 * writes the same keys, so the two must change together or a cached record no longer reads back.
 * Required fields throw when they can't be decoded, while a wallpaper's device URL and author are
 * dropped instead. Text dates try the field's own parser before the decoder's date form. URL texts
 * are kept as received and parsed only when asked for, so a malformed one doesn't fail decoding.
 */
#include "LegacyRecords.h"

#include "Platform/HashCombine.h"
#include "Platform/UtcZone.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

namespace ZarnKit::Legacy {

namespace HC = Platform::HashCombine;
using Platform::Json::Reader;
using Platform::Json::Writer;
using Platform::Timestamp;

namespace {

// Strict mode refuses malformed text instead of repairing it. A relative reference such as
// "a/b.png" still counts as valid, so a result need not have a scheme or host.
std::optional<QUrl> parsedURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty()) return std::nullopt;
    return url;
}

// The date patterns check only digit counts, so the calendar is checked here: 2024-02-29 passes,
// while 2023-02-29 or a month 13 gives nothing.
std::optional<QDate> calendarDate(const QString& year, const QString& month, const QString& day)
{
    const QDate date(year.toInt(), month.toInt(), day.toInt());
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// A text date in one of the server's forms, else the decoder's own date form.
Timestamp readDate(const Reader& reader, const QString& key,
                   std::optional<Timestamp> (*parse)(const QString&))
{
    if (!reader.has(key)) return reader.required<Timestamp>(key);  // the missing-key error
    const QJsonValue value = reader.object().value(key);
    if (value.isString()) {
        // Text that parses ends here. Other text goes on to the decoder below, as does a value
        // that isn't text, such as the number a cache holds.
        if (const auto parsed = parse(value.toString())) return *parsed;
        // Built, then set aside for the fallback's own error, as the decoder does.
        [[maybe_unused]] const auto mismatch =
            dateMismatchError(Platform::Json::childPath(reader.path(), key), value.toString());
    }
    return reader.required<Timestamp>(key);
}

// A lenient field: anything that does not decode is left out.
template <typename T>
std::optional<T> lenient(const Reader& reader, const QString& key)
{
    try {
        return reader.optional<T>(key);
    } catch (const Platform::Json::DecodingError&) {
        // Only decoding errors are swallowed; other exceptions pass through. The caller can't tell
        // an undecodable value from an absent one afterwards.
        return std::nullopt;
    }
}

}  // namespace

Platform::Json::DecodingError dateMismatchError(const QString& path, const QString& text)
{
    return {path, QStringLiteral("Date string(%1) does not match format expected by formatter.").arg(text)};
}

// Reads the clock fields as if they were UTC, takes off the zone offset, then adds the fraction.
// "2024-05-01T08:00:00.250000+08:00" reads as 1714550400 s, loses 28800 s and ends as
// 1714521600250000 microseconds.
std::optional<Timestamp> parseCreatedAt(const QString& text)
{
    // One pattern serves both forms because the fraction is optional. When present it must have
    // exactly six digits, so a three-digit fraction doesn't match.
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{6}))?(Z|[+-][0-9]{2}:[0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto date = calendarDate(match.captured(1), match.captured(2), match.captured(3));
    // QTime refuses hour 24 and second 60, so a leap second gives no result.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    // Group 8 is "Z" or a sign, two digits, a colon and two digits, hence hours at position 1 and
    // minutes at 4. "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    if (const QString zone = match.captured(8); zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        // The pattern lets any digits through; without this limit "+99:99" would shift the instant
        // by more than four days.
        if (hours > 18 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    // Subtracted, because a zone ahead of UTC reaches the same clock reading earlier.
    const qint64 utcSeconds = QDateTime(*date, time, Platform::utc()).toSecsSinceEpoch() - offsetSeconds;
    // Six digits are already a count of microseconds: "000250" is 250. Without a fraction the
    // group is empty and adds 0.
    const qint64 micros = match.capturedLength(7) > 0 ? match.captured(7).toLongLong() : 0;
    return Timestamp::fromMicroseconds(utcSeconds * 1000000 + micros);
}

std::optional<Timestamp> parseIssueDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const auto date = calendarDate(match.captured(1), match.captured(2), match.captured(3));
    if (!date) return std::nullopt;
    // Where clocks skip midnight on this day, startOfDay gives the first moment that exists. The
    // same text yields different instants on machines in different time zones.
    return Timestamp::fromDateTime(date->startOfDay(QTimeZone::systemTimeZone()));
}

// Author

std::optional<QUrl> Author::avatarURL() const { return avatar ? parsedURL(*avatar) : std::nullopt; }

// An author without a name gets an empty one here; avatar and website are handed on as they are.
ZarnPublicAPI::ZarnAuthor Author::toZarnAuthor() const
{
    return {.id = authorID, .name = name.value_or(QString()), .avatar = avatar, .website = website, .showName = showName};
}

Author Author::fromJson(const Reader& reader)
{
    // Braced initialisers run in order, so when several fields are bad, the error thrown is that
    // of the first one listed.
    return {.authorID = reader.required<qint64>(QStringLiteral("id")),
            .name = reader.optional<QString>(QStringLiteral("name")),
            .avatar = reader.optional<QString>(QStringLiteral("avatar")),
            .website = reader.optional<QString>(QStringLiteral("website")),
            .showName = reader.required<bool>(QStringLiteral("show_name"))};
}

QJsonObject Author::toJson() const
{
    return Writer()
        .set(QStringLiteral("id"), authorID)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("avatar"), avatar)
        .set(QStringLiteral("website"), website)
        .set(QStringLiteral("show_name"), showName)
        .object();
}

// Takes a running seed so that a wallpaper's hash can carry on through its author. Equality
// compares these hashes, so a field added to Author counts in comparisons only once it is mixed in
// here.
static size_t hashAuthorFields(size_t seed, const Author& author)
{
    seed = HC::value(seed, author.authorID);
    seed = HC::optional(seed, author.name);
    seed = HC::optional(seed, author.avatar);
    seed = HC::optional(seed, author.website);
    return HC::value(seed, author.showName);
}

size_t qHash(const Author& author, size_t seed) { return hashAuthorFields(seed, author); }
// Both sides use the default seed 0; hashes made with different seeds couldn't be compared.
bool operator==(const Author& a, const Author& b) { return qHash(a) == qHash(b); }

// Wallpaper

std::optional<QUrl> Wallpaper::url() const { return parsedURL(urlString); }
std::optional<QUrl> Wallpaper::largeThumbnailURL() const { return parsedURL(largeThumbnailURLString); }
std::optional<QUrl> Wallpaper::mediumThumbnailURL() const { return parsedURL(mediumThumbnailURLString); }
std::optional<QUrl> Wallpaper::smallThumbnailURL() const { return parsedURL(smallThumbnailURLString); }
// Empty for either of two reasons: no device URL was given, or its text doesn't parse.
std::optional<QUrl> Wallpaper::deviceURL() const
{
    return deviceURLString ? parsedURL(*deviceURLString) : std::nullopt;
}

// The two lenient fields keep a wallpaper usable when its device URL or author is bad; any other
// bad field throws and no wallpaper results.
Wallpaper Wallpaper::fromJson(const Reader& reader)
{
    return {.wallpaperID = reader.required<qint64>(QStringLiteral("id")),
            .urlString = reader.required<QString>(QStringLiteral("url")),
            .largeThumbnailURLString = reader.required<QString>(QStringLiteral("large_thumbnail")),
            .mediumThumbnailURLString = reader.required<QString>(QStringLiteral("medium_thumbnail")),
            .smallThumbnailURLString = reader.required<QString>(QStringLiteral("small_thumbnail")),
            .deviceURLString = lenient<QString>(reader, QStringLiteral("device_url")),
            .createdAt = readDate(reader, QStringLiteral("created_at"), parseCreatedAt),
            .author = lenient<Author>(reader, QStringLiteral("author"))};
}

// The creation date goes out as a timestamp, not in the server's text form, so on the next read it
// bypasses parseCreatedAt.
QJsonObject Wallpaper::toJson() const
{
    return Writer()
        .set(QStringLiteral("id"), wallpaperID)
        .set(QStringLiteral("url"), urlString)
        .set(QStringLiteral("large_thumbnail"), largeThumbnailURLString)
        .set(QStringLiteral("medium_thumbnail"), mediumThumbnailURLString)
        .set(QStringLiteral("small_thumbnail"), smallThumbnailURLString)
        .set(QStringLiteral("device_url"), deviceURLString)
        .set(QStringLiteral("created_at"), createdAt)
        .set(QStringLiteral("author"), author)
        .object();
}

// Also decides equality, so a field left out here would not count when two wallpapers are
// compared.
size_t qHash(const Wallpaper& wallpaper, size_t seed)
{
    seed = HC::value(seed, wallpaper.wallpaperID);
    seed = HC::value(seed, wallpaper.urlString);
    seed = HC::value(seed, wallpaper.largeThumbnailURLString);
    seed = HC::value(seed, wallpaper.mediumThumbnailURLString);
    seed = HC::value(seed, wallpaper.smallThumbnailURLString);
    seed = HC::optional(seed, wallpaper.deviceURLString);
    seed = HC::value(seed, wallpaper.createdAt.microsecondsSince1970());
    // Presence is mixed in as a value of its own, since an absent author adds no fields after it.
    seed = HC::value(seed, wallpaper.author.has_value());
    return wallpaper.author ? hashAuthorFields(seed, *wallpaper.author) : seed;
}

bool operator==(const Wallpaper& a, const Wallpaper& b) { return qHash(a) == qHash(b); }

// TagLink, Tag

TagLink TagLink::fromJson(const Reader& reader)
{
    return {reader.required<QString>(QStringLiteral("url")), reader.required<QString>(QStringLiteral("title"))};
}

QJsonObject TagLink::toJson() const
{
    return Writer().set(QStringLiteral("url"), url).set(QStringLiteral("title"), title).object();
}

// Covers the same two fields that the defaulted equality compares, so equal links hash alike under
// one seed.
size_t qHash(const TagLink& link, size_t seed) { return qHashMulti(seed, link.url, link.title); }

// No field is lenient here: an optional one may be absent, but one that is present and doesn't
// decode fails the whole tag.
Tag Tag::fromJson(const Reader& reader)
{
    return {.id = reader.required<qint64>(QStringLiteral("id")),
            .name = reader.required<QString>(QStringLiteral("name")),
            .total = reader.required<qint64>(QStringLiteral("total")),
            .wallpapers = reader.required<QList<Wallpaper>>(QStringLiteral("wallpapers")),
            .description = reader.optional<QString>(QStringLiteral("description")),
            .randomShortcutURL = reader.optional<QString>(QStringLiteral("random_shortcut_url")),
            .headerImageURL = reader.optional<QString>(QStringLiteral("header_image_url")),
            .author = reader.optional<Author>(QStringLiteral("author")),
            .headerLinks = reader.optional<QList<TagLink>>(QStringLiteral("header_links")),
            .content = reader.optional<QString>(QStringLiteral("content"))};
}

QJsonObject Tag::toJson() const
{
    return Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("total"), total)
        .set(QStringLiteral("wallpapers"), wallpapers)
        .set(QStringLiteral("description"), description)
        .set(QStringLiteral("random_shortcut_url"), randomShortcutURL)
        .set(QStringLiteral("header_image_url"), headerImageURL)
        .set(QStringLiteral("author"), author)
        .set(QStringLiteral("header_links"), headerLinks)
        .set(QStringLiteral("content"), content)
        .object();
}

// Issue, HomeResult

Issue Issue::fromJson(const Reader& reader)
{
    return {.index = reader.required<qint64>(QStringLiteral("index")),
            .date = readDate(reader, QStringLiteral("date"), parseIssueDate),
            .wallpapers = reader.required<QList<Wallpaper>>(QStringLiteral("wallpapers"))};
}

// The date is written as an instant, not as the day text, so a cache read in another time zone
// keeps that instant instead of taking the new zone's midnight.
QJsonObject Issue::toJson() const
{
    return Writer()
        .set(QStringLiteral("index"), index)
        .set(QStringLiteral("date"), date)
        .set(QStringLiteral("wallpapers"), wallpapers)
        .object();
}

// Issues are joined without removing duplicates or sorting, so the earlier page must be the one
// this is called on. Neither input changes.
HomeResult HomeResult::extendingIssues(const HomeResult& another) const
{
    return {today, recent, issues + another.issues};
}

HomeResult HomeResult::fromJson(const Reader& reader)
{
    // Values are matched by position, so they must follow the order in which the header declares
    // the members. The issue list must be present, though it may be empty.
    return {reader.optional<Wallpaper>(QStringLiteral("today")),
            reader.optional<QList<Wallpaper>>(QStringLiteral("recent")),
            reader.required<QList<Issue>>(QStringLiteral("issues"))};
}

QJsonObject HomeResult::toJson() const
{
    return Writer()
        .set(QStringLiteral("today"), today)
        .set(QStringLiteral("recent"), recent)
        .set(QStringLiteral("issues"), issues)
        .object();
}

}  // namespace ZarnKit::Legacy
