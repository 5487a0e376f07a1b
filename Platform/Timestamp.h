#pragma once

#include <QDateTime>
#include <QString>
#include <compare>
#include <cstdint>

namespace Platform {

// A point in time split into its UTC calendar fields (Gregorian).
struct UtcComponents {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// A point in time with microsecond precision, counted from 1970-01-01 00:00 UTC.
// Conversions and additions that would leave the 64-bit range stop at min() or
// max() (about 292,000 years either side of 1970) instead of wrapping.
class Timestamp {
public:
    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr std::int64_t kSecondsFrom1970To2001 = 978307200;

    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicroseconds(std::int64_t us) { return Timestamp(us); }
    static constexpr Timestamp min() { return Timestamp(INT64_MIN); }
    static constexpr Timestamp max() { return Timestamp(INT64_MAX); }
    static Timestamp fromSecondsSince1970(double seconds);
    static Timestamp fromSecondsSince2001(double seconds);
    static Timestamp fromDateTime(const QDateTime& dateTime);
    static Timestamp now();

    constexpr std::int64_t microsecondsSince1970() const { return us_; }
    double secondsSince1970() const;
    double secondsSince2001() const;
    QDateTime toDateTime() const;  // UTC, milliseconds
    UtcComponents utcComponents() const;

    Timestamp addingMicroseconds(std::int64_t us) const;
    Timestamp addingSeconds(double seconds) const;

    friend constexpr auto operator<=>(Timestamp, Timestamp) = default;

private:
    constexpr explicit Timestamp(std::int64_t us) : us_(us) {}
    std::int64_t us_ = 0;
};

}  // namespace Platform
