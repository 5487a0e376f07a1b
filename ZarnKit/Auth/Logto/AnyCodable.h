#pragma once

#include "Platform/Json.h"

#include <QJsonValue>
#include <QString>

namespace ZarnKit {

// Any one JSON value: null, boolean, 64-bit integer, double, text, or arrays
// and objects of such values, nested as deep as they come. A number reads as
// an integer when it is whole and fits in 64 bits (2.0 included), else as a
// double.
class AnyCodable {
public:
    enum class Kind { null, boolean, integer, number, text, array, object };

    AnyCodable() = default;
    explicit AnyCodable(QJsonValue value) : value_(std::move(value)) {}

    const QJsonValue& value() const { return value_; }
    // Undefined is no JSON value: writing it fails.
    bool isSupported() const { return !value_.isUndefined(); }
    Kind kind() const;

    // Fails with DecodingError "Unsupported JSON value" for anything else.
    static AnyCodable read(const QJsonValue& value, const QString& path);
    // Fails with EncodingError "Unsupported JSON value" for an undefined value.
    QJsonValue write() const;

    friend bool operator==(const AnyCodable&, const AnyCodable&) = default;

private:
    QJsonValue value_;
};

}  // namespace ZarnKit

template <>
struct Platform::Json::Codec<ZarnKit::AnyCodable> {
    static ZarnKit::AnyCodable read(const QJsonValue& value, const QString& path)
    {
        return ZarnKit::AnyCodable::read(value, path);
    }
    static QJsonValue write(const ZarnKit::AnyCodable& value) { return value.write(); }
};
