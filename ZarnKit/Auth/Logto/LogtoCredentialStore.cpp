#include "LogtoCredentialStore.h"

#include "LogtoError.h"

#include "Platform/Timestamp.h"

namespace ZarnKit {

using Platform::Json::Reader;

AccessToken AccessToken::fromJson(const Reader& reader)
{
    return {
        .token = reader.required<QString>(QStringLiteral("token")),
        .scope = reader.required<QString>(QStringLiteral("scope")),
        .expiresAt = reader.required<double>(QStringLiteral("expiresAt")),
    };
}

QJsonObject AccessToken::toJson() const
{
    return Platform::Json::Writer()
        .set(QStringLiteral("token"), token)
        .set(QStringLiteral("scope"), scope)
        .set(QStringLiteral("expiresAt"), expiresAt)
        .object();
}

QString LogtoCredentialError::localizedDescription() const
{
    return genericErrorDescription(QStringLiteral("LogtoCredentialError"), static_cast<int>(kind_));
}

// What a late keychain answer reaches: the store while it exists, and who
// waits for the tokens it brings.
struct LogtoCredentialStore::LateLoad {
    std::mutex mutex;
    LogtoCredentialStore* store = nullptr;
    std::function<void()> loaded;
    bool took = false;
};

LogtoCredentialStore::LogtoCredentialStore(std::optional<Platform::Keychain> keychain, Clock clock)
    : keychain_(std::move(keychain)), clock_(std::move(clock)), lateLoad_(std::make_shared<LateLoad>())
{
    lateLoad_->store = this;
    bool unanswered = false;
    state_ = load(unanswered);
    if (unanswered) loadWhenAnswered();
}

LogtoCredentialStore::~LogtoCredentialStore()
{
    std::lock_guard lock(lateLoad_->mutex);
    lateLoad_->store = nullptr;
}

void LogtoCredentialStore::whenLoadedLate(std::function<void()> loaded)
{
    std::unique_lock lock(lateLoad_->mutex);
    lateLoad_->loaded = std::move(loaded);
    if (lateLoad_->took && lateLoad_->loaded) lateLoad_->loaded();
}

// "Did not answer" is not "holds nothing": the three items are read again,
// in order, once the keychain answers.
void LogtoCredentialStore::loadWhenAnswered()
{
    struct Reading {
        LogtoCredentialSnapshot snapshot;
        bool failed = false;
    };
    auto reading = std::make_shared<Reading>();
    const std::weak_ptr<LateLoad> late = lateLoad_;
    const auto collect = [reading](std::optional<QString>& into) {
        return [reading, &into](std::optional<QString> value, std::optional<Platform::KeychainError> error) {
            if (error) reading->failed = true;
            into = std::move(value);
        };
    };
    keychain_->getStringWhenAnswering(kIdTokenKey, collect(reading->snapshot.idToken));
    keychain_->getStringWhenAnswering(kRefreshTokenKey, collect(reading->snapshot.refreshToken));
    keychain_->getStringWhenAnswering(
        kAccessTokenMapKey, [reading, late](std::optional<QString> map, std::optional<Platform::KeychainError> error) {
            if (error || reading->failed) return;
            if (map) reading->snapshot.accessTokenMap = decodeAccessTokenMap(*map);
            const auto shared = late.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (shared->store) shared->store->takeLateLoad(reading->snapshot);
        });
}

// Called with the late load's lock held.
void LogtoCredentialStore::takeLateLoad(const LogtoCredentialSnapshot& loaded)
{
    {
        std::lock_guard lock(mutex_);
        // A sign-in or sign-out since the start has the last word.
        if (state_.generation != 0 || state_.idToken || state_.refreshToken) return;
        if (!loaded.idToken && !loaded.refreshToken) return;
        state_.idToken = loaded.idToken;
        state_.refreshToken = loaded.refreshToken;
        state_.accessTokenMap = loaded.accessTokenMap;
    }
    lateLoad_->took = true;
    if (lateLoad_->loaded) lateLoad_->loaded();
}

double LogtoCredentialStore::now() const
{
    return clock_ ? clock_() : Platform::Timestamp::now().secondsSince1970();
}

QString LogtoCredentialStore::encodeAccessTokenMap(const QMap<QString, AccessToken>& map)
{
    const QJsonValue json = Platform::Json::Codec<QMap<QString, AccessToken>>::write(map);
    return QString::fromLatin1(Platform::Json::serialize(json).toBase64());
}

QMap<QString, AccessToken> LogtoCredentialStore::decodeAccessTokenMap(const QString& text)
{
    const QByteArray encoded = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Qt also takes unpadded text; standard base64 is only the canonical form.
    if (!decoded || QString::fromLatin1(decoded.decoded.toBase64()) != text) return {};
    try {
        return Platform::Json::Codec<QMap<QString, AccessToken>>::read(Platform::Json::parseValue(*decoded), {});
    } catch (const Platform::Json::DecodingError&) {
        return {};
    }
}

LogtoCredentialSnapshot LogtoCredentialStore::load(bool& unanswered) const
{
    LogtoCredentialSnapshot snapshot;
    if (!keychain_) return snapshot;
    const auto readString = [this, &unanswered](const QString& key) -> std::optional<QString> {
        try {
            return keychain_->getString(key);
        } catch (const Platform::KeychainError& error) {
            if (error.kind() == Platform::KeychainError::Kind::notAnswered) unanswered = true;
            return std::nullopt;
        }
    };
    snapshot.idToken = readString(kIdTokenKey);
    snapshot.refreshToken = readString(kRefreshTokenKey);
    if (const auto map = readString(kAccessTokenMapKey)) snapshot.accessTokenMap = decodeAccessTokenMap(*map);
    return snapshot;
}

std::optional<Platform::KeychainError> LogtoCredentialStore::persist(const LogtoCredentialSnapshot& snapshot) const
{
    if (!keychain_) return std::nullopt;
    // Each item on its own; the snapshot in memory stays what counts.
    std::optional<Platform::KeychainError> firstError;
    const auto attempt = [&firstError](auto&& write) {
        try {
            write();
        } catch (const Platform::KeychainError& error) {
            if (!firstError) firstError = error;
        }
    };
    const auto setOrRemove = [&](const QString& key, const std::optional<QString>& value) {
        attempt([&] { value ? keychain_->setString(key, *value) : keychain_->remove(key); });
    };
    setOrRemove(kIdTokenKey, snapshot.idToken);
    setOrRemove(kRefreshTokenKey, snapshot.refreshToken);
    attempt([&] {
        try {
            keychain_->setString(kAccessTokenMapKey, encodeAccessTokenMap(snapshot.accessTokenMap));
        } catch (const Platform::Json::EncodingError&) {
            keychain_->remove(kAccessTokenMapKey);
        }
    });
    return firstError;
}

LogtoCredentialSnapshot LogtoCredentialStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

quint64 LogtoCredentialStore::generation() const
{
    std::lock_guard lock(mutex_);
    return state_.generation;
}

std::optional<Platform::KeychainError> LogtoCredentialStore::storeSignInTokens(const LogtoCore::TokenResponse& response,
                                                                              quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    if (state_.generation != expectedGeneration) throw LogtoCredentialError();
    LogtoCredentialSnapshot next;
    next.generation = expectedGeneration + 1;
    next.idToken = response.idToken;
    next.refreshToken = response.refreshToken;
    next.accessTokenMap.insert(QStringLiteral("@"), AccessToken{response.accessToken, response.scope,
                                                                now() + static_cast<double>(response.expiresIn)});
    state_ = next;
    return persist(state_);
}

bool LogtoCredentialStore::isCurrentRefresh(quint64 generation, const QString& usedRefreshToken) const
{
    std::lock_guard lock(mutex_);
    return state_.generation == generation && state_.refreshToken == usedRefreshToken;
}

AccessToken LogtoCredentialStore::applyRefresh(const LogtoCore::TokenResponse& response,
                                               const QString& usedRefreshToken, const QString& cacheKey,
                                               quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    if (state_.generation != expectedGeneration || state_.refreshToken != usedRefreshToken)
        throw LogtoCredentialError();
    const AccessToken token{response.accessToken, response.scope, now() + static_cast<double>(response.expiresIn)};
    state_.accessTokenMap.insert(cacheKey, token);
    if (response.refreshToken) state_.refreshToken = response.refreshToken;
    if (response.idToken) state_.idToken = response.idToken;
    persist(state_);
    return token;
}

std::optional<QString> LogtoCredentialStore::clearLocked()
{
    std::optional<QString> refreshToken = state_.refreshToken;
    state_ = LogtoCredentialSnapshot{.generation = state_.generation + 1};
    persist(state_);
    return refreshToken;
}

std::optional<QString> LogtoCredentialStore::clear()
{
    std::lock_guard lock(mutex_);
    return clearLocked();
}

std::optional<QString> LogtoCredentialStore::clear(quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    if (state_.generation != expectedGeneration) throw LogtoCredentialError();
    return clearLocked();
}

}  // namespace ZarnKit
