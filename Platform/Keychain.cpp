/*
 * Forwards keychain calls for one service to a backend, converting between QString and UTF-8 bytes
 * on the way. One process-wide slot, guarded by a mutex, holds the default backend, which is built
 * the first time it is asked for. A Keychain keeps the backend it was constructed with, so a new
 * default reaches only objects made afterwards. The in-memory backend here is a locked map keyed
 * by service and key.
 */
#include "Keychain.h"

#include <map>
#include <mutex>

namespace Platform {

namespace {

std::mutex& defaultBackendMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold defaultBackendMutex() while they use the returned reference.
std::shared_ptr<KeychainBackend>& defaultBackendSlot()
{
    static std::shared_ptr<KeychainBackend> backend;
    return backend;
}

class InMemoryKeychainBackend : public KeychainBackend {
public:
    std::optional<QByteArray> read(const QString& service, const QString& key) override
    {
        std::lock_guard lock(mutex_);
        auto found = items_.find({service, key});
        if (found == items_.end()) return std::nullopt;
        return found->second;
    }
    void write(const QString& service, const QString& key, const QByteArray& value, bool) override
    {
        std::lock_guard lock(mutex_);
        items_[{service, key}] = value;
    }
    void remove(const QString& service, const QString& key) override
    {
        std::lock_guard lock(mutex_);
        items_.erase({service, key});
    }
    void removeAll(const QString& service) override
    {
        std::lock_guard lock(mutex_);
        // The map's key is the pair {service, key}, so first.first is the service.
        std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
    }

private:
    std::mutex mutex_;
    std::map<std::pair<QString, QString>, QByteArray> items_;
};

}  // namespace

std::shared_ptr<KeychainBackend> makeInMemoryKeychainBackend()
{
    return std::make_shared<InMemoryKeychainBackend>();
}

Keychain::Keychain(QString service, QString accessGroup, std::shared_ptr<KeychainBackend> backend)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)), backend_(std::move(backend))
{
}

bool Keychain::finishChanges(std::chrono::milliseconds within)
{
    std::shared_ptr<KeychainBackend> backend;
    {
        // Copies the pointer and lets the mutex go before waiting; otherwise defaultBackend()
        // would block for as long as `within`.
        std::lock_guard lock(defaultBackendMutex());
        backend = defaultBackendSlot();
    }
    // A program that never used the keychain has nothing under way.
    return !backend || backend->finishChanges(within);
}

std::shared_ptr<KeychainBackend> Keychain::defaultBackend()
{
    std::lock_guard lock(defaultBackendMutex());
    auto& slot = defaultBackendSlot();
    // Also builds a new backend after setDefaultBackend() was given null.
    if (!slot) slot = makeSecretServiceKeychainBackend();
    return slot;
}

void Keychain::setDefaultBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(defaultBackendMutex());
    defaultBackendSlot() = std::move(backend);
}

std::optional<QString> Keychain::getString(const QString& key) const
{
    auto data = backend_->read(service_, key);
    if (!data) return std::nullopt;
    return QString::fromUtf8(*data);
}

std::optional<QByteArray> Keychain::getData(const QString& key) const
{
    return backend_->read(service_, key);
}

void Keychain::getStringWhenAnswering(
    const QString& key, std::function<void(std::optional<QString>, std::optional<KeychainError>)> done) const
{
    // An absent item reaches `done` with neither text nor error, so a caller must look at both.
    backend_->readWhenAnswering(service_, key, [done = std::move(done)](KeychainReading reading) {
        std::optional<QString> text;
        if (reading.value) text = QString::fromUtf8(*reading.value);
        done(std::move(text), std::move(reading.error));
    });
}

void Keychain::setString(const QString& key, const QString& value) const
{
    // The last argument tells the backend that the bytes are text; setData() passes false.
    backend_->write(service_, key, value.toUtf8(), true);
}

void Keychain::setStringInBackground(const QString& key, const QString& value) const
{
    backend_->writeInBackground(service_, key, value.toUtf8(), true);
}

void Keychain::setData(const QString& key, const QByteArray& value) const
{
    backend_->write(service_, key, value, false);
}

void Keychain::remove(const QString& key) const
{
    backend_->remove(service_, key);
}

void Keychain::removeAll() const
{
    backend_->removeAll(service_);
}

}  // namespace Platform
