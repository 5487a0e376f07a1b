#pragma once

#include <QDBusConnection>
#include <QStringList>

class QObject;

namespace Platform {

// The services a watcher hears on one bus, as its info line names them.
struct WatchedServices {
    QString watcher;     // the log lines' file, e.g. "LogindSleepWatcher"
    QString bus;         // "system" or "session"
    QString title;       // e.g. "logind (org.freedesktop.login1)"
    QStringList names;   // the bus names
    QString unreported;  // what is then not reported, e.g. "machine sleep and wake"
};

// A missing bus or service is no error: this writes one info line when the
// bus is not connected, or when none of the names has an owner now (asked
// without blocking; the answer is handled while `context` exists). Returns
// whether the bus is connected, so worth subscribing on.
bool noteMissingServices(const QDBusConnection& bus, const WatchedServices& services, QObject* context);

}  // namespace Platform
