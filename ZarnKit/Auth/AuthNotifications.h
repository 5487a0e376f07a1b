#pragma once

#include <QString>

namespace ZarnKit::AuthNotifications {

// Posted on the default notification center by the sign-in manager, on the
// main thread; observers read no payload. The texts are static data, made
// once by the compiler.

// A sign-in completed and its tokens are stored.
inline QString userLoggedIn() { return QStringLiteral("userLoggedIn"); }
// The user signed out, or the signed-out state was cleaned up.
inline QString userLoggedOut() { return QStringLiteral("userLoggedOut"); }
// The stored credentials were rejected and dropped; the user must sign in again.
inline QString userNeedRelogin() { return QStringLiteral("userNeedRelogin"); }
// The user's profile (name, avatar, contacts or ID-token claims) changed.
inline QString userProfileUpdated() { return QStringLiteral("userProfileUpdated"); }

}  // namespace ZarnKit::AuthNotifications
