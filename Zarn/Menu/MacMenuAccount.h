#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace Zarn {

// The account line of the menu: whether someone is signed in and the name to
// show. Follows the sign-in notifications, so the menu never asks when it
// opens. Main thread only.
class MacMenuAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
public:
    // Reads the account session at once, then observes its notifications.
    explicit MacMenuAccount(QObject* parent = nullptr);
    ~MacMenuAccount() override;

    bool isSignedIn() const { return isSignedIn_; }
    // Empty only before the first refresh.
    const QString& displayName() const { return displayName_; }

    // Reads the sign-in state and the name again from the account session.
    void refresh();
    // Opens the settings window on sign-in.
    void signIn();

signals:
    void isSignedInChanged(bool isSignedIn);
    void displayNameChanged(const QString& displayName);

private:
    QList<QMetaObject::Connection> observers_;
    bool isSignedIn_ = false;
    QString displayName_;
};

}  // namespace Zarn
