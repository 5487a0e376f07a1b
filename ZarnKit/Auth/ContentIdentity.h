#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace ZarnKit {

// What the catalogue requests need to know of the user: whether someone is
// signed in, and that user's access token for the content APIs. The identity
// services implement it; until they are part of the program, the identity in
// force is SignedOutIdentity.
class ContentIdentity {
public:
    virtual ~ContentIdentity() = default;

    // True while the identity client holds an ID token. Never waits.
    virtual bool isAuthenticated() const = 0;
    // The access token for the catalogue API, refreshed when it has expired.
    // With `needRelogin`, a refresh that the identity service declares invalid
    // also signs the user out. Throws when no token can be had.
    virtual QCoro::Task<QString> getAccessToken(bool needRelogin) = 0;

    // The identity in force for the process. Main thread.
    static std::shared_ptr<ContentIdentity> current();
    static void setCurrent(std::shared_ptr<ContentIdentity> identity);
};

// The stand-in used while the program has no identity service: nobody is ever
// signed in, so no request carries a user's token and every call that needs
// one fails as unauthorized.
class SignedOutIdentity final : public ContentIdentity {
public:
    bool isAuthenticated() const override { return false; }
    // Throws: there is no user to ask a token for.
    QCoro::Task<QString> getAccessToken(bool needRelogin) override;
};

}  // namespace ZarnKit
