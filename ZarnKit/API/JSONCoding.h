#pragma once

#include "Platform/Json.h"

#include <QByteArray>

namespace ZarnKit {

// The two JSON decoders of the catalogue API. They differ in how a plain
// `Timestamp` member is read; members with a codec of their own keep it.
enum class JSONDecoder {
    pipeline,  // ISO 8601 texts, with or without fractional seconds: every newer-API answer but one
    plain,     // seconds since 2001-01-01 00:00 UTC: the remote configuration
};

// How a request body writes its plain `Timestamp` members.
enum class JSONEncoder {
    plain,                        // seconds since 2001
    iso8601withFractionalSeconds, // ISO 8601 in UTC with milliseconds
};

const Platform::Json::DateForm* dateForm(JSONDecoder decoder);
const Platform::Json::DateForm* dateForm(JSONEncoder encoder);

// Throws Platform::Json::DecodingError with the key path of the first problem.
template <typename T>
T decodeJSON(const QByteArray& data, JSONDecoder decoder)
{
    const Platform::Json::DateFormScope scope(dateForm(decoder));
    return Platform::Json::Codec<T>::read(Platform::Json::parseValue(data), QString());
}

// Throws Platform::Json::EncodingError for what JSON cannot hold.
template <typename T>
QByteArray encodeJSON(const T& value, JSONEncoder encoder)
{
    const Platform::Json::DateFormScope scope(dateForm(encoder));
    return Platform::Json::serialize(Platform::Json::Codec<T>::write(value));
}

}  // namespace ZarnKit
