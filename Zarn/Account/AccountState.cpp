/*
 * Mirrors three facts of the sign-in manager and signals the ones that differ from the last
 * reading. The constructor takes a first reading and then subscribes; each notification only
 * triggers another full reading, so its content does not matter and repeated ones are harmless.
 */
#include "AccountState.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/NotificationCenter.h"

namespace Zarn {

AccountState::AccountState(ZarnKit::AuthManager& auth, QObject* parent) : QObject(parent), auth_(auth)
{
    refresh();
    subscribeToAuthNotifications();
}

AccountState::~AccountState()
{
    for (const auto& subscription : std::as_const(subscriptions_)) QObject::disconnect(subscription);
}

void AccountState::subscribeToAuthNotifications()
{
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Queued: whoever posted has finished before anything follows the change.
    for (const QString& name : {ZarnKit::AuthNotifications::userLoggedIn(), ZarnKit::AuthNotifications::userLoggedOut(),
                                ZarnKit::AuthNotifications::userProfileUpdated()})
        subscriptions_.append(center.addObserver(name, this, [this](const Platform::Notification&) { refresh(); },
                                                 Qt::QueuedConnection));
}

void AccountState::refresh()
{
    const bool authenticated = auth_.client().isAuthenticated();
    std::optional<QString> userId = auth_.userId();
    const QString displayName = auth_.displayName().value_or(QStringLiteral("-"));

    // The facts are read together but stored and signalled one by one. On a sign-out, a listener
    // of isAuthenticatedChanged() still finds the former userId() here, and userIdChanged()
    // follows.
    if (authenticated != isAuthenticated_) {
        isAuthenticated_ = authenticated;
        emit isAuthenticatedChanged(authenticated);
    }
    if (userId != userId_) {
        userId_ = std::move(userId);
        emit userIdChanged();
    }
    if (displayName != userDisplayName_) {
        userDisplayName_ = displayName;
        emit userDisplayNameChanged(displayName);
    }
}

}  // namespace Zarn

#include "moc_AccountState.cpp"
