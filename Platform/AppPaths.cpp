#include "AppPaths.h"

#include <QDir>

namespace Platform::AppPaths {

namespace {
QString xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // Relative values are invalid and must be ignored.
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) return fromEnvironment;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}
}  // namespace

QString dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
QString configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
QString cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

QString groupContainer(const QString& appGroupIdentifier)
{
    // The application has a single group; every identifier maps to its container.
    Q_UNUSED(appGroupIdentifier);
    return dataHome() + QStringLiteral("/zarn");
}

QString userDefaultsFolder() { return configHome() + QStringLiteral("/zarn"); }
QString cachesFolder() { return cacheHome() + QStringLiteral("/zarn"); }

}  // namespace Platform::AppPaths
