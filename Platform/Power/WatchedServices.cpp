/*
 * Tells the log when a watcher will have nothing to hear. A disconnected bus is logged at once and
 * gives false; otherwise the bus daemon is asked for its names and the function returns true
 * before the reply is in, so callers subscribe without knowing whether the service runs. The reply
 * handler logs only on an error or when none of the names is present.
 */
#include "WatchedServices.h"

#include "Platform/Log/LogRegistry.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace Platform {

namespace {

void logUnreported(const WatchedServices& services, const QString& why)
{
    logPlatformInfo(services.watcher, QStringLiteral("start()"),
                    why + QStringLiteral("; ") + services.unreported + QStringLiteral(" are not reported"));
}

}  // namespace

bool noteMissingServices(const QDBusConnection& bus, const WatchedServices& services, QObject* context)
{
    if (!bus.isConnected()) {
        logUnreported(services, QStringLiteral("The ") + services.bus + QStringLiteral(" bus is not available"));
        return false;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    // services is captured by copy because the caller's object may be gone when the reply arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, services] {
        // Deferred, since the watcher is still emitting finished here; placed first, it also
        // covers the early returns below.
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            logUnreported(services, QStringLiteral("The ") + services.bus + QStringLiteral(" bus did not tell whether ")
                                        + services.title + QStringLiteral(" runs (") + reply.error().message()
                                        + QStringLiteral(")"));
            return;
        }
        const QStringList present = reply.value();
        for (const QString& name : services.names) {
            // One name is enough: with two screen savers listed and one running, nothing is
            // logged.
            if (present.contains(name)) return;
        }
        logUnreported(services, QStringLiteral("No ") + services.title + QStringLiteral(" is on the ") + services.bus
                                    + QStringLiteral(" bus"));
    });
    return true;
}

}  // namespace Platform
