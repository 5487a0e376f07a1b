/*
 * Loads the profile of one bound user and keeps late answers from overwriting newer ones. A load
 * binds to the current user, takes a fresh request id and waits; when it resumes, its result
 * counts only if the id, the user and the token still hold. The setters store a value before they
 * signal it, and stay silent when it is unchanged. Reads check the profile's owner again, so they
 * do not depend on a rebind having run.
 */
#include "AccountProfileStore.h"

#include "Zarn/Login/IdentityFailureMessages.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContactValidators.h"

#include <QPointer>

namespace Zarn {

namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (text && !text->isEmpty()) return text;
    return std::nullopt;
}

}  // namespace

// Both functions hold the manager by reference, so it must outlive the store.
AccountProfileStore::AccountProfileStore(ZarnKit::AuthManager& auth, QObject* parent)
    : AccountProfileStore([&auth] { return auth.userId(); }, [&auth] { return auth.fetchAccountProfile(); }, parent)
{
}

AccountProfileStore::AccountProfileStore(CurrentUserId currentUserId, ProfileLoader profileLoader, QObject* parent)
    : QObject(parent), currentUserId_(std::move(currentUserId)), profileLoader_(std::move(profileLoader))
{
    subject_ = currentUserId_();
}

std::optional<ZarnKit::LogtoUserProfileResponse> AccountProfileStore::currentProfile() const
{
    if (!subject_ || !profile_ || profile_->id != *subject_) return std::nullopt;
    // `subject_` moves only in syncSubject(). Between a switch from user A to user B and that
    // call, this live check already withholds A's profile.
    const std::optional<QString> signedIn = currentUserId_();
    if (!signedIn || *signedIn != *subject_) return std::nullopt;
    return profile_;
}

std::optional<QString> AccountProfileStore::currentEmail() const
{
    const auto profile = currentProfile();
    return profile ? nonEmpty(profile->primaryEmail) : std::nullopt;
}

std::optional<QString> AccountProfileStore::currentPhone() const
{
    const auto profile = currentProfile();
    return profile ? nonEmpty(profile->primaryPhone) : std::nullopt;
}

QList<ZarnKit::AccountIdentifier> AccountProfileStore::verificationOptions() const
{
    QList<ZarnKit::AccountIdentifier> options;
    if (const auto email = currentEmail()) options.append(ZarnKit::AccountIdentifier::email(*email));
    if (const auto phone = currentPhone())
        options.append(ZarnKit::AccountIdentifier::phone(ZarnKit::formattedPhoneNumber(*phone)));
    return options;
}

void AccountProfileStore::syncSubject()
{
    std::optional<QString> id = currentUserId_();
    if (id == subject_) return;
    // A load in flight carries the old id and fails the comparison in isCurrentRequest(), even if
    // the same user has signed in again by then.
    latestRequestId_ = QUuid::createUuid();
    setSubject(std::move(id));
    setProfile(std::nullopt);
    setState(LoadState::idle());
}

QCoro::Task<> AccountProfileStore::load(Platform::CancellationToken cancellation)
{
    syncSubject();
    if (!subject_) co_return;
    const QString subject = *subject_;
    const QUuid requestId = QUuid::createUuid();
    latestRequestId_ = requestId;
    setState(LoadState::loading());

    const QPointer<AccountProfileStore> self(this);
    std::optional<ZarnKit::LogtoUserProfileResponse> response;
    std::exception_ptr failure;
    try {
        QCoro::Task<ZarnKit::LogtoUserProfileResponse> loading = profileLoader_();
        response = co_await std::move(loading);
    } catch (...) {
        // The failure is only kept here, because no member may be touched before the check of
        // `self` below.
        failure = std::current_exception();
    }
    // A store released meanwhile takes nothing.
    if (!self) co_return;

    if (response) {
        if (!isCurrentRequest(requestId, subject, cancellation)) co_return;
        if (response->id == subject) {
            // The profile goes first, so whoever reacts to the state `loaded` already finds it.
            setProfile(std::move(response));
            setState(LoadState::loaded());
        } else {
            setProfile(std::nullopt);
            //: Account profile response belongs to a different user
            setState(LoadState::error(tr("Please verify your identity again.")));
        }
        co_return;
    }
    if (ZarnKit::isCancellation(failure)) {
        if (isCurrentRequest(requestId, subject, cancellation)) settleAfterCancellation();
        co_return;
    }
    // The held profile stays after a failure: its contacts can still be read while the state is
    // `error`.
    if (isCurrentRequest(requestId, subject, cancellation))
        setState(LoadState::error(userFacingMessage(failure)));
}

// More than a test: it may rebind the store, and it settles the state of a current request that
// was cancelled. On false the caller must leave the state alone.
bool AccountProfileStore::isCurrentRequest(const QUuid& requestId, const QString& subject,
                                           const Platform::CancellationToken& cancellation)
{
    // A change of user makes the request stale here and now.
    syncSubject();
    if (latestRequestId_ != requestId) return false;
    if (!subject_ || *subject_ != subject) return false;
    // Cancellation is checked last. When a reload replaces a cancelled load, the old one already
    // fails on its id and cannot disturb the new one's `loading`.
    if (cancellation.isCancelled()) {
        settleAfterCancellation();
        return false;
    }
    return true;
}

void AccountProfileStore::settleAfterCancellation()
{
    // Cancelling a reload returns to the profile shown before; cancelling a first load leaves
    // nothing to show.
    setState(currentProfile() ? LoadState::loaded() : LoadState::idle());
}

void AccountProfileStore::setProfile(std::optional<ZarnKit::LogtoUserProfileResponse> profile)
{
    if (profile == profile_) return;
    profile_ = std::move(profile);
    emit profileChanged();
}

void AccountProfileStore::setState(LoadState state)
{
    if (state == state_) return;
    state_ = std::move(state);
    emit stateChanged();
}

void AccountProfileStore::setSubject(std::optional<QString> subject)
{
    if (subject == subject_) return;
    subject_ = std::move(subject);
    emit subjectChanged();
}

}  // namespace Zarn

#include "moc_AccountProfileStore.cpp"
