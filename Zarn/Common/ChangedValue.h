#pragma once

#include <utility>

namespace Zarn {

// Stores `value` in `field` when they differ; true when it did, so that the
// caller notifies only on a real change.
template <typename T, typename U>
bool storeIfChanged(T& field, U&& value)
{
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

// A model's property write: stores `value` and runs `announce` only when it
// differs from what `member` holds. True when it changed.
template <typename T, typename Value, typename Announce>
bool assignChanged(T& member, Value&& value, Announce&& announce)
{
    if (!storeIfChanged(member, std::forward<Value>(value))) return false;
    announce();
    return true;
}

}  // namespace Zarn
