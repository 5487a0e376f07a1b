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

}  // namespace Zarn
