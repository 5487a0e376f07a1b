#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZarnKit {

// What the application shell needs of the sign-in manager: who is signed in,
// sign-out, the silent profile refresh and the "zarn:" addresses that belong
// to a sign-in. The sign-in manager implements it; until it is part of the
// program, the session in force is SignedOutAccountSession.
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

    // The session in force for the process. Main thread.
    static std::shared_ptr<AccountSession> current();
    static void setCurrent(std::shared_ptr<AccountSession> session);
};

// The stand-in used while the program has no sign-in manager: nobody is ever
// signed in, nothing is posted, and an opened address is logged and dropped.
class SignedOutAccountSession final : public AccountSession {
public:
    bool isAuthenticated() const override { return false; }
    std::optional<QString> name() const override { return std::nullopt; }
    std::optional<QString> email() const override { return std::nullopt; }
    std::optional<QString> phoneNumber() const override { return std::nullopt; }
    QCoro::Task<> logOut() override;
    QCoro::Task<> refreshProfileSilently() override;
    void handleOpenedUrl(const QUrl& url) override;
};

}  // namespace ZarnKit
