#pragma once

#include "CatalogueFixture.h"
#include "IdentityServerFixture.h"

#include "ZarnKit/Auth/AuthManager.h"

#include <QString>

#include <memory>

namespace ZarnTest {

// The local identity service and the local catalogue server that accepts its
// users' access tokens, with this process's settings pointed at both and the
// application set up; the identity client keeps its tokens in the session's
// Secret Service. Make one per test executable, after its TestEnvironment.
class FavoritesServers {
public:
    FavoritesServers();

    // Whether both run; `failure()` tells why not.
    bool start();
    QString failure() const { return identity_.failure(); }

    IdentityServerFixture& identity() { return identity_; }
    CatalogueFixture& catalogue() { return *catalogue_; }
    ZarnTesting::CatalogueServer& server() { return catalogue_->server(); }

    // A sign-in manager holding a completed sign-in of `account`.
    std::shared_ptr<ZarnKit::AuthManager> signedIn(const QString& account);
    // `manager` signed in again as `account` (after a sign-out).
    void signIn(ZarnKit::AuthManager& manager, const QString& account);
    // Forgets the catalogue's requests, faults, favourites and clock offset.
    void reset();

private:
    IdentityServerFixture identity_;
    std::unique_ptr<CatalogueFixture> catalogue_;
};

}  // namespace ZarnTest
