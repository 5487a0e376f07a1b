#pragma once

#include "AccountDeletionFlow.h"
#include "ContactEditorRequest.h"

#include "ZarnKit/Auth/AccountContactPolicy.h"

#include "Platform/Cancellation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

class AccountProfileStore;
class AccountState;

// The account pane's state: the sign-in facts, the profile and what the pane
// shows of them (the profile's values, else the ID token's claims), its
// reload, sign-out and deletion flow. While the pane is shown the profile is
// loaded for the signed-in user, again whenever the user changes, and the
// load is cancelled when the pane hides. When the user is signed out the
// pane's dismiss runs, once per sign-out. Main thread only.
class AccountPaneModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        ZarnKit::AuthManager* auth = nullptr;
        // Removes the pane from where it is shown.
        std::function<void()> dismiss;
        AccountDeletionFlow::Dependencies deletion;
    };

    explicit AccountPaneModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AccountPaneModel() override;

    AccountState& state() const { return *state_; }
    AccountProfileStore& profileStore() const { return *profileStore_; }
    AccountDeletionFlow& deletion() const { return *deletion_; }

    std::optional<QString> displayedNickname() const;
    std::optional<QString> displayedEmail() const;
    // In display form ("+" before a number of digits) when it is the profile's.
    std::optional<QString> displayedPhone() const;
    // The masked text a contact row shows; empty when there is none.
    QString maskedContact(ZarnKit::AccountContactKind kind) const;
    IdentifierRemoval removal(ZarnKit::AccountContactKind kind) const;
    // The contact rows are usable only while the signed-in user's profile is loaded.
    bool isContactSectionEnabled() const;
    // The load failure to show under the contact rows; empty without one.
    QString errorMessage() const;
    // What the contact row of `type` opens the editor with.
    ContactEditorRequest contactEditorRequest(EditIdentifierType type);

    // The pane was shown or hidden.
    void setShown(bool shown);
    // "Try Again" and the editors' success: a new load that nothing waits for.
    void reloadProfile();
    // The sign-out row: no confirmation, no progress.
    void signOut();

signals:
    // Anything the pane shows may have changed.
    void changed();

private:
    void startLoad();
    void cancelLoad();
    void userIdDidChange();
    void isAuthenticatedDidChange(bool isAuthenticated);
    bool hasLoadedProfile() const;

    Dependencies dependencies_;
    AccountState* state_;
    AccountProfileStore* profileStore_;
    AccountDeletionFlow* deletion_;
    bool shown_ = false;
    std::optional<Platform::CancellationToken> loadCancellation_;
};

}  // namespace Zarn
