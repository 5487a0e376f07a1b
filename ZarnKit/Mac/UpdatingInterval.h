#pragma once

#include "ZarnKit/RawValue.h"

#include <QList>

namespace ZarnKit {

// A refresh interval of the framework; the raw values follow the declaration
// order, not the length.
enum class UpdatingInterval { minutes30 = 0, minutes60 = 1, minutes10 = 2, minutes5 = 3 };

inline qint64 toRawValue(UpdatingInterval interval) { return static_cast<qint64>(interval); }
// The identity is the raw value.
inline qint64 id(UpdatingInterval interval) { return toRawValue(interval); }

template <>
std::optional<UpdatingInterval> fromRawValue<UpdatingInterval>(qint64 raw);

// In seconds.
double timeInterval(UpdatingInterval interval);

struct UpdatingIntervals {
    UpdatingIntervals() = delete;
    // The choices offered: an hour, half an hour, ten minutes (five minutes is not one).
    static QList<UpdatingInterval> all();
};

}  // namespace ZarnKit
