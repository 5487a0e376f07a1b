#pragma once

#include <utility>

namespace Zarn {

// A model's property write: stores `value` and runs `announce` only when it
// differs from what `member` holds. True when it changed.
template <typename T, typename Value, typename Announce>
bool assignChanged(T& member, Value&& value, Announce&& announce)
{
    if (member == value) return false;
    member = std::forward<Value>(value);
    announce();
    return true;
}

}  // namespace Zarn
