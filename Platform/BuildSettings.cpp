#include "BuildSettings.h"

#include "BuildSettingsValues.h"

#include <QByteArray>

namespace Platform::BuildSettings {

QString value(const char* name, const char* configuredValue)
{
    const QByteArray fromEnvironment = qgetenv(name);
    if (!fromEnvironment.isEmpty()) return QString::fromUtf8(fromEnvironment);
    return QString::fromUtf8(configuredValue);
}

QString shortVersion() { return QString::fromUtf8(BuildSettingsValues::kShortVersion); }
QString buildNumber() { return QString::fromUtf8(BuildSettingsValues::kBuildNumber); }
QString appName() { return QString::fromUtf8(BuildSettingsValues::kAppName); }
QString teamIdentifier() { return value("ZARN_TEAM_ID", BuildSettingsValues::kTeamId); }
QString publicAPIHost() { return value("ZARN_PUBLIC_API_HOST", BuildSettingsValues::kPublicAPIHost); }
QString publicAPISecret() { return value("ZARN_PUBLIC_API_SECRET", BuildSettingsValues::kPublicAPISecret); }

}  // namespace Platform::BuildSettings
