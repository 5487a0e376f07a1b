/*
 * Settles at launch whether this process serves the application id on the session bus or passes
 * its request to the process that does. claim() decides the role once, and the other calls go by
 * it. On the serving side a request enters through received(), waits in a queue until the handlers
 * are set, and is answered by serve() once a handler has run. On the launching side handOver()
 * blocks for that answer.
 */
#include "SingleInstance.h"

#include "FreedesktopApplicationAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

#include <utility>

namespace Platform {

namespace {
// A launch that found the name owned tries again this often when the owner
// went away before it answered (it was quitting).
constexpr int kClaimAttempts = 3;
}  // namespace

SingleInstance::SingleInstance(const QString& applicationId, QDBusConnection bus, QObject* parent)
    : QObject(parent), applicationId_(applicationId), bus_(std::move(bus))
{
    // The adaptor is a child of busObject_, which owns it; ExportAdaptors in claim() then puts its
    // interface on the bus.
    new FreedesktopApplicationAdaptor(&busObject_, *this);
}

SingleInstance::~SingleInstance()
{
    // Only a primary still has the object registered: claim() takes it back on its other ways out.
    if (role_ == Role::primary) {
        bus_.unregisterObject(objectPath(applicationId_));
        bus_.unregisterService(busName(applicationId_));
    }
}

QString SingleInstance::busName(const QString& applicationId) { return applicationId; }

QString SingleInstance::objectPath(const QString& applicationId)
{
    QString path = QLatin1Char('/') + applicationId;
    // D-Bus allows only letters, digits and underscores between the slashes of a path, so "a.b-c"
    // becomes "/a/b_c".
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Role SingleInstance::claim(const QStringList& urls)
{
    // The first call settles the role; a later one returns it and does nothing with its `urls`.
    if (role_ != Role::undecided) return role_;
    if (!bus_.isConnected() || !bus_.interface()) return role_ = Role::standalone;

    // The object is there before the name, so a launch that sees the name
    // owned can always call it.
    const QString path = objectPath(applicationId_);
    if (!bus_.registerObject(path, &busObject_, QDBusConnection::ExportAdaptors)) {
        failure_ = QStringLiteral("cannot serve ") + path;
        return role_ = Role::failed;
    }
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        // Without DontQueueService the bus would put this process in line for an owned name and
        // could make it the owner later, after it had handed its request over.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
            busName(applicationId_), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            failure_ = reply.error().message();
            break;
        }
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return role_ = Role::primary;
        bool ownerGone = false;
        if (handOver(urls, ownerGone)) {
            bus_.unregisterObject(path);
            return role_ = Role::handedOver;
        }
        // Another try helps only when the owner has gone and the name may be free. An owner that
        // answered with an error, or not in time, ends the loop, and the role becomes failed.
        if (!ownerGone) break;
    }
    bus_.unregisterObject(path);
    return role_ = Role::failed;
}

bool SingleInstance::releaseName()
{
    // The role stays primary after the name is given up, which is what lets reclaimName() pass its
    // own check.
    if (role_ != Role::primary) return false;
    return bus_.unregisterService(busName(applicationId_));
}

bool SingleInstance::reclaimName()
{
    if (role_ != Role::primary) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        busName(applicationId_), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        failure_ = reply.error().message();
        return false;
    }
    // A name that now belongs to another process is a valid reply too, but with another value,
    // hence false.
    return reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool SingleInstance::handOver(const QStringList& urls, bool& ownerGone)
{
    QDBusMessage call = QDBusMessage::createMethodCall(busName(applicationId_), objectPath(applicationId_),
                                                       FreedesktopApplicationAdaptor::interfaceName(),
                                                       urls.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    // The empty map is the platform data that the interface expects last: Activate takes it alone,
    // Open after the addresses.
    if (urls.isEmpty())
        call << QVariantMap();
    else
        call << urls << QVariantMap();
    const QDBusMessage answer = bus_.call(call, QDBus::Block);
    if (answer.type() == QDBusMessage::ReplyMessage) return true;
    const QString error = answer.errorName();
    // Both errors mean that nobody owned the name when the call arrived: the owner quit between
    // the registration attempt and this call. A refused address comes back as InvalidArgs and so
    // does not count as gone.
    ownerGone = error == QDBusError::errorString(QDBusError::ServiceUnknown) ||
                error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
    failure_ = error + QStringLiteral(": ") + answer.errorMessage();
    return false;
}

void SingleInstance::setHandlers(Handlers handlers)
{
    handlers_ = std::move(handlers);
    // The queue is emptied before any request is served, so a request that comes in meanwhile
    // cannot change the list being walked. serve() calls the handlers unchecked, so both must be
    // set when requests are waiting.
    const QList<QDBusMessage> waiting = std::exchange(waiting_, {});
    for (const QDBusMessage& message : waiting) serve(message);
}

void SingleInstance::received(const QDBusMessage& message)
{
    // Keeps QtDBus from replying by itself when the call returns; the caller gets its answer from
    // serve(), perhaps much later.
    message.setDelayedReply(true);
    if (!handlers_.activate || !handlers_.open) {
        waiting_.append(message);
        return;
    }
    serve(message);
}

void SingleInstance::serve(const QDBusMessage& message)
{
    if (message.member() == u"Activate") {
        handlers_.activate();
        // Sent after the handler, so the launch blocked in handOver() goes on only when the
        // activation has been handled.
        bus_.send(message.createReply());
        return;
    }
    // Every member but Activate is treated as Open; a missing first argument gives an empty list.
    const QStringList urls = message.arguments().value(0).toStringList();
    if (handlers_.open(urls))
        bus_.send(message.createReply());
    else
        bus_.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Refused an address")));
}

}  // namespace Platform

#include "moc_SingleInstance.cpp"
