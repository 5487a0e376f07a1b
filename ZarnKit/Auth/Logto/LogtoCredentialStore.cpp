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

LogtoCredentialStore::LogtoCredentialStore(std::optional<Platform::Keychain> keychain, Clock clock)
    : keychain_(std::move(keychain)), clock_(std::move(clock))
{
    state_ = load();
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

LogtoCredentialSnapshot LogtoCredentialStore::load() const
{
    LogtoCredentialSnapshot snapshot;
    if (!keychain_) return snapshot;
    const auto readString = [this](const QString& key) -> std::optional<QString> {
        try {
            return keychain_->getString(key);
        } catch (const Platform::KeychainError&) {
            return std::nullopt;
        }
    };
    snapshot.idToken = readString(kIdTokenKey);
    snapshot.refreshToken = readString(kRefreshTokenKey);
    if (const auto map = readString(kAccessTokenMapKey)) snapshot.accessTokenMap = decodeAccessTokenMap(*map);
    return snapshot;
}

void LogtoCredentialStore::persist(const LogtoCredentialSnapshot& snapshot) const
{
    if (!keychain_) return;
    // Each item on its own; the snapshot in memory stays what counts.
    const auto attempt = [](auto&& write) {
        try {
            write();
        } catch (const Platform::KeychainError&) {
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

void LogtoCredentialStore::storeSignInTokens(const LogtoCore::TokenResponse& response, quint64 expectedGeneration)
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
    persist(state_);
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
