// The window-shade supply in a process of its own, over the caches folder
// and the catalogue server its environment names.
//
//   zarn-windowshade-probe   prints "wallpaper <id>" and exits 0, or
//                            "error <description>" and exits 1
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/Wallpaper/WindowShadeManager.h"

#include "Velmora/App.h"

#include "Platform/Await.h"
#include "Platform/Error.h"
#include "Platform/Keychain.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    try {
        const auto wallpaper = Platform::waitFor(ZarnKit::WindowShadeManager::shared().fetchWallpaper());
        std::printf("wallpaper %lld\n", static_cast<long long>(wallpaper.value().id));
        return 0;
    } catch (const std::exception& e) {
        std::printf("error %s\n", qPrintable(Platform::describeException(e)));
        return 1;
    }
}
