/*
 * Stores and sends favourites as JSON, in a keyed object form and in a hand-written list form, and
 * reads HTTP date headers. In the object form the timestamps follow the date form in force for the
 * call; the list form always writes ISO 8601 with fractional seconds. A new field has to be added
 * to both forms and to the hash.
 */
#include "ZarnLocalFavorite.h"

#include "ZarnKit/DateHelpers.h"

#include "Platform/HashCombine.h"

#include <QLocale>
#include <QTimeZone>

namespace ZarnKit {

ZarnLocalFavorite ZarnLocalFavorite::fromJson(const Platform::Json::Reader& reader)
{
    // The JSON key for id is wallpaperId, here and in both writers.
    return {.id = reader.required<qint64>(QStringLiteral("wallpaperId")),
            .isDeleted = reader.required<bool>(QStringLiteral("isDeleted")),
            .createdAt = reader.required<Platform::Timestamp>(QStringLiteral("createdAt")),
            .updatedAt = reader.required<Platform::Timestamp>(QStringLiteral("updatedAt"))};
}

QJsonObject ZarnLocalFavorite::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("wallpaperId"), id)
        .set(QStringLiteral("isDeleted"), isDeleted)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

QByteArray ZarnLocalFavorite::encodeList(const QList<ZarnLocalFavorite>& favorites)
{
    // Written by hand: the JSON writer sorts keys, and the order is part of the form.
    QByteArray body;
    // An estimate of 112 bytes a record plus the two brackets, so ten favourites reserve 1122. It
    // only saves reallocations; longer records still fit.
    body.reserve(favorites.size() * 112 + 2);
    body += '[';
    for (qsizetype i = 0; i < favorites.size(); ++i) {
        const ZarnLocalFavorite& favorite = favorites.at(i);
        if (i > 0) body += ',';
        // Nothing is escaped, because the values are only numbers, booleans and date texts. An
        // empty list skips the loop and yields "[]".
        body += "{\"wallpaperId\":" + QByteArray::number(favorite.id) +
                ",\"isDeleted\":" + (favorite.isDeleted ? "true" : "false") + ",\"createdAt\":\"" +
                iso8601withFractionalSecondsString(favorite.createdAt).toLatin1() + "\",\"updatedAt\":\"" +
                iso8601withFractionalSecondsString(favorite.updatedAt).toLatin1() + "\"}";
    }
    body += ']';
    return body;
}

size_t qHash(const ZarnLocalFavorite& favorite, size_t seed)
{
    using namespace Platform::HashCombine;
    seed = value(seed, favorite.id);
    seed = value(seed, favorite.isDeleted);
    seed = value(seed, favorite.createdAt.microsecondsSince1970());
    return value(seed, favorite.updatedAt.microsecondsSince1970());
}

std::optional<Platform::Timestamp> parseHTTPDate(const QByteArray& text)
{
    // The one reader of the form, made once: the C locale has the English names.
    static const QLocale posix = QLocale::c();
    const QStringList parts = QString::fromLatin1(text).trimmed().split(QLatin1Char(' '));
    // The six parts are weekday with its comma, day, month, year, time and zone. Empty parts
    // count, so a doubled space inside the text makes seven and is refused, as is a numeric
    // offset.
    if (parts.size() != 6 || (parts[5] != QLatin1String("GMT") && parts[5] != QLatin1String("UTC"))) return std::nullopt;
    // Date and time apart, so that no local time zone takes part.
    const QDate day = posix.toDate(parts.mid(0, 4).join(QLatin1Char(' ')), QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = posix.toTime(parts[4], QStringLiteral("HH:mm:ss"));
    // A text of the right shape can still hold an impossible value, such as hour 25, which leaves
    // the time invalid.
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    // The zone was checked above, so the fields are taken as UTC without conversion.
    return Platform::Timestamp::fromDateTime(QDateTime(day, time, QTimeZone::utc()));
}

}  // namespace ZarnKit
