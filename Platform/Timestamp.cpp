#include "Timestamp.h"

#include "UtcZone.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace Platform {

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMicrosecondsFrom1970To2001 = Timestamp::kSecondsFrom1970To2001 * 1000000;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
    return sum;
}

// A number of seconds in microseconds plus an offset, held to the range
// (NaN counts as no seconds).
std::int64_t toMicroseconds(double seconds, std::int64_t offset = 0)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    const double us = std::round(seconds * 1e6);
    if (std::isnan(us)) return offset;
    if (us >= -kTwoTo63 && us < kTwoTo63) return saturatingAdd(static_cast<std::int64_t>(us), offset);
    // Beyond the range on its own: only the offset could bring it back, and a
    // double is as precise as the result can be out there.
    const double shifted = us + static_cast<double>(offset);
    if (shifted >= kTwoTo63) return kMax;
    if (shifted < -kTwoTo63) return kMin;
    return static_cast<std::int64_t>(shifted);
}
}  // namespace

// Every conversion and addition holds the result to [min(), max()], so a date
// beyond the range stays on its side of every other date.

Timestamp Timestamp::fromSecondsSince1970(double seconds)
{
    return Timestamp(toMicroseconds(seconds));
}

Timestamp Timestamp::fromSecondsSince2001(double seconds)
{
    return Timestamp(toMicroseconds(seconds, kMicrosecondsFrom1970To2001));
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    const std::int64_t ms = dateTime.toMSecsSinceEpoch();
    std::int64_t us = 0;
    if (__builtin_mul_overflow(ms, std::int64_t{1000}, &us)) return ms > 0 ? max() : min();
    return Timestamp(us);
}

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    return Timestamp(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

double Timestamp::secondsSince1970() const
{
    return static_cast<double>(us_) / 1e6;
}

double Timestamp::secondsSince2001() const
{
    std::int64_t us = 0;
    if (__builtin_sub_overflow(us_, kMicrosecondsFrom1970To2001, &us))
        return static_cast<double>(us_) / 1e6 - static_cast<double>(kSecondsFrom1970To2001);
    return static_cast<double>(us) / 1e6;
}

QDateTime Timestamp::toDateTime() const
{
    // Rounded down, also before 1970.
    const std::int64_t ms = us_ / 1000 - (us_ % 1000 < 0 ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(ms, utc());
}

UtcComponents Timestamp::utcComponents() const
{
    std::int64_t seconds = us_ / 1000000;
    std::int64_t fraction = us_ % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        seconds -= 1;
    }
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
            static_cast<int>(fraction)};
}

Timestamp Timestamp::addingMicroseconds(std::int64_t us) const
{
    return Timestamp(saturatingAdd(us_, us));
}

Timestamp Timestamp::addingSeconds(double seconds) const
{
    return Timestamp(toMicroseconds(seconds, us_));
}

}  // namespace Platform
