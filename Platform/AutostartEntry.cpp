/*
 * Registers the application to start at login by writing, reading and removing one desktop entry
 * file. The file is the only state: nothing is cached, so status sees what the desktop session
 * changed. install and uninstall report failures as FileSystemError, while status turns them into
 * values.
 */
#include "AutostartEntry.h"

#include "AppPaths.h"
#include "AtomicFile.h"
#include "BuildSettings.h"
#include "DesktopEntry.h"
#include "FileSystemError.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace Platform::AutostartEntry {

namespace {

QString folder() { return AppPaths::configHome() + QStringLiteral("/autostart"); }

std::filesystem::path nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QString path() { return folder() + QLatin1Char('/') + BuildSettings::applicationId() + QStringLiteral(".desktop"); }

Status status()
{
    const QString entryPath = path();
    // A dangling symbolic link also counts as not registered, since exists follows links.
    if (!QFileInfo::exists(entryPath)) return Status::notRegistered;
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly)) return Status::notFound;
    const auto keys = DesktopEntry::mainGroup(file.readAll());
    const auto hidden = DesktopEntry::booleanValue(keys.value(QStringLiteral("Hidden")));
    const auto gnomeEnabled = DesktopEntry::booleanValue(keys.value(QStringLiteral("X-GNOME-Autostart-enabled")));
    // Either key can turn the entry off. A key without a boolean value falls back to the enabled
    // side: Hidden to false, the GNOME key to true.
    if (hidden.value_or(false) || !gnomeEnabled.value_or(true)) return Status::disabled;
    return Status::enabled;
}

void install(const QString& name, const QStringList& command)
{
    std::error_code error;
    // A folder that is already there is no error.
    std::filesystem::create_directories(nativePath(folder()), error);
    if (error) throw FileSystemError(QStringLiteral("create the folder"), folder(), QString::fromStdString(error.message()));

    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(DesktopEntry::escapedString(name), DesktopEntry::execValue(command));
    if (const auto reason = writeFileAtomically(path(), contents.toUtf8())) throw FileSystemError(QStringLiteral("write"), path(), *reason);
}

void uninstall()
{
    std::error_code error;
    // Removing a missing file sets no error either, so a repeated uninstall succeeds.
    std::filesystem::remove(nativePath(path()), error);
    if (error) throw FileSystemError(QStringLiteral("remove"), path(), QString::fromStdString(error.message()));
}

}  // namespace Platform::AutostartEntry
