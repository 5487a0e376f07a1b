/*
 * Mirrors the current account session in two cached values for the menu. The constructor reads the
 * session once, and four notifications then lead back to refresh, which signals just what has
 * changed. Signing in is handed to the settings router.
 */
#include "MacMenuAccount.h"

#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/NotificationCenter.h"

namespace Zarn {

MacMenuAccount::MacMenuAccount(QObject* parent) : QObject(parent)
{
    refresh();
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Queued: whoever posted has finished before the menu changes.
    for (const QString& name : {ZarnKit::AuthNotifications::userLoggedIn(), ZarnKit::AuthNotifications::userLoggedOut(),
                                ZarnKit::AuthNotifications::userNeedRelogin(),
                                ZarnKit::AuthNotifications::userProfileUpdated()})
        observers_.append(center.addObserver(name, this, [this](const Platform::Notification&) { refresh(); },
                                             Qt::QueuedConnection));
}

MacMenuAccount::~MacMenuAccount()
{
    // Cut before the members are destroyed, not left to QObject's own destructor, which runs after
    // that.
    for (const auto& observer : std::as_const(observers_)) QObject::disconnect(observer);
}

void MacMenuAccount::refresh()
{
    const auto session = ZarnKit::AccountSession::current();
    const bool signedIn = session && session->isAuthenticated();
    //: The account line of the menu when the account has no name, e-mail address or telephone number.
    QString name = tr("Zarn account");
    if (session)
        name = session->name().value_or(session->email().value_or(session->phoneNumber().value_or(name)));

    // This signal goes out first, while displayName_ still holds the previous name.
    if (signedIn != isSignedIn_) {
        isSignedIn_ = signedIn;
        emit isSignedInChanged(isSignedIn_);
    }
    if (name != displayName_) {
        displayName_ = name;
        emit displayNameChanged(displayName_);
    }
}

void MacMenuAccount::signIn() { MacSettingsRouter::shared().post(ZarnKit::MacSettingsRoute::login); }

}  // namespace Zarn

#include "moc_MacMenuAccount.cpp"
