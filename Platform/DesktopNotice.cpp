/*
 * Sends one Notify call over D-Bus without waiting for the answer. A missing connection and an
 * error reply both end in the same logging lambda, so the caller gets no result.
 */
#include "DesktopNotice.h"

#include "Log/LogRegistry.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace Platform {

namespace {
// How long the notification server has to answer.
constexpr int kReplyTimeoutMs = 10'000;
}  // namespace

void showDesktopNotice(const QDBusConnection& bus, const QString& summary, const QString& body)
{
    // Holds its own copy of the summary, because the reply handler runs after this function has
    // returned.
    const auto failed = [summary](const QString& why) {
        logPlatformRecord(LogFlag::warning, QStringLiteral("DesktopNotice"), QStringLiteral("show"),
                          QStringLiteral("Cannot show the notice \"%1\": %2").arg(summary, why));
    };
    if (!bus.isConnected()) return failed(QStringLiteral("no session bus"));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("zarn")}};
    // The order and integer types follow Notify's signature: 0 replaces no earlier notice, the
    // empty list means no actions, and -1 leaves the display time to the server.
    call << QStringLiteral("Zarn") << uint(0) << QStringLiteral("zarn") << summary << body << QStringList() << hints
         << qint32(-1);
    // The application object owns the watcher until the reply handler releases it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kReplyTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [failed](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<uint> reply = *answered;
        if (reply.isError()) failed(reply.error().message());
    });
}

}  // namespace Platform
