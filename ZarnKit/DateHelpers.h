#pragma once

#include "Platform/Json.h"
#include "Platform/Timestamp.h"

#include <QString>

#include <optional>

namespace ZarnKit {

// ISO 8601 internet date and time, always written in UTC ("Z"). Reading needs
// the full date, "T", the full time and a zone ("Z", "+hh:mm" or "+hhmm"),
// which Qt::ISODate does not require (it reads a text without one as local time).
class ISO8601DateFormatter {
public:
    // 2024-05-06T07:08:09Z
    static ISO8601DateFormatter iso8601() { return ISO8601DateFormatter(false); }
    // 2024-05-06T07:08:09.123Z
    static ISO8601DateFormatter iso8601withFractionalSeconds() { return ISO8601DateFormatter(true); }

    bool fractionalSeconds() const { return fractionalSeconds_; }

    // Milliseconds are cut, not rounded, so the text never names a later instant.
    QString string(Platform::Timestamp date) const;

    // With fractional seconds the text must carry a fraction, without them it
    // must not. None when the text is not such a date.
    std::optional<Platform::Timestamp> date(const QString& text) const;

private:
    explicit ISO8601DateFormatter(bool fractionalSeconds) : fractionalSeconds_(fractionalSeconds) {}
    bool fractionalSeconds_;
};

// The date's ISO 8601 text with milliseconds in UTC.
QString iso8601withFractionalSecondsString(Platform::Timestamp date);

// JSON dates as ISO 8601 texts: written with milliseconds; read with or
// without fractional seconds. A text without a zone is refused.
struct ISO8601DateCodec {
    static Platform::Timestamp read(const QJsonValue& value, const QString& path);
    static QJsonValue write(Platform::Timestamp value) { return iso8601withFractionalSecondsString(value); }
};

}  // namespace ZarnKit
