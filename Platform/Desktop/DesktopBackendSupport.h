#pragma once

// Helpers the desktop backends share.
#include "Platform/CommandRunner.h"
#include "Platform/DesktopBackend.h"

#include <QProcessEnvironment>

namespace Platform {

// `filePath` cleaned, once it is known to be an absolute path to an existing
// file; throws DesktopBackendError otherwise.
QString requirePictureFile(const QString& filePath);

// The failure of a read-back that does not show the new picture: `shown` is
// what the desktop shows instead, `previous` what it showed before the set,
// `detail` what the setting program complained of, if anything.
DesktopBackendError pictureNotTaken(const QString& shown, const QString& previous, const QString& detail = {});

// The first line a program wrote to its standard error, without GLib's log
// prefix ("(process:12): dconf-WARNING **: 08:47:46.351: ").
QString firstErrorLine(const QByteArray& standardError);

// CommandRunner::run in `environment`, its failures to start or finish thrown
// as DesktopBackendError.
QCoro::Task<CommandResult> runDesktopCommand(QString program, QStringList arguments, QProcessEnvironment environment);

}  // namespace Platform
