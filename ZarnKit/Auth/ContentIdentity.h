#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace ZarnKit {

// What the catalogue requests need to know of the user: whether someone is
// signed in, and that user's access token for the content APIs. The sign-in
// manager implements it and installs itself during start-up.
class ContentIdentity {
public:
    virtual ~ContentIdentity() = default;

    // True while the identity client holds an ID token. Never waits.
    virtual bool isAuthenticated() const = 0;
    // The access token for the catalogue API, refreshed when it has expired.
    // With `needRelogin`, a refresh that the identity service declares invalid
    // also signs the user out. Throws when no token can be had.
    virtual QCoro::Task<QString> getAccessToken(bool needRelogin) = 0;

    // The identity in force for the process; null until one is installed,
    // which requests treat as nobody signed in. Any thread.
    static std::shared_ptr<ContentIdentity> current();
    static void setCurrent(std::shared_ptr<ContentIdentity> identity);
};

}  // namespace ZarnKit
