#pragma once

#include "LogtoCore.h"

#include "Platform/Error.h"
#include "Platform/Json.h"
#include "Platform/Keychain.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace ZarnKit {

// One cached access token.
struct AccessToken {
    QString token;
    QString scope;
    // Seconds since 1970: the time of receipt plus the response's expires-in.
    double expiresAt = 0;

    static AccessToken fromJson(const Platform::Json::Reader& reader);
    QJsonObject toJson() const;
    bool operator==(const AccessToken&) const = default;
};

// The whole credential state at one moment.
struct LogtoCredentialSnapshot {
    // The credential epoch: 0 after loading, one more with every sign-in store and every clear.
    quint64 generation = 0;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    // By cache key: "@" for the default audience, the resource indicator, or
    // "urn:logto:organization:" and the organization's identifier.
    QMap<QString, AccessToken> accessTokenMap;

    bool operator==(const LogtoCredentialSnapshot&) const = default;
};

// A write that a newer sign-in or sign-out (or, for a refresh, a rotation of
// the refresh token it used) has overtaken.
class LogtoCredentialError : public Platform::Error {
public:
    enum class Kind { staleOperation };

    explicit LogtoCredentialError(Kind kind = Kind::staleOperation) : kind_(kind) {}
    Kind kind() const { return kind_; }
    bool operator==(const LogtoCredentialError& other) const { return kind_ == other.kind_; }
    QString describe() const override { return QStringLiteral("staleOperation"); }
    QString localizedDescription() const override;

private:
    Kind kind_;
};

// The signed-in user's tokens: a snapshot under a lock, mirrored in the
// keychain items "id_token", "refresh_token" and "access_token_map" of the
// service "io.logto.client". Every operation is synchronous and holds the lock
// throughout, keychain writes included, so the keychain never holds a mix of
// two snapshots. Callable from any thread.
class LogtoCredentialStore {
public:
    static inline const QString kKeychainService = QStringLiteral("io.logto.client");
    static inline const QString kIdTokenKey = QStringLiteral("id_token");
    static inline const QString kRefreshTokenKey = QStringLiteral("refresh_token");
    static inline const QString kAccessTokenMapKey = QStringLiteral("access_token_map");

    using Clock = std::function<double()>;  // seconds since 1970

    // Loads the snapshot from `keychain`; without one the store keeps its
    // tokens in memory only. Items that cannot be read count as absent, but
    // an item the keychain did not answer in time, or held back while its
    // keyring is locked, is unknown: it is read again once the keychain
    // answers (a locked keyring: at each later use of the store, until it
    // gives the item), and taken then, unless a sign-in or sign-out came
    // first. Until then no write touches it.
    explicit LogtoCredentialStore(std::optional<Platform::Keychain> keychain, Clock clock = {});
    ~LogtoCredentialStore();
    LogtoCredentialStore(const LogtoCredentialStore&) = delete;
    LogtoCredentialStore& operator=(const LogtoCredentialStore&) = delete;

    LogtoCredentialSnapshot snapshot() const;
    quint64 generation() const;
    // Whether the item of `key` has not been read yet (the keychain did not
    // answer or held it back): its value is unknown, not absent.
    bool isUnread(const QString& key) const;

    // Runs `loaded` (on any thread) when a late keychain answer brought a
    // token the store lacked, also when that happened before this call.
    void whenLoadedLate(std::function<void()> loaded);

    // The tokens of a completed sign-in, when `expectedGeneration` is still
    // current (else LogtoCredentialError): a new generation holding only the
    // default audience's access token. Returns why the keychain did not take
    // them, if it did not: the sign-in then lasts only while this process runs.
    std::optional<Platform::KeychainError> storeSignInTokens(const LogtoCore::TokenResponse& response, quint64 expectedGeneration);

    struct StoredRefresh {
        AccessToken token;
        // Why the keychain did not take the new state, if it did not.
        std::optional<Platform::KeychainError> keychainError;
    };
    // The result of a refresh-token grant for `cacheKey`, when the generation
    // is still the expected one and `usedRefreshToken` is still the stored
    // one (else LogtoCredentialError). Returns the access token stored.
    StoredRefresh applyRefresh(const LogtoCore::TokenResponse& response, const QString& usedRefreshToken,
                               const QString& cacheKey, quint64 expectedGeneration);

    // Whether a refresh begun in `generation` with `usedRefreshToken` could
    // still commit.
    bool isCurrentRefresh(quint64 generation, const QString& usedRefreshToken) const;

    struct Cleared {
        std::optional<QString> refreshToken;
        // Why the keychain may still hold tokens, if it may (none when the
        // store held none and knew the keychain held none).
        std::optional<Platform::KeychainError> keychainError;
    };
    // Empties the store (a new generation) and returns the refresh token held.
    Cleared clear();
    // The same, only while the generation is `expectedGeneration` (else
    // LogtoCredentialError, and nothing changes).
    Cleared clear(quint64 expectedGeneration);

    // The keychain text of an access-token map: its JSON in standard base64.
    static QString encodeAccessTokenMap(const QMap<QString, AccessToken>& map);
    // The map of such a text; empty when it is not base64 or not such JSON.
    static QMap<QString, AccessToken> decodeAccessTokenMap(const QString& text);

private:
    struct LateLoad;
    // Adds to `unread` the items whose stored value is unknown.
    LogtoCredentialSnapshot load(QSet<QString>& unread) const;
    void loadWhenAnswered() const;
    void takeLateLoad(const LogtoCredentialSnapshot& loaded, const QSet<QString>& answered);
    // A use of the store while items are unknown asks the keychain again,
    // unless a late load is already waiting. Called without the lock.
    void askAgainIfHeldBack(bool heldBack) const;
    // Called with the lock held. Returns the first error of the keychain.
    std::optional<Platform::KeychainError> persist(const LogtoCredentialSnapshot& snapshot) const;
    Cleared clearLocked();
    double now() const;

    std::optional<Platform::Keychain> keychain_;
    Clock clock_;
    mutable std::mutex mutex_;
    LogtoCredentialSnapshot state_;
    // Keys of the items not read yet; empty from the first sign-in or clear.
    QSet<QString> unread_;
    mutable std::atomic<bool> lateLoadInFlight_{false};
    std::shared_ptr<LateLoad> lateLoad_;
};

}  // namespace ZarnKit
