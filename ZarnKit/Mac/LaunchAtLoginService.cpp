#include "LaunchAtLoginService.h"

#include "Platform/AutostartEntry.h"
#include "Platform/BuildSettings.h"
#include "Platform/Bundle.h"

namespace ZarnKit {

bool LaunchAtLoginService::isEnabled() { return Platform::AutostartEntry::status() == Platform::AutostartEntry::Status::enabled; }

void LaunchAtLoginService::setEnabled(bool enabled)
{
    if (!enabled) {
        Platform::AutostartEntry::uninstall();
        return;
    }
    // The program that is running now, not the install prefix of the build:
    // a relocated install or a program run from its build folder comes back
    // at login as itself.
    Platform::AutostartEntry::install(Platform::BuildSettings::appName(), {Platform::Bundle::main().bundlePath()});
}

}  // namespace ZarnKit
