/*
 * Keeps the signed-in session's tokens in memory under a lock and mirrors them to an optional
 * keychain, treating the memory copy as the one that counts. Construction reads the stored items;
 * those the keychain could not answer for are marked unread, left untouched by writes and merged
 * in once an answer arrives. Sign-in and clearing raise a generation number, while a refresh keeps
 * it. Callers take the generation first and hand it back with their result, so work begun in an
 * earlier session is refused by an exception. Keychain write failures are returned, not thrown,
 * and do not undo the change in memory.
 */
#include "LogtoCredentialStore.h"

#include "LogtoError.h"

#include "Platform/Timestamp.h"

namespace ZarnKit {

using Platform::Json::Reader;

AccessToken AccessToken::fromJson(const Reader& reader)
{
    // All three members are required. When the stored map is read, a decoding error drops the
    // whole map rather than one entry.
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
    // Passes on the kind's numeric value, so reordering the enumerators changes the number passed.
    return genericErrorDescription(QStringLiteral("LogtoCredentialError"), static_cast<int>(kind_));
}

// What a late keychain answer reaches: the store while it exists, and who
// waits for the tokens it brings.
struct LogtoCredentialStore::LateLoad {
    // Guards the other members. Where both locks are needed, this one is taken before the store's
    // own mutex_.
    std::mutex mutex;
    // Null once the store is destroyed; an answer arriving after that is dropped.
    LogtoCredentialStore* store = nullptr;
    // Runs with the mutex above held, so it must not call whenLoadedLate or destroy the store.
    std::function<void()> loaded;
    // Set once a late answer has brought an ID or refresh token, and never reset.
    bool took = false;
};

LogtoCredentialStore::LogtoCredentialStore(std::optional<Platform::Keychain> keychain, Clock clock)
    : keychain_(std::move(keychain)), clock_(std::move(clock)), lateLoad_(std::make_shared<LateLoad>())
{
    // Must precede loadWhenAnswered, whose last callback reaches the store through this pointer.
    // The re-read starts only after state_ holds the first result, since it merges into it.
    lateLoad_->store = this;
    state_ = load(unread_);
    if (!unread_.isEmpty()) loadWhenAnswered();
}

LogtoCredentialStore::~LogtoCredentialStore()
{
    // Waits for a late answer being applied right now; the next one finds the null pointer and
    // returns.
    std::lock_guard lock(lateLoad_->mutex);
    lateLoad_->store = nullptr;
}

void LogtoCredentialStore::whenLoadedLate(std::function<void()> loaded)
{
    std::unique_lock lock(lateLoad_->mutex);
    lateLoad_->loaded = std::move(loaded);
    // The tokens may have arrived before anyone registered, so the callback then runs at once
    // instead of being missed.
    if (lateLoad_->took && lateLoad_->loaded) lateLoad_->loaded();
}

// "Did not answer" and "locked" are not "holds nothing": the three items are
// read again, in order, once the keychain answers, and what was not read
// before is taken from them.
void LogtoCredentialStore::loadWhenAnswered() const
{
    // Needed for the call from the constructor; askAgainIfHeldBack has already set the flag.
    // Requires a keychain, which holds because items become unread only when one exists.
    lateLoadInFlight_ = true;
    struct Reading {
        LogtoCredentialSnapshot snapshot;
        QSet<QString> answered;
    };
    // Shared by the three callbacks, which may outlive this call. Each holds its own reference,
    // and that also keeps the `into` references valid.
    auto reading = std::make_shared<Reading>();
    // Weak, so that a pending answer does not keep the record alive after the store is gone.
    const std::weak_ptr<LateLoad> late = lateLoad_;
    const auto collect = [reading](const QString& key, std::optional<QString>& into) {
        return [reading, key, &into](std::optional<QString> value, std::optional<Platform::KeychainError> error) {
            // An item that is still unknown stays out of `answered`. Any other outcome counts as
            // an answer, including a missing item, which leaves the value empty.
            if (error && error->leavesItemUnknown()) return;
            reading->answered.insert(key);
            into = std::move(value);
        };
    };
    keychain_->getStringWhenAnswering(kIdTokenKey, collect(kIdTokenKey, reading->snapshot.idToken));
    keychain_->getStringWhenAnswering(kRefreshTokenKey, collect(kRefreshTokenKey, reading->snapshot.refreshToken));
    // The map is asked for last, and its callback finishes the round for all three items. This
    // relies on the answers coming in the order of the requests.
    keychain_->getStringWhenAnswering(
        kAccessTokenMapKey, [reading, late](std::optional<QString> map, std::optional<Platform::KeychainError> error) {
            if (!error || !error->leavesItemUnknown()) {
                reading->answered.insert(kAccessTokenMapKey);
                if (map) reading->snapshot.accessTokenMap = decodeAccessTokenMap(*map);
            }
            const auto shared = late.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (!shared->store) return;
            if (reading->answered.isEmpty()) {
                // Still held back: the next use asks again.
                shared->store->lateLoadInFlight_ = false;
                return;
            }
            // Also reached when only some items answered; the rest stay unread and a later use
            // asks for them.
            shared->store->takeLateLoad(reading->snapshot, reading->answered);
        });
}

// Called with the late load's lock held.
void LogtoCredentialStore::takeLateLoad(const LogtoCredentialSnapshot& loaded, const QSet<QString>& answered)
{
    bool brought = false;
    {
        // Held only for the merge, so that the `loaded` callback below can call back into methods
        // that lock mutex_.
        std::lock_guard lock(mutex_);
        lateLoadInFlight_ = false;
        // A sign-in or sign-out since the start has the last word: it left nothing unread.
        const LogtoCredentialSnapshot before = state_;
        if (unread_.contains(kIdTokenKey) && answered.contains(kIdTokenKey)) state_.idToken = loaded.idToken;
        if (unread_.contains(kRefreshTokenKey) && answered.contains(kRefreshTokenKey))
            state_.refreshToken = loaded.refreshToken;
        // For example, with "@" in both maps the one in memory stays, while a key found only in
        // the stored map is added.
        if (unread_.contains(kAccessTokenMapKey) && answered.contains(kAccessTokenMapKey)) {
            // Tokens fetched meanwhile are newer than the stored ones.
            for (auto it = loaded.accessTokenMap.cbegin(); it != loaded.accessTokenMap.cend(); ++it)
                if (!state_.accessTokenMap.contains(it.key())) state_.accessTokenMap.insert(it.key(), it.value());
        }
        unread_.subtract(answered);
        // Only an ID or refresh token that was absent before counts. Access tokens alone do not
        // notify anyone.
        brought = (!before.idToken && state_.idToken) || (!before.refreshToken && state_.refreshToken);
    }
    if (!brought) return;
    lateLoad_->took = true;
    if (lateLoad_->loaded) lateLoad_->loaded();
}

void LogtoCredentialStore::askAgainIfHeldBack(bool heldBack) const
{
    // The atomic exchange lets one caller through while a round is under way, so concurrent uses
    // do not start several.
    if (heldBack && !lateLoadInFlight_.exchange(true)) loadWhenAnswered();
}

double LogtoCredentialStore::now() const
{
    // Seconds since 1970, the unit of expiresAt; a supplied clock must use the same.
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

// Without a keychain nothing is marked unread, so no later re-read is started.
LogtoCredentialSnapshot LogtoCredentialStore::load(QSet<QString>& unread) const
{
    LogtoCredentialSnapshot snapshot;
    if (!keychain_) return snapshot;
    const auto readString = [this, &unread](const QString& key) -> std::optional<QString> {
        try {
            return keychain_->getString(key);
        } catch (const Platform::KeychainError& error) {
            // Only these errors leave the item open for a later read; other keychain errors are
            // treated as if the item were absent.
            if (error.leavesItemUnknown()) unread.insert(key);
            return std::nullopt;
        }
    };
    snapshot.idToken = readString(kIdTokenKey);
    snapshot.refreshToken = readString(kRefreshTokenKey);
    if (const auto map = readString(kAccessTokenMapKey)) snapshot.accessTokenMap = decodeAccessTokenMap(*map);
    return snapshot;
}

// Call with mutex_ held, since it consults unread_. Returns the first failure but still tries the
// remaining items: if the ID token cannot be written, the refresh token is written all the same.
std::optional<Platform::KeychainError> LogtoCredentialStore::persist(const LogtoCredentialSnapshot& snapshot) const
{
    if (!keychain_) return std::nullopt;
    // Each item on its own; the snapshot in memory stays what counts. An
    // item not read yet is left alone: the keychain may hold it.
    std::optional<Platform::KeychainError> firstError;
    const auto attempt = [&](const QString& key, auto&& write) {
        if (unread_.contains(key)) return;
        try {
            write();
        } catch (const Platform::KeychainError& error) {
            if (!firstError) firstError = error;
        }
    };
    const auto setOrRemove = [&](const QString& key, const std::optional<QString>& value) {
        attempt(key, [&] { value ? keychain_->setString(key, *value) : keychain_->remove(key); });
    };
    setOrRemove(kIdTokenKey, snapshot.idToken);
    setOrRemove(kRefreshTokenKey, snapshot.refreshToken);
    attempt(kAccessTokenMapKey, [&] {
        try {
            keychain_->setString(kAccessTokenMapKey, encodeAccessTokenMap(snapshot.accessTokenMap));
        } catch (const Platform::Json::EncodingError&) {
            // A map that cannot be encoded is removed, so that an outdated one does not stay
            // beside the new tokens.
            keychain_->remove(kAccessTokenMapKey);
        }
    });
    return firstError;
}

LogtoCredentialSnapshot LogtoCredentialStore::snapshot() const
{
    bool heldBack = false;
    LogtoCredentialSnapshot current;
    {
        std::lock_guard lock(mutex_);
        current = state_;
        heldBack = !unread_.isEmpty();
    }
    // Asked after the lock is released, because applying an answer takes mutex_ itself.
    askAgainIfHeldBack(heldBack);
    return current;
}

// The value to hand back as expectedGeneration. Like snapshot(), it also prompts a new read of
// items still held back.
quint64 LogtoCredentialStore::generation() const
{
    bool heldBack = false;
    quint64 current = 0;
    {
        std::lock_guard lock(mutex_);
        current = state_.generation;
        heldBack = !unread_.isEmpty();
    }
    askAgainIfHeldBack(heldBack);
    return current;
}

// Tells an item that is absent from one the keychain has not yet answered for. Unlike snapshot(),
// it starts no new read.
bool LogtoCredentialStore::isUnread(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return unread_.contains(key);
}

std::optional<Platform::KeychainError> LogtoCredentialStore::storeSignInTokens(const LogtoCore::TokenResponse& response,
                                                                              quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    // Checked before anything changes, so a refused sign-in leaves state and keychain as they
    // were.
    if (state_.generation != expectedGeneration) throw LogtoCredentialError();
    LogtoCredentialSnapshot next;
    // With generation 4 this becomes 5, and a refresh or sign-in that began at 4 is refused from
    // then on.
    next.generation = expectedGeneration + 1;
    next.idToken = response.idToken;
    next.refreshToken = response.refreshToken;
    // Expiry is absolute: a lifetime of 3600 received at second 1000 is stored as 4600.
    next.accessTokenMap.insert(QStringLiteral("@"), AccessToken{response.accessToken, response.scope,
                                                                now() + static_cast<double>(response.expiresIn)});
    state_ = next;
    // Must come before persist, which skips unread keys. It also makes a late answer still under
    // way change nothing.
    unread_.clear();
    return persist(state_);
}

bool LogtoCredentialStore::isCurrentRefresh(quint64 generation, const QString& usedRefreshToken) const
{
    std::lock_guard lock(mutex_);
    // The answer can be outdated as soon as the lock is released, so applyRefresh repeats the test
    // under its own lock.
    return state_.generation == generation && state_.refreshToken == usedRefreshToken;
}

LogtoCredentialStore::StoredRefresh LogtoCredentialStore::applyRefresh(const LogtoCore::TokenResponse& response,
                                                                       const QString& usedRefreshToken,
                                                                       const QString& cacheKey,
                                                                       quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    // The generation alone is not enough, because a refresh does not raise it. If two refreshes
    // use the same token and the first one rotates it, the second fails here.
    if (state_.generation != expectedGeneration || state_.refreshToken != usedRefreshToken)
        throw LogtoCredentialError();
    const AccessToken token{response.accessToken, response.scope, now() + static_cast<double>(response.expiresIn)};
    state_.accessTokenMap.insert(cacheKey, token);
    // A token the service rotated replaces whatever the keychain holds.
    if (response.refreshToken) {
        // Without a new refresh token in the response, the current one stays in use.
        state_.refreshToken = response.refreshToken;
        unread_.remove(kRefreshTokenKey);
    }
    if (response.idToken) {
        state_.idToken = response.idToken;
        unread_.remove(kIdTokenKey);
    }
    return {token, persist(state_)};
}

// Call with mutex_ held. Returns the refresh token that was in memory, which is gone from the
// state afterwards.
LogtoCredentialStore::Cleared LogtoCredentialStore::clearLocked()
{
    Cleared cleared{state_.refreshToken, std::nullopt};
    // A failed write matters only where the keychain may hold tokens.
    const bool mayHoldTokens = state_.idToken || state_.refreshToken || !unread_.isEmpty();
    state_ = LogtoCredentialSnapshot{.generation = state_.generation + 1};
    // Lets persist reach items that were never read, so they too are removed or overwritten.
    unread_.clear();
    const std::optional<Platform::KeychainError> failure = persist(state_);
    if (mayHoldTokens) cleared.keychainError = failure;
    return cleared;
}

// Clears whatever session is current, without a generation check.
LogtoCredentialStore::Cleared LogtoCredentialStore::clear()
{
    std::lock_guard lock(mutex_);
    return clearLocked();
}

LogtoCredentialStore::Cleared LogtoCredentialStore::clear(quint64 expectedGeneration)
{
    std::lock_guard lock(mutex_);
    // Keeps a sign-out decided for one session from wiping the tokens of a newer sign-in.
    if (state_.generation != expectedGeneration) throw LogtoCredentialError();
    return clearLocked();
}

}  // namespace ZarnKit
