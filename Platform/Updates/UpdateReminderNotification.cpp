#include "UpdateReminderNotification.h"

#include "Platform/Log/LogRegistry.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace Platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

void logReminder(LogFlag flag, const QString& function, const QString& message)
{
    logPlatformRecord(flag, QStringLiteral("UpdateReminderNotification"), function, message);
}

}  // namespace

UpdateReminderNotification::UpdateReminderNotification(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus))
{
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
}

UpdateReminderNotification::~UpdateReminderNotification() { withdraw(); }

void UpdateReminderNotification::post(const QString& displayVersion)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    //: The title of the desktop notification of an update found by a background check.
    const QString summary = QCoreApplication::translate("UpdateReminderNotification", "A new version of Zarn is available");
    //: The text of the desktop notification of an update; %1 is the new version.
    const QString body = QCoreApplication::translate("UpdateReminderNotification", "Zarn %1 is ready to install.")
                             .arg(displayVersion);
    //: The action of the desktop notification of an update: it opens the update window.
    const QString action = QCoreApplication::translate("UpdateReminderNotification", "Show Update");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zarn"));
    call << QStringLiteral("Zarn") << id_ << QStringLiteral("zarn") << summary << body
         << QStringList{QString::fromLatin1(kShowUpdateAction), action} << hints << qint32(-1);
    const quint64 posting = ++posting_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, posting, displayVersion](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (posting != posting_) return;
        if (reply.isError()) {
            logReminder(LogFlag::error, QStringLiteral("post"),
                        QStringLiteral("Cannot show the update reminder: ") + reply.error().message());
            return;
        }
        id_ = reply.value();
        logReminder(LogFlag::info, QStringLiteral("post"),
                    QStringLiteral("Showed the reminder of update %1").arg(displayVersion));
    });
}

void UpdateReminderNotification::withdraw()
{
    ++posting_;
    if (id_ == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id_;
    bus_.asyncCall(call);
    id_ = 0;
}

void UpdateReminderNotification::onActionInvoked(uint id, const QString& actionKey)
{
    if (id == 0 || id != id_ || actionKey != QLatin1String(kShowUpdateAction)) return;
    id_ = 0;
    emit activated();
}

}  // namespace Platform

#include "moc_UpdateReminderNotification.cpp"
