#pragma once

// Helpers the desktop backends share.
#include "Platform/CommandRunner.h"
#include "Platform/DesktopBackend.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcessEnvironment>
#include <QVariant>

#include <chrono>

namespace Platform {

// A D-Bus call that a desktop service answered with an error, or did not
// answer at all; `errorName()` tells which (org.freedesktop.DBus.Error.NoReply
// after the time-out). The cause is the service's (or the bus's) own message;
// a service that is not on the bus or did not answer is a failure of the
// whole desktop.
class DesktopServiceError : public DesktopBackendError {
public:
    DesktopServiceError(QString text, QString errorName, QString cause = {})
        : DesktopBackendError(std::move(text), std::move(cause), reachOf(errorName)), errorName_(std::move(errorName)) {}
    const QString& errorName() const { return errorName_; }

    static Reach reachOf(const QString& errorName);

private:
    QString errorName_;
};

namespace DesktopDBus {

inline constexpr std::chrono::milliseconds kCallTimeout{10000};

// Sends `call` on `connection` and awaits the reply without blocking the event
// loop. Throws DesktopServiceError with `failureText` followed by the
// service's own message when the reply is an error.
QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage call, QString failureText);

// A value as received in a variant: D-Bus variants unwrapped, arrays and
// dictionaries turned into QVariantList / QVariantMap, so that values compare
// and print as plain Qt values.
QVariant plainValue(const QVariant& value);

}  // namespace DesktopDBus

// How error texts name a screen: its connector, or its place in the list.
QString describeScreen(const DesktopScreen& screen);

// Throws DesktopBackendError unless `filePath` is absolute: a desktop resolves
// a relative one against its own working folder, not ours.
void requireAbsolutePath(const QString& filePath);

// `filePath` cleaned, once it is known to be an absolute path to an existing
// file; throws DesktopBackendError otherwise. For desktops that read the file
// themselves, in a process of their own.
QString requirePictureFile(const QString& filePath);

// The failure of a read-back that does not show the new picture: `shown` is
// what the desktop shows instead, `previous` what it showed before the set,
// `detail` what the setting program complained of, if anything.
DesktopBackendError pictureNotTaken(const QString& shown, const QString& previous, const QString& detail = {});

// The first line a program wrote to its standard error, without GLib's log
// prefix ("(process:12): dconf-WARNING **: 08:47:46.351: ").
QString firstErrorLine(const QByteArray& standardError);

// CommandRunner::run in `environment`, its failures to start or finish thrown
// as DesktopBackendError; a program past its time-out is a failure of the
// whole desktop.
QCoro::Task<CommandResult> runDesktopCommand(QString program, QStringList arguments, QProcessEnvironment environment);

}  // namespace Platform
