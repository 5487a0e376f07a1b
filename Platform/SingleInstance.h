#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace Platform {

// One running instance of the application per session: the first launch owns
// the application id as a name on the session bus and serves the
// org.freedesktop.Application interface at the id's object path; a later
// launch hands its addresses (Open) or a reopen (Activate) to it and ends.
//
// Further interfaces of the same bus object are QDBusAbstractAdaptor children
// of busObject(), made before claim(); they are served like the first one.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        undecided,   // claim() not called yet
        primary,     // owns the name and serves the bus object
        handedOver,  // the running instance took this launch's request
        standalone,  // no session bus: runs on its own, unreachable
        failed,      // the name is owned but its owner did not answer
    };

    // What the primary does with requests of other launches, main thread.
    struct Handlers {
        std::function<void()> activate;
        // False when any address was refused; the caller then gets an error.
        std::function<bool(const QStringList& urls)> open;
    };

    explicit SingleInstance(const QString& applicationId, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // "com.tavelorn.zarn" owns "com.tavelorn.zarn" and serves
    // "/com/tavelorn/zarn" ('-' becomes '_' in the path).
    static QString busName(const QString& applicationId);
    static QString objectPath(const QString& applicationId);

    QObject* busObject() { return &busObject_; }

    // Becomes the primary, or hands `urls` (a reopen when empty) to the one
    // running. Blocks until the running instance has answered.
    Role claim(const QStringList& urls);
    Role role() const { return role_; }

    // For a relaunch: the primary gives its name up so that the new process
    // can own it, and takes it back when that process could not start. The
    // bus object stays served meanwhile. False when this instance is not the
    // primary, or the bus refused (another process took the name first).
    bool releaseName();
    bool reclaimName();
    // Why the hand-over failed.
    QString failure() const { return failure_; }

    // Requests that arrived before the handlers are kept and served now, in
    // order; their callers wait for the answer until then.
    void setHandlers(Handlers handlers);

private:
    friend class FreedesktopApplicationAdaptor;
    void received(const QDBusMessage& message);
    void serve(const QDBusMessage& message);
    bool handOver(const QStringList& urls, bool& ownerGone);

    QString applicationId_;
    QDBusConnection bus_;
    QObject busObject_;
    Role role_ = Role::undecided;
    QString failure_;
    Handlers handlers_;
    QList<QDBusMessage> waiting_;
};

}  // namespace Platform
