/*
 * Answers a Plasma shell's wallpaper calls from an in-memory list of screens. start() puts the
 * object on the bus and keeps the connection, which stop() and the destructor use to take it down
 * again. setWallpaper() logs the call, then merges the values into that screen's settings for the
 * named plugin; wallpaper() reads the settings of the plugin in use back from the same list.
 */
#include "Plasma6ShellStandIn.h"

#include <QDBusArgument>
#include <QDBusVariant>

namespace ZarnTesting {

namespace {

const QString kService = QStringLiteral("org.kde.plasmashell");
const QString kPath = QStringLiteral("/PlasmaShell");

// KConfig keeps every value as text.
QString configText(const QVariant& value)
{
    // A value that arrives inside a D-Bus variant has to be unwrapped first, since toString() on
    // the wrapper itself yields an empty string; the recursion also copes with nested wrappers.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) return configText(value.value<QDBusVariant>().variant());
    return value.toString();
}

}  // namespace

Plasma6ShellStandIn::Plasma6ShellStandIn(QList<Screen> screens, QObject* parent)
    : QObject(parent), screens_(std::move(screens))
{
}

Plasma6ShellStandIn::~Plasma6ShellStandIn() { stop(); }

bool Plasma6ShellStandIn::start(QDBusConnection connection)
{
    if (!connection.isConnected()) return false;
    // The object goes up before the name, so a client that reacts to the name finds the object
    // already there.
    if (!connection.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals))
        return false;
    if (!connection.registerService(kService)) {
        connection.unregisterObject(kPath);
        return false;
    }
    connection_ = connection;
    return true;
}

void Plasma6ShellStandIn::stop()
{
    if (!connection_) return;
    connection_->unregisterService(kService);
    connection_->unregisterObject(kPath);
    connection_.reset();
}

void Plasma6ShellStandIn::setWallpaper(const QString& wallpaperPlugin, const QVariantMap& parameters, uint screenNum)
{
    setWallpaperCalls_.append({wallpaperPlugin, parameters, screenNum});
    // With two screens, numbers 0 and 1 pass and 2 is dropped, though the line above has already
    // recorded the call.
    if (acceptsWithoutChange_ || wallpaperPlugin.isEmpty() || screenNum >= uint(screens_.size())) return;
    Screen& screen = screens_[int(screenNum)];
    QVariantMap& settings = screen.settings[wallpaperPlugin];
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) settings.insert(it.key(), configText(it.value()));
    screen.plugin = wallpaperPlugin;
    emit wallpaperChanged(screenNum);
}

QVariantMap Plasma6ShellStandIn::wallpaper(uint screenNum)
{
    if (screenNum >= uint(screens_.size())) return {};
    const Screen& screen = screens_.at(int(screenNum));
    QVariantMap answer;
    const QVariantMap settings = screen.settings.value(screen.plugin);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) answer.insert(it.key(), configText(it.value()));
    // Inserted last, so it wins over a stored setting with the same key.
    answer.insert(QStringLiteral("wallpaperPlugin"), screen.plugin);
    return answer;
}

QString Plasma6ShellStandIn::evaluateScript(const QString& script)
{
    evaluatedScripts_.append(script);
    // Called directly in the process there is no message to reply to, and the caller just gets the
    // empty string.
    if (calledFromDBus()) sendErrorReply(QDBusError::Failed, QStringLiteral("Administrative policies prevent script execution"));
    return {};
}

}  // namespace ZarnTesting
