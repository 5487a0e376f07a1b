/*
 * Brings up a local identity service, then a catalogue server that accepts its tokens, and gives
 * tests sign-in managers that already hold tokens. start() has to succeed before the other methods
 * are used, since the catalogue exists only from then on.
 */
#include "FavoritesServers.h"

#include "IdentityClientTesting.h"

#include "Platform/Keychain.h"

namespace ZarnTest {

FavoritesServers::FavoritesServers() = default;

bool FavoritesServers::start()
{
    if (!identity_.start()) return false;
    identity_.useForApplication();
    catalogue_ = std::make_unique<CatalogueFixture>();
    server().useIdentityService(identity_.issuer(), identity_.resource());
    // The program's own items stay in memory; the identity client's go to the keyring.
    Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
    // Comes after the choice of back end and before the first signIn(), whose tokens it would
    // otherwise wipe.
    identityClientKeychain().removeAll();
    return true;
}

std::shared_ptr<ZarnKit::AuthManager> FavoritesServers::signedIn(const QString& account)
{
    auto manager = std::make_shared<ZarnKit::AuthManager>();
    signIn(*manager, account);
    return manager;
}

void FavoritesServers::signIn(ZarnKit::AuthManager& manager, const QString& account)
{
    const auto tokens = identity_.signIn(account);
    // qFatal() ends the process, so the dereference below is reached only with tokens.
    if (!tokens) qFatal("sign-in of %s failed: %s", qPrintable(account), qPrintable(identity_.failure()));
    storeTokens(manager.client(), *tokens);
}

void FavoritesServers::reset()
{
    catalogue_->reset();
    server().favorites().clear();
    server().setClockOffset(std::chrono::seconds(0));
}

}  // namespace ZarnTest
