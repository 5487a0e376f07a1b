#pragma once

// What the identity client's tests share: the set-up against the local
// identity service, the client's configuration and its keychain.

#include "IdentityServerFixture.h"

#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Auth/Logto/LogtoClient.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/BuildSettings.h"
#include "Platform/Keychain.h"

#include <QtGlobal>

#include <stdexcept>

namespace ZarnTest {

// Starts `server`, points the build settings at it and sets the program up;
// the program's own keychain items stay in memory, the client's go to the
// session's Secret Service. Call from initTestCase. Whether it started.
inline bool startIdentityClientTests(IdentityServerFixture& server)
{
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    if (!server.start()) return false;
    server.useForApplication();
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    Platform::Keychain::setDefaultBackend(Platform::makeSecretServiceKeychainBackend());
    return true;
}

// The configuration the build settings give.
inline ZarnKit::LogtoConfig identityClientConfig()
{
    return ZarnKit::LogtoConfig(Platform::BuildSettings::identityEndpoint(), Platform::BuildSettings::identityClientId(),
                                {}, {Platform::BuildSettings::identityResource()});
}

// The client's items in the Secret Service, for the tests' own set-up and
// checks: they wait for a keyring that a loaded machine slows past the
// client's own time-out.
inline Platform::Keychain identityClientKeychain()
{
    return Platform::Keychain(ZarnKit::LogtoCredentialStore::kKeychainService, QString(),
                              Platform::makeSecretServiceKeychainBackend(std::chrono::seconds(30)));
}

// `tokens` as the client's signed-in state.
inline void storeTokens(ZarnKit::LogtoClient& client, const IdentityServerFixture::Tokens& tokens)
{
    client.credentialStore().storeSignInTokens({.accessToken = tokens.accessToken,
                                                .refreshToken = tokens.refreshToken,
                                                .idToken = tokens.idToken,
                                                .scope = tokens.scope,
                                                .expiresIn = tokens.expiresIn},
                                               client.credentialStore().generation());
}

// The E that `task` fails with; anything else (or success) is thrown on.
template <typename E, typename T>
E failureOf(QCoro::Task<T>&& task)
{
    try {
        Platform::waitFor(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the call did not fail as expected");
}

// A sign-in of "alice" stored in `client`, the service's counts reset after it.
inline IdentityServerFixture::Tokens signInAlice(IdentityServerFixture& server, ZarnKit::LogtoClient& client)
{
    const auto tokens = server.signIn(QStringLiteral("alice"));
    if (!tokens) qFatal("sign-in failed: %s", qPrintable(server.failure()));
    storeTokens(client, *tokens);
    if (!server.reset()) qFatal("reset failed: %s", qPrintable(server.failure()));
    return *tokens;
}

}  // namespace ZarnTest
