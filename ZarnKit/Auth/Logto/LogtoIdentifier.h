#pragma once

#include "ZarnKit/RawValue.h"

#include "Platform/Json.h"
#include "Platform/RawEnum.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ZarnKit {

// Which kind of contact an identifier is.
enum class LogtoIdentifierType { email, phone };

inline constexpr auto kLogtoIdentifierTypeRawValues = Platform::makeRawValueTable<LogtoIdentifierType>(
    std::pair{LogtoIdentifierType::email, "email"}, std::pair{LogtoIdentifierType::phone, "phone"});

inline QString toRaw(LogtoIdentifierType type) { return kLogtoIdentifierTypeRawValues.toRaw(type); }

template <>
inline std::optional<LogtoIdentifierType> fromRaw<LogtoIdentifierType>(QStringView raw)
{
    return kLogtoIdentifierTypeRawValues.fromRaw(raw);
}

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::LogtoIdentifierType>
    : Platform::Json::RawTextCodec<ZarnKit::LogtoIdentifierType, ZarnKit::kLogtoIdentifierTypeRawValues> {};

namespace ZarnKit {

// An e-mail address or telephone number as the identity service takes it:
// {"type": "email" | "phone", "value": ...}. The value is sent as given.
struct LogtoIdentifier {
    LogtoIdentifierType type = LogtoIdentifierType::email;
    QString value;

    static LogtoIdentifier fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const LogtoIdentifier&) const = default;
};

}  // namespace ZarnKit
