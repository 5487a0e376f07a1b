/*
 * Shows one desktop notification at a time over the session bus, without blocking. A post runs as
 * a chain in which each step starts from the answer to the one before: find a server, learn
 * whether it reads markup, send the notification, keep the id it returns. Every post and every
 * withdrawal moves posting_ on, and an answer that carries an older number is dropped. The kept
 * id_ ties the parts together: the next post replaces that notification, a withdrawal closes it,
 * and a chosen action counts only if it names it.
 */
#include "UpdateReminderNotification.h"

#include "Platform/Log/LogRegistry.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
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

// An empty name adds no argument, which is how ListActivatableNames is called; NameHasOwner gets
// the name it asks about.
QDBusMessage busCall(const QString& method, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    if (!name.isEmpty()) call << name;
    return call;
}

}  // namespace

UpdateReminderNotification::UpdateReminderNotification(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus))
{
    // The signal can tell of other programs' notifications too, so the slot compares the id before
    // it acts.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
}

UpdateReminderNotification::~UpdateReminderNotification() { withdraw(); }

void UpdateReminderNotification::post(const QString& displayVersion)
{
    // Answers still due to an earlier post are stale from here on. id_ stays as it is, so that
    // notify() can replace the reminder already shown.
    const quint64 posting = ++posting_;
    if (!bus_.isConnected()) {
        // Told from the event loop, as an answer of the bus would be.
        QMetaObject::invokeMethod(this, [this, posting] { fail(posting, QStringLiteral("no session bus")); },
                                  Qt::QueuedConnection);
        return;
    }
    findServer(posting, displayVersion);
}

template <typename Value>
void UpdateReminderNotification::whenAnswered(const QDBusPendingCall& call, quint64 posting,
                                              std::function<void(const Value&)> then)
{
    // The watcher is a child of this object, so an answer that comes after the destructor reaches
    // nobody.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, posting, then = std::move(then)](QDBusPendingCallWatcher* answered) {
                // The watcher is still emitting its signal here, so it can only be deleted later,
                // from the event loop.
                answered->deleteLater();
                const QDBusPendingReply<Value> reply = *answered;
                // Tested before the error, so that the failure of an older call does not fail the
                // latest post. For example, an answer for posting 1 that arrives when posting_ is
                // 2 ends here.
                if (posting != posting_) return;
                if (reply.isError()) return fail(posting, reply.error().message());
                then(reply.value());
            });
}

// Whether a server owns the name or the bus can start one, asked of the bus
// itself: a call to an absent server could wait out the whole reply time.
void UpdateReminderNotification::findServer(quint64 posting, const QString& displayVersion)
{
    whenAnswered<bool>(bus_.asyncCall(busCall(QStringLiteral("NameHasOwner"), kService)), posting,
                       [this, posting, displayVersion](bool owned) {
                           if (owned) return readCapabilities(posting, displayVersion);
                           whenAnswered<QStringList>(
                               bus_.asyncCall(busCall(QStringLiteral("ListActivatableNames"), {})), posting,
                               [this, posting, displayVersion](const QStringList& activatable) {
                                   if (!activatable.contains(kService))
                                       return fail(posting, QStringLiteral("no notification server on the session bus"));
                                   readCapabilities(posting, displayVersion);
                               });
                       });
}

void UpdateReminderNotification::readCapabilities(quint64 posting, const QString& displayVersion)
{
    // The first answer is kept for the life of this object, so a second post goes from
    // findServer() straight to notify().
    if (readsMarkup_) return notify(posting, displayVersion);
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    whenAnswered<QStringList>(bus_.asyncCall(call, kReplyTimeoutMs), posting,
                              [this, posting, displayVersion](const QStringList& capabilities) {
                                  readsMarkup_ = capabilities.contains(QStringLiteral("body-markup"));
                                  notify(posting, displayVersion);
                              });
}

// Needs readsMarkup_ to hold a value; readCapabilities() is the only caller and sees to that. For
// a server that reads markup, a version "2<b>" goes out as "2&lt;b&gt;".
void UpdateReminderNotification::notify(quint64 posting, const QString& displayVersion)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    //: The title of the desktop notification of an update found by a background check.
    const QString summary = QCoreApplication::translate("UpdateReminderNotification", "A new version of Zarn is available");
    //: The text of the desktop notification of an update; %1 is the new version.
    QString body = QCoreApplication::translate("UpdateReminderNotification", "Zarn %1 is ready to install.")
                       .arg(displayVersion);
    // A server that reads markup would read the feed's version as markup too.
    if (*readsMarkup_) body = body.toHtmlEscaped();
    //: The action of the desktop notification of an update: it opens the update window.
    const QString action = QCoreApplication::translate("UpdateReminderNotification", "Show Update");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zarn"));
    // An id_ of 0 asks for a new notification, another value replaces the one with that id. The
    // last argument leaves the time on screen to the server, and must be a 32-bit signed integer
    // to match the method's signature.
    call << QStringLiteral("Zarn") << id_ << QStringLiteral("zarn") << summary << body
         << QStringList{QString::fromLatin1(kShowUpdateAction), action} << hints << qint32(-1);
    whenAnswered<uint>(bus_.asyncCall(call, kReplyTimeoutMs), posting, [this, displayVersion](uint id) {
        id_ = id;
        logReminder(LogFlag::info, QStringLiteral("post"),
                    QStringLiteral("Showed the reminder of update %1").arg(displayVersion));
    });
}

void UpdateReminderNotification::fail(quint64 posting, const QString& why)
{
    // The call queued by post() does not pass through whenAnswered(), so the number is tested here
    // as well.
    if (posting != posting_) return;
    logReminder(LogFlag::error, QStringLiteral("post"), QStringLiteral("Cannot show the update reminder: ") + why);
    emit unavailable();
}

void UpdateReminderNotification::withdraw()
{
    // A post still under way goes no further: its next answer carries an older number.
    ++posting_;
    if (id_ == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id_;
    // The answer is not waited for, so this also works from the destructor.
    bus_.asyncCall(call);
    id_ = 0;
}

void UpdateReminderNotification::onActionInvoked(uint id, const QString& actionKey)
{
    // 0 means that no reminder is shown, so it must not match a signal that carries 0.
    if (id == 0 || id != id_ || actionKey != QLatin1String(kShowUpdateAction)) return;
    // Cleared before the signal, so that a handler that posts again does not ask to replace this
    // notification, and one that withdraws sends no close.
    id_ = 0;
    emit activated();
}

}  // namespace Platform

#include "moc_UpdateReminderNotification.cpp"
