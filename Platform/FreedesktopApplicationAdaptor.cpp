/*
 * Passes D-Bus activation calls on to the single instance. Activate and Open hand over the whole
 * message, leaving its arguments for received() to take, while ActivateAction answers with an
 * error itself.
 */
#include "FreedesktopApplicationAdaptor.h"

#include "SingleInstance.h"

#include <QDBusConnection>
#include <QDBusError>

namespace Platform {

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(QObject* busObject, SingleInstance& instance)
    : QDBusAbstractAdaptor(busObject), instance_(instance)
{
}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap&, const QDBusMessage& message)
{
    instance_.received(message);
}

void FreedesktopApplicationAdaptor::Open(const QStringList&, const QVariantMap&, const QDBusMessage& message)
{
    instance_.received(message);
}

void FreedesktopApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&,
                                                   const QDBusMessage& message)
{
    // Marking the reply as delayed stops Qt from sending its automatic empty one after the error.
    message.setDelayedReply(true);
    instance_.bus_.send(message.createErrorReply(QDBusError::NotSupported, QStringLiteral("No action ") + actionName));
}

}  // namespace Platform

#include "moc_FreedesktopApplicationAdaptor.cpp"
