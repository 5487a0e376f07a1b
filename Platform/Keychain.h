#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

class KeychainError : public Error {
public:
    explicit KeychainError(QString message) : message_(std::move(message)) {}
    QString describe() const override { return QStringLiteral("Keychain error: ") + message_; }

private:
    QString message_;
};

// Where keychain items live. Every call is synchronous and throws KeychainError.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual std::optional<QByteArray> read(const QString& service, const QString& key) = 0;
    virtual void write(const QString& service, const QString& key, const QByteArray& value, bool isText) = 0;
    virtual void remove(const QString& service, const QString& key) = 0;
    virtual void removeAll(const QString& service) = 0;
    // Gets ready for the first call (connects), then runs `ready`, on any
    // thread; a backend on a worker returns at once.
    virtual void prepare(std::function<void()> ready = {})
    {
        if (ready) ready();
    }
    // A write whose end nobody waits for; its failure is dropped.
    virtual void writeInBackground(const QString& service, const QString& key, const QByteArray& value, bool isText)
    {
        try {
            write(service, key, value, isText);
        } catch (const KeychainError&) {
        }
    }
};

// How long a call of the Secret Service backend waits for its answer.
inline constexpr std::chrono::milliseconds kKeychainAnswerTimeout{1000};

// The Secret Service (gnome-keyring, KWallet, ...) over libsecret, on a worker
// thread with a time-out of kKeychainAnswerTimeout (KeychainWorker.h). Items
// carry the attributes "service" and "key".
std::shared_ptr<KeychainBackend> makeSecretServiceKeychainBackend();
// Items kept in this process's memory only, for unit tests.
std::shared_ptr<KeychainBackend> makeInMemoryKeychainBackend();

// The items of one service. The access group has no meaning on this platform
// and is only kept for callers that ask for it.
class Keychain {
public:
    Keychain(QString service, QString accessGroup, std::shared_ptr<KeychainBackend> backend = defaultBackend());

    QString service() const { return service_; }
    QString accessGroup() const { return accessGroup_; }

    std::optional<QString> getString(const QString& key) const;
    std::optional<QByteArray> getData(const QString& key) const;
    void setString(const QString& key, const QString& value) const;
    void setData(const QString& key, const QByteArray& value) const;
    // Returns at once; reads of this process see the value, the keychain gets
    // it when it answers.
    void setStringInBackground(const QString& key, const QString& value) const;
    void remove(const QString& key) const;
    void removeAll() const;

    // The Secret Service unless a test chose another.
    static std::shared_ptr<KeychainBackend> defaultBackend();
    static void setDefaultBackend(std::shared_ptr<KeychainBackend> backend);

private:
    QString service_;
    QString accessGroup_;
    std::shared_ptr<KeychainBackend> backend_;
};

}  // namespace Platform
