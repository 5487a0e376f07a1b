#pragma once

#include <QString>

namespace ZarnKit::AuthNotifications {

// Posted on the default notification center by the sign-in manager; observers
// read no payload.
inline QString userLoggedIn() { return QStringLiteral("userLoggedIn"); }
inline QString userLoggedOut() { return QStringLiteral("userLoggedOut"); }
inline QString userNeedRelogin() { return QStringLiteral("userNeedRelogin"); }
inline QString userProfileUpdated() { return QStringLiteral("userProfileUpdated"); }

}  // namespace ZarnKit::AuthNotifications
