#pragma once

#include <utility>

namespace Zarn {

// Stores `value` in `field` and emits `changed` of `object`, only when the
// value differs from the current one: how the models' properties notify.
template <typename Object, typename T, typename U>
void assignIfChanged(Object* object, T& field, U&& value, void (Object::*changed)())
{
    if (field == value) return;
    field = std::forward<U>(value);
    emit(object->*changed)();
}

}  // namespace Zarn
