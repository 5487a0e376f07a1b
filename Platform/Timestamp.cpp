#include "Timestamp.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace Platform {

namespace {
std::int64_t roundedMicroseconds(double seconds)
{
    const double us = std::round(seconds * 1e6);
    // Clamp instead of converting an out-of-range double (undefined behaviour).
    constexpr double kLimit = 9.2e18;
    if (std::isnan(us)) return 0;
    if (us >= kLimit) return INT64_MAX;
    if (us <= -kLimit) return INT64_MIN;
    return static_cast<std::int64_t>(us);
}
}  // namespace

Timestamp Timestamp::fromSecondsSince1970(double seconds)
{
    return Timestamp(roundedMicroseconds(seconds));
}

Timestamp Timestamp::fromSecondsSince2001(double seconds)
{
    return Timestamp(roundedMicroseconds(seconds) + kSecondsFrom1970To2001 * 1000000);
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000);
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
    return static_cast<double>(us_ - kSecondsFrom1970To2001 * 1000000) / 1e6;
}

QDateTime Timestamp::toDateTime() const
{
    const std::int64_t ms = us_ >= 0 ? us_ / 1000 : -((-us_ + 999) / 1000);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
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

Timestamp Timestamp::addingSeconds(double seconds) const
{
    return Timestamp(us_ + roundedMicroseconds(seconds));
}

}  // namespace Platform
