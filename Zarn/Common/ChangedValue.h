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

// Stores `value` in `field` and emits `changed` of `object`, only when the
// value differs from the current one: how the models' properties notify.
template <typename Object, typename T, typename U>
void assignIfChanged(Object* object, T& field, U&& value, void (Object::*changed)())
{
    if (storeIfChanged(field, std::forward<U>(value))) emit(object->*changed)();
}

}  // namespace Zarn
