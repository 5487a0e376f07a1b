#pragma once

#include "Platform/Json.h"

#include <QString>

#include <optional>

namespace Platform {
class ScreenSource;
}

namespace ZarnKit::ZarnDisplay {

// The two display texts sent to the catalogue servers with every request.
struct SizeTexts {
    QString displaySize;        // "<w>x<h>x<scale>" in points, e.g. "1512x982x2"
    QString nativeDisplaySize;  // "<w*scale>x<h*scale>" in pixels, e.g. "3024x1964"
    friend bool operator==(const SizeTexts&, const SizeTexts&) = default;
};

// Read afresh from the first screen on every call; "unknown" for both texts
// when no screen is attached. Each number is truncated toward zero.
SizeTexts sizeTexts();
SizeTexts sizeTexts(const Platform::ScreenSource& source);

// Never set: nothing asks for a particular resolution.
inline const std::optional<QString> targetResolution = std::nullopt;

// A width and a height, compared exactly.
struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The metrics of one display. JSON: {"size":[w,h],"scale":s,"nativeSize":[w,h]},
// all three keys required.
struct Metrics {
    Size size;        // in points
    double scale = 1; // backing scale factor
    Size nativeSize;  // in pixels

    static Metrics fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    friend bool operator==(const Metrics&, const Metrics&) = default;
};

}  // namespace ZarnKit::ZarnDisplay
