#pragma once

#include <QString>

namespace Platform {

// The shortest text that reads back as the same double ("0.1", "1e+16", "nan").
QString shortestText(double value);
// The same, with ".0" added to whole numbers ("3.0"), as Swift describes a Double.
QString swiftDescription(double value);

}  // namespace Platform
