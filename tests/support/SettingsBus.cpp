#include "SettingsBus.h"

#include "BusDaemon.h"

#include <QDir>
#include <QFile>

// GLib's headers use the identifier "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace ZarnTest {

SettingsBus::SettingsBus(const TestEnvironment& environment)
{
    const QString runtimeDir = environment.root() + QStringLiteral("/runtime");
    QDir().mkpath(runtimeDir);
    QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment daemonEnvironment = environment.processEnvironment();
    daemonEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    daemonEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    daemon_.setProcessEnvironment(daemonEnvironment);
    address_ = startBusDaemon(daemon_, {QStringLiteral("--session")}, failure_);
    if (address_.isEmpty()) return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtimeDir.toUtf8());

    // GLib reads these folders once per process, on first use. GSettings in
    // this process must use the ones dconf-service runs with: the database in
    // the configuration folder, its change flag in the runtime folder.
    const QString configDir = QString::fromUtf8(g_get_user_config_dir());
    const QString glibRuntimeDir = QString::fromUtf8(g_get_user_runtime_dir());
    if (configDir != environment.configHome() || glibRuntimeDir != runtimeDir)
        failure_ = QStringLiteral("GLib in this process read its folders before the settings bus started (%1, %2)")
                       .arg(configDir, glibRuntimeDir);
}

SettingsBus::~SettingsBus()
{
    if (daemon_.state() == QProcess::NotRunning) return;
    // GSettings here reach dconf through GLib's shared session bus
    // connection, which ends the process (SIGTERM) when its bus goes away.
    if (!address_.isEmpty()) {
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            g_object_unref(connection);
        }
    }
    stopProcess(daemon_);
}

}  // namespace ZarnTest
