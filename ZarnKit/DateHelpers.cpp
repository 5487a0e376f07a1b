/*
 * Converts between microsecond timestamps and ISO 8601 texts with its own digit and day
 * arithmetic. Reading moves one position through the text, past each piece that matches, and gives
 * none at the first mismatch. Writing splits the microsecond count into a day and a time within
 * it. The JSON codec tries the form with a fraction, then the one without, and throws when both
 * refuse.
 */
#include "DateHelpers.h"

#include <QDate>
#include <QTime>

namespace ZarnKit {

namespace {

constexpr std::int64_t kMicrosecondsPerDay = 86400LL * 1000000;

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(const QString& text, qsizetype& pos, int count)
{
    // Checked before any at(), which must not be given an index past the end.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    pos += count;
    return value;
}

// Leaves `pos` alone on a mismatch, so a caller can try another character at the same place, as
// zoneOffset does.
bool expect(const QString& text, qsizetype& pos, char c)
{
    if (pos >= text.size() || text.at(pos) != QLatin1Char(c)) return false;
    ++pos;
    return true;
}

// Offset from UTC in seconds: "Z", "+hh:mm" or "+hhmm" (and "-").
std::optional<int> zoneOffset(const QString& text, qsizetype& pos)
{
    if (expect(text, pos, 'Z')) return 0;
    int sign = 0;
    if (expect(text, pos, '+')) sign = 1;
    else if (expect(text, pos, '-')) sign = -1;
    else return std::nullopt;
    const auto hours = digits(text, pos, 2);
    if (!hours) return std::nullopt;
    // The result is dropped on purpose: the colon is optional.
    expect(text, pos, ':');
    const auto minutes = digits(text, pos, 2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, "-05:30" gives -19800.
    return sign * (*hours * 3600 + *minutes * 60);
}

std::optional<Platform::Timestamp> parse(const QString& text, bool fractional)
{
    qsizetype pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || !expect(text, pos, '-')) return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || !expect(text, pos, '-')) return std::nullopt;
    const auto day = digits(text, pos, 2);
    if (!day || !expect(text, pos, 'T')) return std::nullopt;
    const auto hour = digits(text, pos, 2);
    if (!hour || !expect(text, pos, ':')) return std::nullopt;
    const auto minute = digits(text, pos, 2);
    if (!minute || !expect(text, pos, ':')) return std::nullopt;
    const auto second = digits(text, pos, 2);
    if (!second) return std::nullopt;

    std::int64_t fractionUs = 0;
    if (expect(text, pos, '.')) {
        if (!fractional) return std::nullopt;
        // The first digit counts 100000 microseconds: ".5" gives 500000, and ".1234567" gives
        // 123456 because the scale has reached 0 by the seventh digit.
        std::int64_t scale = 100000;
        qsizetype count = 0;
        while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
            fractionUs += (text.at(pos).unicode() - '0') * scale;
            scale /= 10;  // digits beyond microseconds add nothing
            ++pos;
            ++count;
        }
        if (count == 0) return std::nullopt;
    } else if (fractional) {
        return std::nullopt;
    }

    const auto offset = zoneOffset(text, pos);
    // Text left over after the zone makes the whole date invalid.
    if (!offset || pos != text.size()) return std::nullopt;

    const QDate date(*year, *month, *day);
    // digits() bounds only the number of digits, so the values are checked here; 30 February and a
    // leap second written as 60 are refused.
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const std::int64_t days = QDate(1970, 1, 1).daysTo(date);
    // The offset is subtracted to reach UTC, and the sum may be negative: 01:00:00+02:00 gives
    // 3600 - 7200 = -3600, which is 23:00 on the day before.
    const std::int64_t seconds = *hour * 3600LL + *minute * 60LL + *second - *offset;
    return Platform::Timestamp::fromMicroseconds(days * kMicrosecondsPerDay + seconds * 1000000 + fractionUs);
}

}  // namespace

QString ISO8601DateFormatter::string(Platform::Timestamp date) const
{
    const std::int64_t us = date.microsecondsSince1970();
    std::int64_t days = us / kMicrosecondsPerDay;
    std::int64_t inDay = us % kMicrosecondsPerDay;
    // Division cuts towards zero, so instants before 1970 need moving to the day before: -1
    // microsecond gives day 0 and -1, corrected to day -1 and 86399999999, the end of 1969-12-31.
    if (inDay < 0) {
        inDay += kMicrosecondsPerDay;
        --days;
    }
    const QDate day = QDate(1970, 1, 1).addDays(days);
    const std::int64_t secondsInDay = inDay / 1000000;
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(day.year(), 4, 10, QLatin1Char('0'))
                       .arg(day.month(), 2, 10, QLatin1Char('0'))
                       .arg(day.day(), 2, 10, QLatin1Char('0'))
                       .arg(secondsInDay / 3600, 2, 10, QLatin1Char('0'))
                       .arg(secondsInDay / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(secondsInDay % 60, 2, 10, QLatin1Char('0'));
    // 123999 microseconds into a second are written as ".123".
    if (fractionalSeconds_) text += QStringLiteral(".%1").arg(inDay % 1000000 / 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<Platform::Timestamp> ISO8601DateFormatter::date(const QString& text) const
{
    return parse(text, fractionalSeconds_);
}

QString iso8601withFractionalSecondsString(Platform::Timestamp date)
{
    return ISO8601DateFormatter::iso8601withFractionalSeconds().string(date);
}

Platform::Timestamp ISO8601DateCodec::read(const QJsonValue& value, const QString& path)
{
    const QString text = Platform::Json::Codec<QString>::read(value, path);
    // Each formatter accepts only its own form, so both must be tried.
    if (const auto date = ISO8601DateFormatter::iso8601withFractionalSeconds().date(text)) return *date;
    if (const auto date = ISO8601DateFormatter::iso8601().date(text)) return *date;
    throw Platform::Json::DecodingError(
        path, QStringLiteral("Cannot parse \"%1\" as an ISO 8601 date and time with a time zone").arg(text));
}

}  // namespace ZarnKit
