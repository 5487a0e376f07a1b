#include "Zarn/Shell/MainApp.h"

#include "Platform/Updates/AbandonedUpdateSwitch.h"
#include "Platform/Updates/UpdateInstallation.h"

#include "ZarnKit/AppManager.h"
#include "ZarnKit/Auth/AuthManager.h"

int main(int argc, char* argv[])
{
    // A launch that finishes an update does only that, before anything of the program exists.
    if (const auto finisherStatus = Platform::runUpdateFinisherIfAsked(argc, argv)) return *finisherStatus;
    Platform::finishAbandonedUpdateSwitch(argv);
    return Zarn::runMainApp(
        argc, argv,
        [] { ZarnKit::AppManager::shared().setupBeforeInterface(); },
        [] {
            // Here, on the main thread: the manager makes Qt objects. Its
            // keychain reads wait for the keychain, so they come after the icon.
            ZarnKit::AuthManager::install();
            ZarnKit::AppManager::shared().startServices();
        });
}
