#include "UnaskedNotices.h"

#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/DesktopNotice.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>

namespace Zarn {

UnaskedNotices::UnaskedNotices(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    Platform::NotificationCenter::defaultCenter().addObserver(ZarnKit::AuthNotifications::userNeedRelogin(), this,
                                                              [this](const Platform::Notification&) { tellSignInEnded(); });
    // Told on a settings writer's thread.
    const QPointer<UnaskedNotices> self(this);
    Platform::UserDefaults::setWriteFailureObserver([self](const QString&, const QString&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { if (self) self->tellSettingsUnsaved(); }, Qt::QueuedConnection);
    });
}

UnaskedNotices::~UnaskedNotices() { Platform::UserDefaults::setWriteFailureObserver({}); }

void UnaskedNotices::tellSignInEnded()
{
    Platform::showDesktopNotice(bus_,
                                //: The title of the desktop notification of a sign-in the identity service ended.
                                tr("You were signed out of Zarn"),
                                //: The text of the desktop notification of a sign-in the identity service ended.
                                tr("Your sign-in has ended. Sign in again from the Zarn menu to keep your favourites "
                                   "in sync."));
}

void UnaskedNotices::tellSettingsUnsaved()
{
    if (std::exchange(toldSettingsUnsaved_, true)) return;
    Platform::showDesktopNotice(bus_,
                                //: The title of the desktop notification of settings that cannot be written to disk.
                                tr("Zarn cannot save its settings"),
                                //: The text of the desktop notification of settings that cannot be written to disk.
                                tr("Your changes stay in effect, and Zarn saves them as soon as the disk takes them "
                                   "again (is it full?)."));
}

}  // namespace Zarn

#include "moc_UnaskedNotices.cpp"
