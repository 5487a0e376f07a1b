#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Platform {

struct Notification {
    QString name;
    QVariantMap userInfo;
    // The object the notification is about, when it has one.
    QVariant object;
};

// Named notifications with a user-info map. Observers always run on the main
// thread: a post from the main thread reaches them before `post` returns, a
// post from another thread is queued to the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    void post(const QString& name, const QVariantMap& userInfo = {}, const QVariant& object = {});

    // The observer stays until `context` is destroyed or the connection is broken.
    QMetaObject::Connection addObserver(const QString& name, QObject* context,
                                        std::function<void(const Notification&)> handler,
                                        Qt::ConnectionType type = Qt::AutoConnection);

signals:
    void posted(const Platform::Notification& notification);

private:
    NotificationCenter();
};

}  // namespace Platform

Q_DECLARE_METATYPE(Platform::Notification)
