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
    // `notAnswered`: the keychain took longer than its time-out, so what it
    // holds is unknown (a change made meanwhile still waits for it).
    // `locked`: the keyring holds its items back until the user unlocks it;
    // what it holds is unknown too.
    enum class Kind { failed, notAnswered, locked };

    explicit KeychainError(QString message, Kind kind = Kind::failed) : message_(std::move(message)), kind_(kind) {}
    QString describe() const override { return QStringLiteral("Keychain error: ") + message_; }
    QString message() const { return message_; }
    Kind kind() const { return kind_; }
    // Whether the keychain may hold the item all the same.
    bool leavesItemUnknown() const { return kind_ != Kind::failed; }

private:
    QString message_;
    Kind kind_;
};

// What a read that waited for the keychain's answer found: the value (none
// when the item is absent), or why it could not be read.
struct KeychainReading {
    std::optional<QByteArray> value;
    std::optional<KeychainError> error;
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
    // Reads once the keychain answers, however long that takes, and gives
    // what it found to `done` on any thread; returns at once on a worker.
    virtual void readWhenAnswering(const QString& service, const QString& key,
                                   std::function<void(KeychainReading)> done)
    {
        KeychainReading reading;
        try {
            reading.value = read(service, key);
        } catch (const KeychainError& error) {
            reading.error = error;
        }
        done(std::move(reading));
    }
    // At the program's end: waits at most `within` for the changes still
    // under way; false when some were not taken (a worker keeps them for the
    // next start, KeychainSpill.h).
    virtual bool finishChanges(std::chrono::milliseconds within)
    {
        (void)within;
        return true;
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
// carry the attributes "service" and "key". A locked default collection is
// asked to unlock once per process (one prompt); while it stays locked every
// call fails at once with Kind::locked (checked without prompting), so a read
// then is an error, not an absent item.
std::shared_ptr<KeychainBackend> makeSecretServiceKeychainBackend(
    std::chrono::milliseconds answerTimeout = kKeychainAnswerTimeout);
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
    // Once the keychain answers, however long that takes (after the calls
    // queued before it); `done` runs on any thread.
    void getStringWhenAnswering(const QString& key, std::function<void(std::optional<QString>, std::optional<KeychainError>)> done) const;
    // A change that times out throws KeychainError::Kind::notAnswered and
    // still reaches the keychain when it answers.
    void setString(const QString& key, const QString& value) const;
    void setData(const QString& key, const QByteArray& value) const;
    // Returns at once; reads of this process see the value, the keychain gets
    // it when it answers.
    void setStringInBackground(const QString& key, const QString& value) const;
    void remove(const QString& key) const;
    void removeAll() const;

    // The Secret Service unless a test chose another.
    static std::shared_ptr<KeychainBackend> defaultBackend();
    // finishChanges() of the default backend, for the program's quit.
    static bool finishChanges(std::chrono::milliseconds within);
    static void setDefaultBackend(std::shared_ptr<KeychainBackend> backend);

private:
    QString service_;
    QString accessGroup_;
    std::shared_ptr<KeychainBackend> backend_;
};

}  // namespace Platform
