/*
 * Classifies a JSON value and guards its way in and out: undefined is refused in both directions,
 * and a non-finite number on writing.
 */
#include "AnyCodable.h"

#include <cmath>

namespace ZarnKit {

namespace {

const QString kUnsupported = QStringLiteral("Unsupported JSON value");

// 2.0 passes and 2.5 fails the trunc comparison; NaN and the infinities fail isfinite.
bool isWholeInt64(double number)
{
    // 2^63 itself is out of range; -2^63 is in.
    return std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
           number < 9223372036854775808.0;
}

}  // namespace

AnyCodable::Kind AnyCodable::kind() const
{
    switch (value_.type()) {
    case QJsonValue::Bool: return Kind::boolean;
    case QJsonValue::Double: return isWholeInt64(value_.toDouble()) ? Kind::integer : Kind::number;
    case QJsonValue::String: return Kind::text;
    case QJsonValue::Array: return Kind::array;
    case QJsonValue::Object: return Kind::object;
    case QJsonValue::Null:
    // Undefined is reported as null here; isSupported() tells the two apart.
    case QJsonValue::Undefined: break;
    }
    return Kind::null;
}

AnyCodable AnyCodable::read(const QJsonValue& value, const QString& path)
{
    // Parsed JSON holds only supported values, nested ones included.
    if (value.isUndefined()) throw Platform::Json::DecodingError(path, kUnsupported);
    return AnyCodable(value);
}

QJsonValue AnyCodable::write() const
{
    if (value_.isUndefined()) throw Platform::Json::EncodingError(kUnsupported);
    // JSON has no notation for NaN or infinity, so such a number fails here instead of being
    // written as something else.
    if (value_.isDouble() && !std::isfinite(value_.toDouble())) throw Platform::Json::EncodingError(kUnsupported);
    return value_;
}

}  // namespace ZarnKit
