/*
 * Joins the live sign-in facts, the account profile and the deletion flow into the values one pane
 * shows, and passes on changes of the first two through a single signal. Reads prefer the store's
 * profile and fall back on what the sign-in manager holds. Showing the pane starts a load under a
 * fresh cancellation token and hiding it cancels that token. A change of user first rebinds the
 * store, then loads again if the pane is shown.
 */
#include "AccountPaneModel.h"

#include "AccountProfileStore.h"
#include "AccountState.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/ContactValidators.h"

#include <QPointer>

namespace Zarn {

AccountPaneModel::AccountPaneModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies))
{
    Q_ASSERT(dependencies_.auth);
    // The three are children, freed with this model. AccountState reads its first facts in its
    // constructor, before the connections below exist, so that reading starts no load.
    state_ = new AccountState(*dependencies_.auth, this);
    profileStore_ = new AccountProfileStore(*dependencies_.auth, this);
    deletion_ = new AccountDeletionFlow(dependencies_.deletion, this);

    connect(state_, &AccountState::userIdChanged, this, &AccountPaneModel::userIdDidChange);
    connect(state_, &AccountState::isAuthenticatedChanged, this, &AccountPaneModel::isAuthenticatedDidChange);
    // The claims the pane falls back on change with the sign-in facts.
    connect(state_, &AccountState::userDisplayNameChanged, this, &AccountPaneModel::changed);
    connect(profileStore_, &AccountProfileStore::profileChanged, this, &AccountPaneModel::changed);
    connect(profileStore_, &AccountProfileStore::stateChanged, this, &AccountPaneModel::changed);
    connect(profileStore_, &AccountProfileStore::subjectChanged, this, &AccountPaneModel::changed);
}

AccountPaneModel::~AccountPaneModel() { cancelLoad(); }

bool AccountPaneModel::hasLoadedProfile() const
{
    // A held profile is not enough: during a reload, and after one that failed, the old profile is
    // still there while the state is `loading` or `error`.
    return profileStore_->currentProfile() &&
           profileStore_->state().kind == AccountProfileStore::LoadState::Kind::loaded;
}

std::optional<QString> AccountPaneModel::displayedNickname() const
{
    if (const auto profile = profileStore_->currentProfile(); profile && profile->name && !profile->name->isEmpty())
        return profile->name;
    return dependencies_.auth->name();
}

std::optional<QString> AccountPaneModel::displayedEmail() const
{
    // A loaded profile has the last word even without an address, so an address found only in the
    // claims is then not shown.
    if (hasLoadedProfile()) return profileStore_->currentEmail();
    if (auto email = profileStore_->currentEmail()) return email;
    return dependencies_.auth->email();
}

std::optional<QString> AccountPaneModel::displayedPhone() const
{
    const auto formatted = [](const std::optional<QString>& phone) -> std::optional<QString> {
        if (phone) return ZarnKit::formattedPhoneNumber(*phone);
        return std::nullopt;
    };
    if (hasLoadedProfile()) return formatted(profileStore_->currentPhone());
    if (auto phone = profileStore_->currentPhone()) return formatted(phone);
    return dependencies_.auth->phoneNumber();
}

QString AccountPaneModel::maskedContact(ZarnKit::AccountContactKind kind) const
{
    const std::optional<QString> shown =
        kind == ZarnKit::AccountContactKind::email ? displayedEmail() : displayedPhone();
    return shown ? ZarnKit::AuthManager::maskedContact(*shown) : QString();
}

IdentifierRemoval AccountPaneModel::removal(ZarnKit::AccountContactKind kind) const
{
    // Until a load has succeeded a missing contact may just be unread, so nothing can be said
    // about which one is the last.
    if (!hasLoadedProfile()) return IdentifierRemoval::unknown;
    return ZarnKit::AccountContactPolicy::canRemove(kind, profileStore_->currentEmail(), profileStore_->currentPhone())
               ? IdentifierRemoval::allowed
               : IdentifierRemoval::lastContact;
}

bool AccountPaneModel::isContactSectionEnabled() const { return hasLoadedProfile(); }

QString AccountPaneModel::errorMessage() const
{
    const auto& state = profileStore_->state();
    return state.kind == AccountProfileStore::LoadState::Kind::error ? state.message : QString();
}

ContactEditorRequest AccountPaneModel::contactEditorRequest(EditIdentifierType type)
{
    const bool email = type == EditIdentifierType::email;
    const QPointer<AccountPaneModel> self(this);
    return {.type = type,
            .currentValue = email ? displayedEmail() : displayedPhone(),
            .verificationOptions = profileStore_->verificationOptions(),
            .canCompleteWeChatContact = false,
            .removal = removal(email ? ZarnKit::AccountContactKind::email : ZarnKit::AccountContactKind::phone),
            .onSuccess = [self] {
                // The editor keeps this callback; once the model is gone it does nothing.
                if (self) self->reloadProfile();
            }};
}

void AccountPaneModel::setShown(bool shown)
{
    if (shown == shown_) return;
    shown_ = shown;
    if (shown)
        startLoad();
    else
        cancelLoad();
}

void AccountPaneModel::startLoad()
{
    cancelLoad();
    loadCancellation_.emplace();
    profileStore_->load(*loadCancellation_);
}

void AccountPaneModel::cancelLoad()
{
    // The member is emptied before the token is cancelled, so a second call finds nothing left to
    // cancel.
    if (loadCancellation_) std::exchange(loadCancellation_, std::nullopt)->cancel();
}

void AccountPaneModel::userIdDidChange()
{
    // Needed even while the pane is hidden and no load follows: it drops the former user's
    // profile.
    profileStore_->syncSubject();
    if (shown_) startLoad();
    emit changed();
}

void AccountPaneModel::isAuthenticatedDidChange(bool isAuthenticated)
{
    emit changed();
    // Listeners hear of the sign-out first; removing the pane comes last.
    if (!isAuthenticated && dependencies_.dismiss) dependencies_.dismiss();
}

// Runs under a default token, not `loadCancellation_`, so hiding the pane does not cancel it. Its
// new request id makes an earlier load stale.
void AccountPaneModel::reloadProfile() { profileStore_->load(); }

void AccountPaneModel::signOut() { dependencies_.auth->logOut(); }

}  // namespace Zarn

#include "moc_AccountPaneModel.cpp"
