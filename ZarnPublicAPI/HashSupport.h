#pragma once

#include <QHashFunctions>

#include <optional>

namespace ZarnPublicAPI {

// Qt has no qHash for std::optional; an absent value hashes apart from any present one.
template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

}  // namespace ZarnPublicAPI
