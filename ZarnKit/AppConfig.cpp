/*
 * Supplies the constant settings that the main and extension configurations share and hands one
 * configuration to the Velmora application object.
 */
#include "AppConfig.h"

#include "Velmora/App.h"

#include "Platform/BuildSettings.h"

namespace ZarnKit {

bool BaseAppConfig::isDebug() const { return false; }

QString BaseAppConfig::appGroupIdentifier() const { return QStringLiteral("group.com.tavelorn.zarn"); }
QString BaseAppConfig::keychainService() const { return QStringLiteral("me.pelvox.Zarn"); }

QString BaseAppConfig::keychainAccessGroupIdentifier() const
{
    // With a team identifier of "TEAM" the result is "TEAM.me.pelvox.Zarn".
    return Platform::BuildSettings::teamIdentifier() + QStringLiteral(".me.pelvox.Zarn");
}

std::optional<QString> BaseAppConfig::sharedLogDirectory() const { return std::nullopt; }
bool BaseAppConfig::doNotReuseLogFiles() const { return false; }

void initializeApp(std::shared_ptr<const BaseAppConfig> appConfig)
{
    // Must run before AppManager's set-up, whose version-2 migration stops the program without a
    // configuration.
    Velmora::App::shared().setup(std::move(appConfig));
}

}  // namespace ZarnKit
