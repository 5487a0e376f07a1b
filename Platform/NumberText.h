#pragma once

#include <QString>

#include <optional>

namespace Platform {

// The shortest text that reads back as the same double ("0.1", "1e+16", "nan").
QString shortestText(double value);
// How Swift describes a Double: the shortest round-trip digits, in plain
// decimal with at least one fractional digit ("100000.0", "0.0001", "12.5")
// from 1e-4 up to 2^53 in magnitude, in exponent form beyond ("1e-05",
// "1e+16", "5e-324"); "nan", "inf" and "-inf" as they are.
QString swiftDescription(double value);

// A decimal integer: an optional "+" or "-", then ASCII digits only, within
// 64 bits. None for anything else, the empty text included.
std::optional<long long> decimalInteger(const QString& text);

}  // namespace Platform
