#pragma once

// What the sign-in manager's tests share: the identity notifications posted
// while they watch, and the one-time-code sign-in as a user does it.

#include "IdentityClientTesting.h"
#include "IdentityServerFixture.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/Await.h"
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace ZarnTest {

// Names of the identity notifications posted while it lives, and whether each
// reached its observer on the main thread.
class PostedNames {
public:
    PostedNames()
    {
        connection_ = QObject::connect(&Platform::NotificationCenter::defaultCenter(),
                                       &Platform::NotificationCenter::posted, [this](const Platform::Notification& n) {
                                           if (!n.name.startsWith(QLatin1String("user"))) return;
                                           names << n.name;
                                           onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
                                       });
    }
    ~PostedNames() { QObject::disconnect(connection_); }
    PostedNames(const PostedNames&) = delete;
    PostedNames& operator=(const PostedNames&) = delete;

    QStringList names;
    bool onMainThread = true;

private:
    QMetaObject::Connection connection_;
};

// Signed out everywhere before a test: the service reset, no tokens in the
// Secret Service, no last-login snapshot, no cookies. Whether the reset worked.
inline bool resetSignInState(IdentityServerFixture& server)
{
    if (!server.reset()) return false;
    identityClientKeychain().removeAll();
    Velmora::PersistStore::remove(ZarnKit::ZarnUserSettingsEntry::lastLoginSnapshot);
    ZarnKit::CookieStorage::shared().deleteAllCookies();
    return true;
}

// Both steps of the sign-in with `identifier` and the code the service sent
// there; throws what a step throws.
inline void signInWithCode(IdentityServerFixture& server, ZarnKit::AuthManager& manager,
                           ZarnKit::AuthFirstStep::Kind kind, const QString& identifier)
{
    Platform::waitFor(manager.proceedFirstStep({kind, identifier}));
    const QString code = server.lastSentCode(identifier.trimmed());
    Platform::waitFor(manager.proceedSecondStep({kind, identifier, code}));
}

}  // namespace ZarnTest
