/*
 * Delivers named notifications through a single Qt signal: post() emits it on the center's own
 * thread, and each observer's wrapper passes on only the name it asked for.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace Platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = [] {
        auto* created = new NotificationCenter();
        // The first caller may be on another thread; without the move, posts would be delivered
        // there. This works only once the application object exists.
        if (auto* app = QCoreApplication::instance()) created->moveToThread(app->thread());
        return created;
    }();
    return *center;
}

NotificationCenter::NotificationCenter()
{
    qRegisterMetaType<Platform::Notification>();
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const QVariant& object)
{
    Notification notification{name, userInfo, object};
    if (QThread::currentThread() == thread()) {
        emit posted(notification);
        return;
    }
    // The lambda holds its own copy, since the caller's arguments may be gone by the time it runs.
    QMetaObject::invokeMethod(this, [this, notification] { emit posted(notification); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::addObserver(const QString& name, QObject* context,
                                                        std::function<void(const Notification&)> handler,
                                                        Qt::ConnectionType type)
{
    return connect(
        this, &NotificationCenter::posted, context,
        [name, handler = std::move(handler)](const Notification& notification) {
            if (notification.name == name) handler(notification);
        },
        type);
}

}  // namespace Platform

#include "moc_NotificationCenter.cpp"
