#pragma once

#include <QString>

#include <optional>

namespace Platform {

// The shortest text that reads back as the same double ("0.1", "1e+16", "nan").
QString shortestText(double value);
// The same, with ".0" added to whole numbers ("3.0"), as Swift describes a Double.
QString swiftDescription(double value);

// A decimal integer: an optional "+" or "-", then ASCII digits only, within
// 64 bits. None for anything else, the empty text included.
std::optional<long long> decimalInteger(const QString& text);

}  // namespace Platform
