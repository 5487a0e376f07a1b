#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZarnKit {

// What the application shell needs of the sign-in manager: who is signed in,
// sign-out, the silent profile refresh and the "zarn:" addresses that belong
// to a sign-in. The sign-in manager implements it and installs itself during
// start-up.
//
// Changes are announced through AuthNotifications on the default
// notification center, never through this interface.
class AccountSession {
public:
    virtual ~AccountSession() = default;

    // True while the identity client holds an ID token.
    virtual bool isAuthenticated() const = 0;
    // Claims of the stored ID token; absent when nobody is signed in or the
    // claim is missing, empty when the claim is present but empty.
    virtual std::optional<QString> name() const = 0;
    virtual std::optional<QString> email() const = 0;
    virtual std::optional<QString> phoneNumber() const = 0;

    // Signs out and posts userLoggedOut. Never throws.
    virtual QCoro::Task<> logOut() = 0;
    // Refreshes the ID token quietly and posts userProfileUpdated; returns at
    // once when nobody is signed in. Never throws.
    virtual QCoro::Task<> refreshProfileSilently() = 0;
    // An opened "zarn:" address that is not a settings route: the redirect of
    // a sign-in in the browser.
    virtual void handleOpenedUrl(const QUrl& url) = 0;

    // The session in force for the process; null until one is installed
    // (tests that build the shell without the sign-in manager). Main thread.
    static std::shared_ptr<AccountSession> current();
    static void setCurrent(std::shared_ptr<AccountSession> session);
};

}  // namespace ZarnKit
