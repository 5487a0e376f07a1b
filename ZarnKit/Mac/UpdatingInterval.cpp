/*
 * Converts refresh intervals from raw numbers and into seconds, and lists those on offer.
 */
#include "UpdatingInterval.h"

namespace ZarnKit {

template <>
std::optional<UpdatingInterval> fromRawValue<UpdatingInterval>(qint64 raw)
{
    // The bounds follow the enum: 3 is its last value, so 4 and -1 give none.
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<UpdatingInterval>(raw);
}

double timeInterval(UpdatingInterval interval)
{
    switch (interval) {
    case UpdatingInterval::minutes30:
        return 1800;
    case UpdatingInterval::minutes60:
        return 3600;
    case UpdatingInterval::minutes10:
        return 600;
    case UpdatingInterval::minutes5:
        return 300;
    }
    // Reached only by a value outside the enum.
    return 0;
}

QList<UpdatingInterval> UpdatingIntervals::all()
{
    return {UpdatingInterval::minutes60, UpdatingInterval::minutes30, UpdatingInterval::minutes10};
}

}  // namespace ZarnKit
