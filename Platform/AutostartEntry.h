#pragma once

#include <QString>
#include <QStringList>

// The application's login item: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<application id>.desktop". Desktop sessions start
// every entry there at login unless it is marked "Hidden=true" or, on GNOME and
// its family, "X-GNOME-Autostart-enabled=false" (what their session settings
// write when the user turns the item off).
namespace Platform::AutostartEntry {

enum class Status {
    notRegistered,  // no entry
    enabled,
    disabled,       // an entry the session skips (turned off by the user)
    notFound,       // something at the entry's path that cannot be read
};

QString path();

// Reads the entry afresh on each call.
Status status();

// Writes the entry that runs `command` (the program, then its arguments),
// shown as `name`, in one step, making the autostart folder when it is missing.
// Throws Platform::FileSystemError; a failed write leaves the previous entry,
// or none, as it was.
void install(const QString& name, const QStringList& command);

// Removes the entry; nothing to do when there is none. Throws
// Platform::FileSystemError.
void uninstall();

}  // namespace Platform::AutostartEntry
