#pragma once

#include <QString>

namespace Platform::ApplicationNotifications {

// Posted on the default notification center each time the application
// becomes the active one (a window of it gets the focus).
inline QString didBecomeActive() { return QStringLiteral("NSApplicationDidBecomeActiveNotification"); }

}  // namespace Platform::ApplicationNotifications
