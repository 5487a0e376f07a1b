#pragma once

#include "Platform/Json.h"

#include <QByteArray>

namespace ZarnKit {

// The value's JSON bytes in its own default form (dates as seconds since 2001).
// Throws Platform::Json::EncodingError for what JSON cannot hold.
template <typename T>
QByteArray toJSONData(const T& value)
{
    return Platform::Json::serialize(Platform::Json::Codec<T>::write(value));
}

// Throws Platform::Json::DecodingError with the key path of the first problem.
template <typename T>
T fromJSONData(const QByteArray& data)
{
    return Platform::Json::Codec<T>::read(Platform::Json::parseValue(data), QString());
}

}  // namespace ZarnKit
