#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <optional>

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

// What the sign-in manager knows of the signed-in user, kept current through
// the sign-in, sign-out and profile notifications. Main thread only; each
// property notifies only when its value changes.
class AccountState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY userDisplayNameChanged)
public:
    explicit AccountState(ZarnKit::AuthManager& auth, QObject* parent = nullptr);
    ~AccountState() override;

    bool isAuthenticated() const { return isAuthenticated_; }
    const std::optional<QString>& userId() const { return userId_; }
    // "-" when the user has no display name.
    const QString& userDisplayName() const { return userDisplayName_; }

    // Reads the three facts again.
    void refresh();

signals:
    void isAuthenticatedChanged(bool isAuthenticated);
    void userIdChanged();
    void userDisplayNameChanged(const QString& userDisplayName);

private:
    void subscribeToAuthNotifications();

    ZarnKit::AuthManager& auth_;
    bool isAuthenticated_ = false;
    std::optional<QString> userId_;
    QString userDisplayName_;
    QList<QMetaObject::Connection> subscriptions_;
};

}  // namespace Zarn
