#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Platform {

// The gentle reminder of an update a background check found: a desktop
// notification (org.freedesktop.Notifications) that takes no focus, with an
// action that asks for the update window. One at a time. Main thread.
class UpdateReminderNotification : public QObject {
    Q_OBJECT
public:
    static constexpr char kShowUpdateAction[] = "default";
    // How long a notification server that is there (or can be started) has
    // to answer.
    static constexpr int kReplyTimeoutMs = 10'000;

    explicit UpdateReminderNotification(QDBusConnection bus, QObject* parent = nullptr);
    ~UpdateReminderNotification() override;

    // Shows the reminder of `displayVersion`, in place of any shown before;
    // `unavailable` follows when it cannot be shown.
    void post(const QString& displayVersion);
    // Closes the reminder, if it is shown.
    void withdraw();

signals:
    // The user chose the reminder's action.
    void activated();
    // The latest post cannot be shown: no bus, no notification server on it
    // (none running and none to start), or no answer from it.
    void unavailable();

private slots:
    void onActionInvoked(uint id, const QString& actionKey);

private:
    // Runs `then` with the answer's value when `call` answers for the latest
    // post; an error fails the post.
    template <typename Value>
    void whenAnswered(const QDBusPendingCall& call, quint64 posting, std::function<void(const Value&)> then);
    void findServer(quint64 posting, const QString& displayVersion);
    void readCapabilities(quint64 posting, const QString& displayVersion);
    void notify(quint64 posting, const QString& displayVersion);
    void fail(quint64 posting, const QString& why);

    QDBusConnection bus_;
    // The shown reminder's id; kept when the server closes it, since some
    // servers tell that before the action.
    uint id_ = 0;
    quint64 posting_ = 0;  // the latest post, so that a late answer to an earlier one is dropped
    // Whether the server reads markup in the body; unknown until it answered.
    std::optional<bool> readsMarkup_;
};

}  // namespace Platform
