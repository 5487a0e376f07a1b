#pragma once

#include "PersistStoreEntry.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <future>
#include <mutex>
#include <optional>

namespace Velmora {

// The settings store: values in the application group's user-defaults suite,
// short identifiers in the keychain. Every operation needs App::shared().setup
// to have run and stops the program otherwise.
class PersistStore {
public:
    static PersistStore& shared();

    // The installation identifier; stops the program before setup().
    QString uuid() const;

    static QVariant get(const QString& key);
    static void set(const QString& key, const QVariant& value);  // invalid value removes
    static void remove(const QString& key);
    static void clear();

    static std::optional<QString> getKeychain(const QString& key);
    static void setKeychain(const QString& key, const std::optional<QString>& value);
    static void removeKeychain(const QString& key);
    static std::optional<QByteArray> getKeychainData(const QString& key);
    static void setKeychainData(const QString& key, const std::optional<QByteArray>& value);
    static void clearKeychain();

    template <PersistStoreEntry E> static QVariant get(E entry) { return get(settingsKey(entry)); }
    template <PersistStoreEntry E> static void set(E entry, const QVariant& value) { set(settingsKey(entry), value); }
    template <PersistStoreEntry E> static void remove(E entry) { remove(settingsKey(entry)); }
    template <PersistStoreEntry E> static std::optional<QString> getKeychain(E entry) { return getKeychain(settingsKey(entry)); }
    template <PersistStoreEntry E> static void setKeychain(E entry, const std::optional<QString>& value) { setKeychain(settingsKey(entry), value); }
    template <PersistStoreEntry E> static void removeKeychain(E entry) { removeKeychain(settingsKey(entry)); }
    template <PersistStoreEntry E> static std::optional<QByteArray> getKeychainData(E entry) { return getKeychainData(settingsKey(entry)); }
    template <PersistStoreEntry E> static void setKeychainData(E entry, const std::optional<QByteArray>& value) { setKeychainData(settingsKey(entry), value); }

    // Loads or creates the device identifier and writes the install and launch bookkeeping.
    static void setup();

private:
    PersistStore() = default;
    // Ready at once from the settings copy; otherwise the keychain is asked on
    // the thread pool once start-up is over, or by the first read of `uuid`
    // before that, which waits for it.
    static std::shared_future<QString> loadOrCreateDeviceIdentifier();

    mutable std::mutex mutex_;
    std::optional<std::shared_future<QString>> uuid_;
};

}  // namespace Velmora
