// libsecret's headers use the identifier "signals", which Qt defines as a macro.
#undef signals
#include <libsecret/secret.h>

#include "Keychain.h"
#include "KeychainSpill.h"
#include "KeychainWorker.h"

#include <utility>

namespace Platform {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema kSchema = {
        "me.pelvox.Zarn.Item",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

[[noreturn]] void throwError(GError* error, const char* what)
{
    QString message = QString::fromUtf8(what);
    if (error) {
        message += QStringLiteral(": ") + QString::fromUtf8(error->message);
        g_error_free(error);
    }
    throw KeychainError(message);
}

// Opens the session that libsecret keeps for the later calls.
void openSecretService()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    if (service) g_object_unref(service);
}

// The default collection, without prompting; none when there is none or the
// service cannot be reached (the call itself then says why).
SecretCollection* defaultCollection(SecretService** service)
{
    *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!*service) return nullptr;
    return secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                            nullptr);
}

// Whether the default collection is locked; when it is and `mayAsk` is set,
// the user is asked to unlock it first, and `mayAsk` cleared.
bool defaultCollectionIsLocked(bool& mayAsk)
{
    SecretService* service = nullptr;
    SecretCollection* collection = defaultCollection(&service);
    bool locked = collection && secret_collection_get_locked(collection);
    if (locked && std::exchange(mayAsk, false)) {
        GList* objects = g_list_append(nullptr, collection);
        const gint unlocked = secret_service_unlock_sync(service, objects, nullptr, nullptr, nullptr);
        g_list_free(objects);
        locked = unlocked <= 0;
    }
    if (collection) g_object_unref(collection);
    if (service) g_object_unref(service);
    return locked;
}

[[noreturn]] void throwLocked()
{
    throw KeychainError(QStringLiteral("The keyring is locked"), KeychainError::Kind::locked);
}

class SecretServiceKeychainBackend : public KeychainBackend {
public:
    void prepare(std::function<void()> ready) override
    {
        openSecretService();
        if (ready) ready();
    }

    std::optional<QByteArray> read(const QString& service, const QString& key) override
    {
        ensureUnlocked();
        GError* error = nullptr;
        const QByteArray serviceBytes = service.toUtf8();
        const QByteArray keyBytes = key.toUtf8();
        SecretValue* value = secret_password_lookup_binary_sync(
            schema(), nullptr, &error, "service", serviceBytes.constData(), "key", keyBytes.constData(), nullptr);
        if (error) throwError(error, "Couldn't read the item");
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        QByteArray result(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        return result;
    }

    void write(const QString& service, const QString& key, const QByteArray& data, bool isText) override
    {
        ensureUnlocked();
        GError* error = nullptr;
        const QByteArray serviceBytes = service.toUtf8();
        const QByteArray keyBytes = key.toUtf8();
        const QByteArray label = serviceBytes + " " + keyBytes;
        SecretValue* value =
            secret_value_new(data.constData(), data.size(), isText ? "text/plain" : "application/octet-stream");
        const gboolean stored = secret_password_store_binary_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr, &error, "service",
            serviceBytes.constData(), "key", keyBytes.constData(), nullptr);
        secret_value_unref(value);
        if (error || !stored) throwError(error, "Couldn't store the item");
    }

    void remove(const QString& service, const QString& key) override
    {
        ensureUnlocked();
        GError* error = nullptr;
        const QByteArray serviceBytes = service.toUtf8();
        const QByteArray keyBytes = key.toUtf8();
        secret_password_clear_sync(schema(), nullptr, &error, "service", serviceBytes.constData(), "key",
                                             keyBytes.constData(), nullptr);
        if (error) throwError(error, "Couldn't remove the item");
    }

    void removeAll(const QString& service) override
    {
        ensureUnlocked();
        GError* error = nullptr;
        const QByteArray serviceBytes = service.toUtf8();
        secret_password_clear_sync(schema(), nullptr, &error, "service", serviceBytes.constData(),
                                             nullptr);
        if (error) throwError(error, "Couldn't remove the items");
    }

private:
    // A locked keyring is asked to unlock once for the process (one prompt);
    // while it stays locked, calls fail at once instead of prompting again.
    // Its items are held back then, which is not "absent".
    void ensureUnlocked()
    {
        if (defaultCollectionIsLocked(mayAskToUnlock_)) throwLocked();
    }

    // Only the worker's thread calls.
    bool mayAskToUnlock_ = true;
};

}  // namespace

std::shared_ptr<KeychainBackend> makeSecretServiceKeychainBackend(std::chrono::milliseconds answerTimeout)
{
    // A keyring that must prompt (locked, or without a default collection)
    // may never answer a call.
    return makeKeychainWorker(std::make_shared<SecretServiceKeychainBackend>(), answerTimeout,
                              KeychainSpill::defaultPath());
}

}  // namespace Platform
