#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace Platform {

// The gentle reminder of an update a background check found: a desktop
// notification (org.freedesktop.Notifications) that takes no focus, with an
// action that asks for the update window. One at a time. Main thread.
class UpdateReminderNotification : public QObject {
    Q_OBJECT
public:
    static constexpr char kShowUpdateAction[] = "default";

    explicit UpdateReminderNotification(QDBusConnection bus, QObject* parent = nullptr);
    ~UpdateReminderNotification() override;

    // Shows the reminder of `displayVersion`, in place of any shown before.
    void post(const QString& displayVersion);
    // Closes the reminder, if it is shown.
    void withdraw();

signals:
    // The user chose the reminder's action.
    void activated();

private slots:
    void onActionInvoked(uint id, const QString& actionKey);

private:
    QDBusConnection bus_;
    // The shown reminder's id; kept when the server closes it, since some
    // servers tell that before the action.
    uint id_ = 0;
    quint64 posting_ = 0;  // the latest post, so that a late answer to an earlier one is dropped
};

}  // namespace Platform
