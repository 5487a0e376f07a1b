#pragma once

#include <QHashFunctions>
#include <QList>

#include <optional>

// Memberwise hashing of records: an optional adds a presence marker before its
// value and a list its count before its elements, so absent, empty and present
// never hash alike by construction.
namespace Platform::HashCombine {

template <typename T>
size_t value(size_t seed, const T& v)
{
    return QtPrivate::QHashCombine()(seed, v);
}

template <typename T>
size_t list(size_t seed, const QList<T>& values)
{
    seed = value(seed, values.size());
    for (const T& v : values) seed = value(seed, v);
    return seed;
}

template <typename T>
size_t optional(size_t seed, const std::optional<T>& v)
{
    seed = value(seed, v.has_value());
    return v ? value(seed, *v) : seed;
}

template <typename T>
size_t optionalList(size_t seed, const std::optional<QList<T>>& values)
{
    seed = value(seed, values.has_value());
    return values ? list(seed, *values) : seed;
}

}  // namespace Platform::HashCombine
