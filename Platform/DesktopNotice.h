#pragma once

#include <QDBusConnection>
#include <QString>

namespace Platform {

// A desktop notification that only tells (org.freedesktop.Notifications):
// no action, for what the user must learn while no window of the program may
// be open. `summary` and `body` are the program's own texts, without markup.
// Returns at once; a notice that cannot be shown is logged.
void showDesktopNotice(const QDBusConnection& bus, const QString& summary, const QString& body);

}  // namespace Platform
