#pragma once

#include <QString>

#include <concepts>

namespace Velmora {

// Each family of settings specializes this with `prefix()` and `key(entry)`.
template <typename E>
struct PersistStoreEntryTraits;

template <typename E>
concept PersistStoreEntry = requires(E entry) {
    { PersistStoreEntryTraits<E>::prefix() } -> std::convertible_to<QString>;
    { PersistStoreEntryTraits<E>::key(entry) } -> std::convertible_to<QString>;
};

// The stored name: the family's prefix followed by the entry's key.
template <PersistStoreEntry E>
QString settingsKey(E entry)
{
    return QString(PersistStoreEntryTraits<E>::prefix()) + QString(PersistStoreEntryTraits<E>::key(entry));
}

}  // namespace Velmora
