#pragma once

#include "Platform/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZarnKit {

// The error body of the identity service: {"code": ..., "message": ...}, both
// optional (absent or null), other keys ignored.
struct LogtoErrorResponse {
    std::optional<QString> code;
    std::optional<QString> message;

    static LogtoErrorResponse fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoErrorResponse&) const = default;

    // The body read as one; none when it is not a JSON object whose "code"
    // and "message", where present, are text or null.
    static std::optional<LogtoErrorResponse> decode(const QByteArray& body);

    // "LogtoErrorResponse(code: Optional(\"...\"), message: nil)".
    QString describe() const;
};

}  // namespace ZarnKit
