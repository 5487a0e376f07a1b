/*
 * Declares the D-Bus face of the single instance. Qt exports the public slots as methods of the
 * interface named in Q_CLASSINFO and calls them when a message arrives.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace Platform {

class SingleInstance;

// org.freedesktop.Application on the single instance's bus object. The
// platform data (startup ids, activation tokens) is not used.
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    FreedesktopApplicationAdaptor(QObject* busObject, SingleInstance& instance);

    // Must stay equal to the Q_CLASSINFO text, which has to be a literal.
    static QString interfaceName() { return QStringLiteral("org.freedesktop.Application"); }

public slots:
    // The trailing message parameter is filled in by Qt and is not part of the D-Bus signature.
    void Activate(const QVariantMap& platformData, const QDBusMessage& message);
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& message);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData,
                        const QDBusMessage& message);

private:
    // Not owned; it must outlive this adaptor.
    SingleInstance& instance_;
};

}  // namespace Platform
